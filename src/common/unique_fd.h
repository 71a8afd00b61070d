// SPDX-License-Identifier: MIT
// Owners of descriptors and malloc'd memory for code built without exceptions.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <sys/types.h>
#include <unistd.h>

namespace hgw {

// Files are sized and locked through off_t; a 32-bit target keeps it 64 bits
// wide only when built with _FILE_OFFSET_BITS=64 (the plain names then map to
// the large-file calls).
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

// Move-only owner of a file descriptor; closes it once and keeps errno.
class UniqueFd {
public:
    UniqueFd() noexcept = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    [[nodiscard]] int get() const noexcept { return fd_; }
    [[nodiscard]] explicit operator bool() const noexcept { return fd_ >= 0; }

    [[nodiscard]] int release() noexcept
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // close() is never retried: on Linux the descriptor is gone even on EINTR.
    // Resetting to the descriptor already held keeps it open: closing it
    // would leave the owner with a number that the next open() reuses.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0 && fd != fd_) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct FreeDeleter {
    void operator()(void *p) const noexcept { std::free(p); }
};

// Memory from malloc(), released with free().
template <typename T>
using FreePtr = std::unique_ptr<T, FreeDeleter>;

} // namespace hgw
