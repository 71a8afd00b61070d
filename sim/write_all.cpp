// SPDX-License-Identifier: MIT
#include "write_all.h"

#include <cerrno>

#include <unistd.h>

namespace hgw::sim {

namespace {

// at_offset false: at the descriptor's own position.
bool write_loop(int fd, const char *p, size_t size, bool at_offset, off_t offset)
{
    // A size of 0 succeeds without any system call.
    while (size > 0) {
        const ssize_t n = at_offset ? pwrite(fd, p, size, offset) : write(fd, p, size);
        // The interrupted call wrote nothing, so the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 counts as failure, or the loop might never end.
        if (n <= 0)
            return false;
        // After 4 of 10 bytes at offset 100, the next round writes 6 at 104.
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

bool write_all(int fd, const void *data, size_t size, off_t offset)
{
    // pwrite leaves the descriptor's own position where it was.
    return write_loop(fd, static_cast<const char *>(data), size, true, offset);
}

bool write_all(int fd, const void *data, size_t size)
{
    return write_loop(fd, static_cast<const char *>(data), size, false, 0);
}

} // namespace hgw::sim
