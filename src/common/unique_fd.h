// Owners of descriptors and malloc'd memory for code built without exceptions.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace hgw {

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

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

    [[nodiscard]] int release() noexcept
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // close() is never retried: on Linux the descriptor is gone even on EINTR.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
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
