// Whole-file advisory locks by kind (an open-file-description lock, a
// classic record lock, a flock() lock) and by how long they may wait.
// Each guard borrows a descriptor that outlives it, so the unlock always
// comes before the close.
#pragma once

#include <fcntl.h>

namespace hgw {

enum class LockKind {
    kOfd,    // fcntl, owned by the open file description: one per descriptor
    kRecord, // fcntl, owned by the process: closing any descriptor drops it
    kFlock,  // flock(), a kind of its own that fcntl locks never meet
};

// Waits for a whole-file fcntl lock of type (F_RDLCK, F_WRLCK) until it is
// granted or the call fails; 0 or -1 with errno. A kernel that refuses OFD
// locks (EINVAL, before Linux 3.15) gets a classic record lock instead, and
// kind then says so for the unlock.
int wait_fcntl_lock(int fd, short type, LockKind &kind) noexcept;

// Whether this process itself holds a classic record lock on the file that
// conflicts with an OFD lock of type. Such a wait would never end (the
// kernel checks OFD waits for no deadlock). Always false for the other
// kinds, where a process never waits for its own locks; kind becomes
// kRecord when the kernel refuses OFD locks.
bool own_record_lock_conflicts(int fd, short type, LockKind &kind) noexcept;

// Releases a whole-file fcntl lock of its kind when it goes.
class FcntlLockGuard {
public:
    FcntlLockGuard(int fd, LockKind kind) noexcept : fd_(fd), kind_(kind) {}
    FcntlLockGuard(const FcntlLockGuard &) = delete;
    FcntlLockGuard &operator=(const FcntlLockGuard &) = delete;
    ~FcntlLockGuard();

private:
    int fd_;
    LockKind kind_;
};

// An exclusive flock() that anyone who can open the file could hold off
// for ever with a shared lock, so it is tried without blocking, again after
// pauses that grow to 10 ms, for at most a given time.
class BoundedFlock {
public:
    BoundedFlock() noexcept = default;
    BoundedFlock(const BoundedFlock &) = delete;
    BoundedFlock &operator=(const BoundedFlock &) = delete;
    ~BoundedFlock();

    // false when the lock was not had within timeout_ms, or refused.
    [[nodiscard]] bool lock_exclusive(int fd, long timeout_ms) noexcept;

    static constexpr long kMaxBackoffMs = 10;

private:
    int fd_ = -1;
};

} // namespace hgw
