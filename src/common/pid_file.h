// SPDX-License-Identifier: MIT
// A pid file: the number on its first line.
#pragma once

namespace hgw {

struct PidFile {
    int pid = -1;            // -1: no line to read, or no number that fits an int
    bool unreadable = false; // no regular file could be opened at the path
};

[[nodiscard]] PidFile read_pid_file(const char *path) noexcept;

} // namespace hgw
