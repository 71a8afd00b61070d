// SPDX-License-Identifier: MIT
// The one whole read and the one write loop: signals and short transfers
// are handled here and nowhere else. With them, the size guard of every
// file read whole. Header-only and libc-only, so the command, the
// simulator and the fuzzers use them too.
#pragma once

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <span>

#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"

namespace hgw {

struct ReadResult {
    size_t bytes = 0;    // delivered into the buffer
    bool failed = false; // a read failed before the end was reached
};

// Reads until buf is full, the end of the file or an error; resumed after
// signals and short reads.
[[nodiscard]] inline ReadResult read_all(int fd, std::span<char> buf) noexcept
{
    ReadResult r;
    while (r.bytes < buf.size()) {
        const ssize_t n = read(fd, buf.data() + r.bytes, buf.size() - r.bytes);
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

namespace whole_io_detail {

// The one write loop: put(p, n, done) writes n bytes from p, done bytes
// into data, and returns what write(2) does; stopped() is asked after a
// signal cut a write short. false on the first error, errno saying which.
template <typename Put, typename Stopped>
[[nodiscard]] inline bool write_loop(std::span<const char> data, Put put, Stopped stopped) noexcept
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = put(data.data() + done, data.size() - done, done);
        if (n >= 0)
            done += static_cast<size_t>(n);
        else if (errno != EINTR || stopped())
            return false;
    }
    return true;
}

} // namespace whole_io_detail

// Writes all of data; resumed after signals and short writes. false on the
// first error, errno saying which.
[[nodiscard]] inline bool write_all(int fd, std::span<const char> data) noexcept
{
    return whole_io_detail::write_loop(
        data, [fd](const char *p, size_t n, size_t) { return write(fd, p, n); },
        [] { return false; });
}

// The same at offset of the file (pwrite): records are rewritten in place,
// and the descriptor's own position is left as it was.
[[nodiscard]] inline bool write_all_at(int fd, std::span<const char> data, off_t offset) noexcept
{
    return whole_io_detail::write_loop(
        data,
        [fd, offset](const char *p, size_t n, size_t done) {
            return pwrite(fd, p, n, offset + static_cast<off_t>(done));
        },
        [] { return false; });
}

enum class WriteEnd : unsigned char {
    kWritten,
    kStopped, // a signal cut a write short after stop was set
    kClosed,  // the reader is gone (EPIPE; SIGPIPE is ignored)
    kFailed,  // another error: errno says which
};

// For a program that ends on a signal: a write cut short by one is taken
// up again until stop is set, and a reader that went away ends the writing
// as the stop does, not as a failure.
[[nodiscard]] inline WriteEnd write_all_until_stop(int fd, std::span<const char> data,
                                                   const volatile sig_atomic_t &stop) noexcept
{
    if (whole_io_detail::write_loop(
            data, [fd](const char *p, size_t n, size_t) { return write(fd, p, n); },
            [&stop] { return stop != 0; }))
        return WriteEnd::kWritten;
    if (errno == EPIPE)
        return WriteEnd::kClosed;
    return stop != 0 ? WriteEnd::kStopped : WriteEnd::kFailed;
}

// Cuts the file to nothing; resumed after a signal.
[[nodiscard]] inline bool empty_file(int fd) noexcept
{
    for (;;) {
        if (ftruncate(fd, 0) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Files read whole are held in one block and counted in int by the
// interface: one of 2 GiB or more is refused, never cut to fit.
inline constexpr off_t kMaxWholeFile = INT_MAX;

// The size of the open file, or false when it cannot be had or is too large
// to read whole.
[[nodiscard]] inline bool whole_file_size(int fd, size_t &size) noexcept
{
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > kMaxWholeFile)
        return false;
    size = static_cast<size_t>(st.st_size);
    return true;
}

// A file read whole into a malloc'd block of its size (at least one byte,
// as malloc(0) may give null). What the read did not deliver is zero.
struct WholeFile {
    FreePtr<char> data; // null: no memory
    size_t size = 0;    // the file's size when it was read
    ReadResult got;

    [[nodiscard]] bool complete() const noexcept { return data && got.bytes == size; }
};

[[nodiscard]] inline WholeFile read_whole_file(int fd, size_t size) noexcept
{
    WholeFile file;
    file.size = size;
    const size_t room = size > 0 ? size : 1;
    file.data.reset(static_cast<char *>(malloc(room)));
    if (!file.data)
        return file;
    file.got = read_all(fd, std::span<char>(file.data.get(), size));
    // Only the bytes not delivered are cleared: clearing the whole block
    // first would pass over a large table twice.
    memset(file.data.get() + file.got.bytes, 0, room - file.got.bytes);
    return file;
}

// The open file read whole from where fd stands, sized through fd itself
// (never whatever its path names by now); no data when it cannot be sized,
// is too large to read whole, or there is no memory.
[[nodiscard]] inline WholeFile read_open_file(int fd) noexcept
{
    size_t size = 0;
    if (!whole_file_size(fd, size))
        return WholeFile{};
    return read_whole_file(fd, size);
}

} // namespace hgw
