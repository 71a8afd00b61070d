// The one whole read of the library: resumed after signals and short reads
// until size bytes, the end of the file or an error.
#pragma once

#include <cerrno>
#include <cstddef>

#include <unistd.h>

namespace hgw {

struct ReadResult {
    size_t bytes = 0;    // delivered into the buffer
    bool failed = false; // a read failed before the end was reached
};

inline ReadResult read_all(int fd, void *buf, size_t size) noexcept
{
    ReadResult r;
    auto *p = static_cast<char *>(buf);
    while (r.bytes < size) {
        const ssize_t n = read(fd, p + r.bytes, size - r.bytes);
        if (n > 0) {
            r.bytes += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            r.failed = true;
            break;
        }
    }
    return r;
}

} // namespace hgw
