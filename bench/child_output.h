// SPDX-License-Identifier: MIT
// Reading a child's output with a deadline, for the benchmarks that time
// a line of `watch` or of a subscriber.
#pragma once

#include <chrono>
#include <string>

namespace hgw::bench {

// Waits until fd has something (or the deadline passes) and appends it to
// pending; false at the deadline, at the end or on an error.
bool read_more(int fd, std::string &pending, std::chrono::steady_clock::time_point deadline);

} // namespace hgw::bench
