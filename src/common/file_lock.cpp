#include "common/file_lock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <sys/file.h>
#include <unistd.h>

#include "common/clock.h"
#include "hgwlan.h"

namespace hgw {
namespace {

struct flock whole_file(short type, off_t start = 0) noexcept
{
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = 0; // to the end of the file, however far it grows
    return lock;    // l_pid 0, as OFD commands require
}

} // namespace

int wait_fcntl_lock(int fd, short type, LockKind &kind) noexcept
{
    struct flock lock = whole_file(type);
    if (kind == LockKind::kOfd) {
        if (fcntl(fd, F_OFD_SETLKW, &lock) == 0)
            return 0;
        if (errno != EINVAL)
            return -1;
        kind = LockKind::kRecord;
        lock = whole_file(type);
    }
    return fcntl(fd, F_SETLKW, &lock) == 0 ? 0 : -1;
}

bool own_record_lock_conflicts(int fd, short type, LockKind &kind) noexcept
{
    if (kind != LockKind::kOfd)
        return false;
    // The kernel names one conflicting lock at a time: look past each one
    // that another process holds, up to the end of the file.
    const pid_t self = getpid();
    off_t start = 0;
    for (;;) {
        struct flock lock = whole_file(type, start);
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

FcntlLockGuard::~FcntlLockGuard()
{
    if (kind_ == LockKind::kOfd) {
        struct flock lock = whole_file(F_UNLCK);
        fcntl(fd_, F_OFD_SETLK, &lock);
    } else {
        flock_set(fd_, F_UNLCK);
    }
}

BoundedFlock::~BoundedFlock()
{
    if (fd_ >= 0)
        flock(fd_, LOCK_UN);
}

bool BoundedFlock::lock_exclusive(int fd, long timeout_ms) noexcept
{
    const int64_t end = monotonic_ms() + timeout_ms;
    long backoff = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false; // refused (no lock resources, a bad descriptor)
        const int64_t left = end - monotonic_ms();
        if (left <= 0)
            return false;
        pause_ms(std::min<int64_t>(backoff, left));
        backoff = std::min(backoff * 2, kMaxBackoffMs);
    }
}

} // namespace hgw
