// SPDX-License-Identifier: MIT
// Whole-file advisory locks in one vocabulary: the kind (an open file
// description's fcntl lock, a process's classic record lock, a flock()
// lock), the mode (shared, exclusive) and the wait (until granted, until a
// deadline, or a budget for repeating failed calls). A FileLock borrows a
// descriptor that outlives it, so the unlock always comes before the close.
// Header-only and libc-only, so the command can take the same locks.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "common/clock.h"

namespace hgw {

enum class LockKind : unsigned char {
    kOfd,    // fcntl, owned by the open file description: one per descriptor
    kRecord, // fcntl, owned by the process: closing any descriptor drops it
    kFlock,  // flock(), a kind of its own that fcntl locks never meet
};

enum class LockMode : unsigned char { kShared, kExclusive };

// Told of each failed lock call while a wait goes on (LockWait::budget).
using FailureHook = void (*)() noexcept;

// How a lock is waited for.
struct LockWait {
    enum class Until : unsigned char {
        // A blocking wait. A call cut by a signal is made again pause_ms
        // later, or (pause_ms < 0) fails.
        kGranted,
        // Tries without blocking, with pauses of 1 ms doubling up to
        // pause_ms, until ms have passed: for locks that anyone who can open
        // the file could hold for ever.
        kDeadline,
        // A blocking wait. Every failed call (a signal, a deadlock) is
        // reported to on_failed_call and made again pause_ms later, until ms
        // have passed since the first.
        kBudget,
    };

    Until until;
    long ms;
    long pause_ms;
    FailureHook on_failed_call;

    static constexpr LockWait granted(long retry_interrupted_ms = -1) noexcept
    {
        return {Until::kGranted, 0, retry_interrupted_ms, nullptr};
    }
    static constexpr LockWait deadline(long ms, long max_backoff_ms) noexcept
    {
        return {Until::kDeadline, ms, max_backoff_ms, nullptr};
    }
    static constexpr LockWait budget(long ms, long pause_ms, FailureHook on_failed_call) noexcept
    {
        return {Until::kBudget, ms, pause_ms, on_failed_call};
    }
};

namespace lock_detail {

inline struct flock whole_file(short type, off_t start = 0) noexcept
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 0; // to the end of the file, however far it grows
    return lock;    // l_pid 0, as OFD commands require
}

// One lock call: type is F_RDLCK, F_WRLCK, F_UNLCK (or any other value,
// which fcntl then refuses). A kernel that refuses OFD locks (EINVAL, before
// Linux 3.15) gets the same call as a classic record lock, and kind then
// says so for the unlock. 0, or -1 with errno.
[[nodiscard]] inline int set(int fd, LockKind &kind, short type, bool block) noexcept
{
    if (kind == LockKind::kFlock) {
        int op = type == F_UNLCK ? LOCK_UN : type == F_RDLCK ? LOCK_SH : LOCK_EX;
        if (!block)
            op |= LOCK_NB;
        return flock(fd, op);
    }
    struct flock lock = whole_file(type);
    if (kind == LockKind::kOfd) {
        if (fcntl(fd, block ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return 0;
        if (errno != EINVAL)
            return -1;
        kind = LockKind::kRecord;
        lock = whole_file(type);
    }
    return fcntl(fd, block ? F_SETLKW : F_SETLK, &lock) == 0 ? 0 : -1;
}

// Whether a try without blocking failed only because the lock is taken
// (or the try was cut by a signal).
[[nodiscard]] inline bool busy(LockKind kind, int error) noexcept
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EINTR ||
           (kind != LockKind::kFlock && error == EACCES);
}

[[nodiscard]] inline bool wait(int fd, LockKind &kind, short type, const LockWait &how) noexcept
{
    switch (how.until) {
    case LockWait::Until::kGranted:
        for (;;) {
            if (set(fd, kind, type, true) == 0)
                return true;
            if (errno != EINTR || how.pause_ms < 0)
                return false;
            pause_ms(how.pause_ms);
        }
    case LockWait::Until::kDeadline: {
        // In nanoseconds: milliseconds cut down would end the wait up to
        // one short of its bound.
        const int64_t end = monotonic_ns() + how.ms * kNsPerMs;
        long backoff = 1;
        for (;;) {
            if (set(fd, kind, type, false) == 0)
                return true;
            if (!busy(kind, errno))
                return false; // refused (no lock resources, a bad descriptor)
            const int64_t left = end - monotonic_ns();
            if (left <= 0)
                return false;
            pause_ns(std::min<int64_t>(backoff * kNsPerMs, left));
            backoff = std::min(backoff * 2, how.pause_ms);
        }
    }
    case LockWait::Until::kBudget: {
        // Counted from the first failed call: time spent waiting for a
        // holder is no failure, however long a busy machine makes it.
        int64_t first_failure = -1;
        for (;;) {
            if (set(fd, kind, type, true) == 0)
                return true;
            if (how.on_failed_call != nullptr)
                how.on_failed_call();
            const int64_t now = monotonic_ns();
            if (first_failure < 0)
                first_failure = now;
            if (now - first_failure >= how.ms * kNsPerMs)
                return false;
            pause_ms(how.pause_ms);
        }
    }
    }
    return false;
}

} // namespace lock_detail

// A whole-file lock held on a borrowed descriptor, released when it goes.
class FileLock {
public:
    FileLock() noexcept = default;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    ~FileLock() { unlock(); }

    // Takes the lock (after releasing one held); false when the wait ended
    // without it, errno saying why.
    [[nodiscard]] bool lock(int fd, LockKind kind, LockMode mode, const LockWait &how) noexcept
    {
        unlock();
        const short type = mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
        if (!lock_detail::wait(fd, kind, type, how))
            return false;
        fd_ = fd;
        kind_ = kind;
        return true;
    }

    void unlock() noexcept
    {
        if (fd_ < 0)
            return;
        const int saved = errno;
        (void)lock_detail::set(fd_, kind_, F_UNLCK, false);
        errno = saved;
        fd_ = -1;
    }

    [[nodiscard]] bool held() const noexcept { return fd_ >= 0; }
    // The kind held: kRecord where an OFD lock was asked of a kernel without.
    [[nodiscard]] LockKind kind() const noexcept { return kind_; }

    // One request of a raw fcntl type (F_RDLCK, F_WRLCK, F_UNLCK; any other
    // value is refused by the kernel), left to the caller to undo: for the
    // exported lock functions, whose callers unlock themselves.
    [[nodiscard]] static bool request(int fd, LockKind kind, short type, const LockWait &how) noexcept
    {
        return lock_detail::wait(fd, kind, type, how);
    }

    // Whether this process itself holds a classic record lock on the file
    // that conflicts with an OFD lock of mode. Such a wait would never end
    // (the kernel checks OFD waits for no deadlock). Always false for the
    // other kinds, where a process never waits for its own locks; kind
    // becomes kRecord when the kernel refuses OFD locks.
    [[nodiscard]] static bool own_record_lock_conflicts(int fd, LockMode mode, LockKind &kind) noexcept
    {
        if (kind != LockKind::kOfd)
            return false;
        const short type = mode == LockMode::kShared ? F_RDLCK : F_WRLCK;
        // The kernel names one conflicting lock at a time: look past each one
        // that another process holds, up to the end of the file.
        const pid_t self = getpid();
        off_t start = 0;
        for (;;) {
            struct flock lock = lock_detail::whole_file(type, start);
            if (fcntl(fd, F_OFD_GETLK, &lock) != 0) {
                if (errno == EINVAL)
                    kind = LockKind::kRecord;
                return false;
            }
            if (lock.l_type == F_UNLCK)
                return false;
            if (lock.l_pid == self)
                return true; // an OFD lock shows as pid -1
            if (lock.l_len == 0 || lock.l_start + lock.l_len <= start)
                return false;
            start = lock.l_start + lock.l_len;
        }
    }

private:
    int fd_ = -1;
    LockKind kind_ = LockKind::kFlock;
};

} // namespace hgw
