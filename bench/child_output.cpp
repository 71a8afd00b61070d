// SPDX-License-Identifier: MIT
#include "child_output.h"

#include <poll.h>
#include <unistd.h>

namespace hgw::bench {

// Makes one poll and at most one read of 4096 bytes per call, so longer output takes repeated
// calls with the same deadline; less than a millisecond left truncates to zero and counts as
// expired.
bool read_more(int fd, std::string &pending, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p = {fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
        return false;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    pending.append(buffer, static_cast<size_t>(n));
    return true;
}

} // namespace hgw::bench
