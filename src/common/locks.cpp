// SPDX-License-Identifier: MIT
// The exported lock functions: thin wrappers over FileLock, whose callers
// release the locks themselves.
#include <fcntl.h>

#include "common/diagnostics.h"
#include "common/file_lock.h"
#include "hgwlan.h"

namespace {

// hgw_set_lock's wait: a flock() cut by a signal is asked again 1 ms later.
constexpr long kInterruptedRetryMs = 1;

} // namespace

extern "C" int hgw_set_lock(int fd, int op)
{
    // The codes are the fcntl lock types (0 read, 1 write, 2 unlock) plus
    // flock's own LOCK_UN (8).
    short type;
    switch (op) {
    case 0: type = F_RDLCK; break;
    case 1: type = F_WRLCK; break;
    case 2:
    case 8: type = F_UNLCK; break;
    default:
        hgw::say(hgw::Line::kSetLockInvalid);
        return -1;
    }
    return hgw::FileLock::request(fd, hgw::LockKind::kFlock, type,
                                  hgw::LockWait::granted(kInterruptedRetryMs))
               ? 0
               : -1;
}

extern "C" int flock_set(int fd, int type)
{
    const auto lock_type = static_cast<short>(type);
    if (!hgw::FileLock::request(fd, hgw::LockKind::kRecord, lock_type, hgw::LockWait::granted())) {
        hgw::say(hgw::Line::kRecordLockFailed, lock_type);
        return 1;
    }
    return 0;
}
