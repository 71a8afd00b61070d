#include "write_all.h"

#include <cerrno>

#include <unistd.h>

namespace hgw::sim {

bool write_all(int fd, const void *data, size_t size, off_t offset)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace hgw::sim
