// SPDX-License-Identifier: MIT
// Looks at advisory locks from outside the process that holds or waits for
// them: /proc/locks for blocked requests, a forked probe for what another
// process could take. Record locks never conflict inside one process, so a
// second process is the only honest witness.
#pragma once

#include <string>

#include <sys/types.h>

namespace hgw::test {

// kRecord: fcntl record locks, classic or of an open file description.
enum class LockKind { kRecord, kFlock };

// Waits until /proc/locks lists a request of this kind blocked on the file
// at path (some process is waiting for it). false after timeout_ms.
bool wait_for_blocked_lock(const std::string &path, LockKind kind, int timeout_ms = 10000);

// Whether a forked process, opening path itself, could take a lock of this
// kind right now without waiting: exclusive or shared; record locks over
// [start, start + len), len 0 meaning to the end, however far.
bool other_process_can_lock(const std::string &path, LockKind kind, bool exclusive,
                            off_t start = 0, off_t len = 0);

} // namespace hgw::test
