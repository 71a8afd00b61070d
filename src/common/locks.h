// Scoped holders of the two advisory lock kinds. Each borrows a descriptor
// that outlives it, so the unlock always comes before the close.
#pragma once

#include <fcntl.h>

#include "hgwlan.h"

namespace hgw {

// Whole-file record lock (fcntl), released on destruction.
class RecordLockGuard {
public:
    // Takes no lock itself: adopt() records one that flock_set() granted.
    RecordLockGuard() noexcept = default;
    RecordLockGuard(const RecordLockGuard &) = delete;
    RecordLockGuard &operator=(const RecordLockGuard &) = delete;
    ~RecordLockGuard()
    {
        if (fd_ >= 0)
            flock_set(fd_, F_UNLCK);
    }
    void adopt(int fd) noexcept { fd_ = fd; }

private:
    int fd_ = -1;
};

// Whole-file flock() lock, released on destruction.
class FlockGuard {
public:
    FlockGuard() noexcept = default;
    FlockGuard(const FlockGuard &) = delete;
    FlockGuard &operator=(const FlockGuard &) = delete;
    ~FlockGuard()
    {
        if (fd_ >= 0)
            hgw_set_lock(fd_, kUnlock);
    }
    // Exclusive lock; false when flock() refused it.
    [[nodiscard]] bool lock_exclusive(int fd) noexcept
    {
        if (hgw_set_lock(fd, kExclusive) != 0)
            return false;
        fd_ = fd;
        return true;
    }

    static constexpr int kExclusive = 1;
    static constexpr int kUnlock = 2;

private:
    int fd_ = -1;
};

} // namespace hgw
