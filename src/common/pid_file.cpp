// SPDX-License-Identifier: MIT
#include "common/pid_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>

#include "common/open_file.h"
#include "common/whole_io.h"

namespace hgw {
namespace {

// The first line is read as fgets() would into 100 bytes: at most 99
// characters, up to and with its newline.
constexpr size_t kLineRoom = 100;

} // namespace

PidFile read_pid_file(const char *path) noexcept
{
    PidFile result;
    if (path == nullptr) {
        result.unreadable = true;
        return result;
    }
    // Links followed, a regular file only: a FIFO at the path would hang
    // the read.
    const OpenedFile file = open_verified(path, OpenRules{});
    if (!file) {
        result.unreadable = true;
        return result;
    }
    char line[kLineRoom];
    const ReadResult got = read_all(file.fd.get(), std::span<char>(line, kLineRoom - 1));
    if (got.failed || got.bytes == 0)
        return result;
    // What follows the first line is no part of it: strtol would skip a
    // leading newline and read the next line's number.
    size_t len = got.bytes;
    if (const void *nl = memchr(line, '\n', len))
        len = static_cast<size_t>(static_cast<const char *>(nl) - line) + 1;
    line[len] = '\0';
    errno = 0;
    const long pid = strtol(line, nullptr, 10);
    // A wrapped number could name an unrelated process.
    if (errno == ERANGE || pid > INT_MAX || pid < INT_MIN)
        return result;
    result.pid = static_cast<int>(pid);
    return result;
}

} // namespace hgw
