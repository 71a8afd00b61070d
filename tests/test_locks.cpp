// SPDX-License-Identifier: MIT
// The two lock primitives, watched from other processes: hgw_set_lock (flock
// locks) and flock_set (whole-file record locks).
#include <cerrno>
#include <climits>
#include <csignal>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "support/fixtures.h"
#include "support/lock_probe.h"
#include "support/signal_counter.h"

namespace {

using hgw::UniqueFd;
using hgw::test::Child;
using hgw::test::LockKind;
using hgw::test::other_process_can_lock;
using hgw::test::OutputCapture;
using hgw::test::Signal;
using hgw::test::SignalCounter;
using hgw::test::wait_for_blocked_lock;

constexpr char kPath[] = "/var/tmp/shared.lock";
constexpr char kMarker[] = "+released";
constexpr int kCodeShared = 0, kCodeExclusive = 1, kCodeRelease = 2, kCodeLockUn = 8;

class LockTest : public testing::Test {
protected:
    void SetUp() override { hgw::test::write_file(kPath, "0123456789"); }
    void TearDown() override { hgw::test::remove_file(kPath); }

    static UniqueFd open_file(int flags = O_RDWR)
    {
        UniqueFd fd(open(kPath, flags | O_CLOEXEC));
        EXPECT_TRUE(fd) << kPath << ": " << strerror(errno);
        return fd;
    }
    static bool flock_free(bool exclusive)
    {
        return other_process_can_lock(kPath, LockKind::kFlock, exclusive);
    }
    static bool record_free(bool exclusive, off_t start = 0, off_t len = 0)
    {
        return other_process_can_lock(kPath, LockKind::kRecord, exclusive, start, len);
    }
};

// A holder in a forked child: takes its lock on its own descriptor, tells
// the parent, waits until a request of the parent is blocked on the file,
// then appends a marker and releases. A parent that sees the marker after
// its call returned has waited for the release.
template <typename Take, typename Release>
Child spawn_holder(Signal &ready, LockKind waiter_kind, Take take, Release release)
{
    return Child::spawn([&ready, waiter_kind, take, release] {
        const int fd = open(kPath, O_RDWR | O_APPEND | O_CLOEXEC);
        if (fd < 0 || !take(fd))
            return 3;
        ready.notify();
        const bool waited = wait_for_blocked_lock(kPath, waiter_kind);
        if (write(fd, kMarker, sizeof kMarker - 1) != sizeof kMarker - 1)
            return 4;
        release(fd);
        return waited ? 0 : 1;
    });
}

// A descriptor number that is surely not open in this process.
int closed_fd()
{
    constexpr int kFd = 1021;
    EXPECT_EQ(fcntl(kFd, F_GETFD), -1);
    return kFd;
}

// Through the descriptor that holds the lock: closing any other descriptor
// of the file would drop this process's record locks on it.
std::string file_text(int fd)
{
    char buf[256];
    const ssize_t n = pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// ----------------------------------------------------------- hgw_set_lock

struct TakeCase {
    int code;
    bool exclusive;
};

// Cases print as their names (and never as raw bytes).
void PrintTo(const TakeCase &c, std::ostream *os)
{
    *os << "code " << c.code;
}

class HgwSetLockTakes : public LockTest, public testing::WithParamInterface<TakeCase> {};

TEST_P(HgwSetLockTakes, FlockLockOfTheCodesKind)
{
    UniqueFd fd = open_file();
    OutputCapture out;
    ASSERT_EQ(hgw_set_lock(fd.get(), GetParam().code), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(flock_free(true));
    EXPECT_EQ(flock_free(false), !GetParam().exclusive);
    // A flock lock, not a record lock: the other kind stays free.
    EXPECT_TRUE(record_free(true));
}

INSTANTIATE_TEST_SUITE_P(Codes, HgwSetLockTakes,
                         testing::Values(TakeCase{kCodeShared, false}, TakeCase{kCodeExclusive, true}),
                         [](const auto &info) { return info.param.exclusive ? "Exclusive1" : "Shared0"; });

class HgwSetLockReleases : public LockTest, public testing::WithParamInterface<int> {};

TEST_P(HgwSetLockReleases, ReleaseCodeFreesTheLock)
{
    UniqueFd fd = open_file();
    ASSERT_EQ(hgw_set_lock(fd.get(), kCodeExclusive), 0);
    ASSERT_FALSE(flock_free(false));
    OutputCapture out;
    EXPECT_EQ(hgw_set_lock(fd.get(), GetParam()), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(flock_free(true));
}

TEST_P(HgwSetLockReleases, ReleaseWithoutLockIsHarmless)
{
    UniqueFd fd = open_file();
    OutputCapture out;
    EXPECT_EQ(hgw_set_lock(fd.get(), GetParam()), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_TRUE(flock_free(true));
}

INSTANTIATE_TEST_SUITE_P(Codes, HgwSetLockReleases, testing::Values(kCodeRelease, kCodeLockUn),
                         [](const auto &info) { return "Code" + std::to_string(info.param); });

class HgwSetLockRejects : public LockTest, public testing::WithParamInterface<int> {};

// LOCK_NB (4) and flock's own numbers other than 8 are no codes: nothing may
// wait half-heartedly or take the lock flock would read them as.
TEST_P(HgwSetLockRejects, CodeOutsideTheTable)
{
    UniqueFd fd = open_file();
    {
        OutputCapture out;
        EXPECT_EQ(hgw_set_lock(fd.get(), GetParam()), -1);
        EXPECT_EQ(out.text(), "\nhgw_set_lock:46 Invalid argument!!!\n");
    }
    EXPECT_TRUE(flock_free(true)) << "a rejected code took a lock";

    ASSERT_EQ(hgw_set_lock(fd.get(), kCodeExclusive), 0);
    {
        OutputCapture out;
        EXPECT_EQ(hgw_set_lock(fd.get(), GetParam()), -1);
        EXPECT_EQ(out.text(), "\nhgw_set_lock:46 Invalid argument!!!\n");
    }
    EXPECT_FALSE(flock_free(false)) << "a rejected code changed the lock held";
}

INSTANTIATE_TEST_SUITE_P(Codes, HgwSetLockRejects,
                         testing::Values(3, 4, 5, 6, 7, 9, 10, 12, -1, -8, INT_MIN, INT_MAX),
                         [](const auto &info) {
                             const int c = info.param;
                             return (c < 0 ? "Minus" : "Code") +
                                    std::to_string(c < 0 ? -static_cast<long>(c) : c);
                         });

class HgwSetLockFailure : public LockTest, public testing::WithParamInterface<int> {};

// A failed flock() is reported, not passed off as success.
TEST_P(HgwSetLockFailure, ClosedDescriptorGivesMinusOne)
{
    const int fd = closed_fd();
    OutputCapture out;
    EXPECT_EQ(hgw_set_lock(fd, GetParam()), -1);
    EXPECT_EQ(hgw_set_lock(-1, GetParam()), -1);
    EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Codes, HgwSetLockFailure,
                         testing::Values(kCodeShared, kCodeExclusive, kCodeRelease, kCodeLockUn),
                         [](const auto &info) { return "Code" + std::to_string(info.param); });

// Signals keep cutting the wait; each time the call waits again, and it
// returns 0 once the holder lets go.
TEST_F(LockTest, HgwSetLockWaitsAgainAfterSignals)
{
    constexpr int kSignals = 5;
    SignalCounter alarms(SIGALRM, 2000);
    Signal ready;
    Child holder = Child::spawn([&] {
        const int fd = open(kPath, O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            return 3;
        ready.notify();
        const bool interrupted = alarms.wait_for(kSignals);
        const bool waiting = wait_for_blocked_lock(kPath, LockKind::kFlock);
        flock(fd, LOCK_UN);
        return interrupted && waiting ? 0 : 1;
    });
    ASSERT_TRUE(ready.wait());
    UniqueFd fd = open_file();
    OutputCapture out;
    const int result = hgw_set_lock(fd.get(), kCodeExclusive);
    alarms.stop_timer();
    EXPECT_EQ(result, 0);
    EXPECT_GE(alarms.count(), kSignals);
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(flock_free(false)) << "the call returned without the lock";
}

// -------------------------------------------------------------- flock_set

struct RecordCase {
    int type;
    bool exclusive;
};

void PrintTo(const RecordCase &c, std::ostream *os)
{
    *os << "type " << c.type;
}

class FlockSetTakes : public LockTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(FlockSetTakes, WholeFileRecordLock)
{
    UniqueFd fd = open_file();
    OutputCapture out;
    ASSERT_EQ(flock_set(fd.get(), GetParam().type), 0);
    EXPECT_FALSE(record_free(true));
    EXPECT_FALSE(record_free(true, 9, 1)) << "the last byte is not covered";
    EXPECT_EQ(record_free(false), !GetParam().exclusive);
    // A record lock, not a flock lock: the other kind stays free.
    EXPECT_TRUE(flock_free(true));

    EXPECT_EQ(flock_set(fd.get(), F_UNLCK), 0);
    EXPECT_TRUE(record_free(true));
    EXPECT_EQ(out.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Types, FlockSetTakes,
                         testing::Values(RecordCase{F_RDLCK, false}, RecordCase{F_WRLCK, true}),
                         [](const auto &info) { return info.param.exclusive ? "Write" : "Read"; });

TEST_F(LockTest, FlockSetUnlockWithoutLockGivesZero)
{
    UniqueFd fd = open_file();
    OutputCapture out;
    EXPECT_EQ(flock_set(fd.get(), F_UNLCK), 0);
    EXPECT_EQ(out.text(), "");
}

// The lock has no end: bytes appended after it was taken are covered too.
TEST_F(LockTest, FlockSetCoversBytesAppendedLater)
{
    UniqueFd fd = open_file();
    ASSERT_TRUE(record_free(true, 2000, 100));
    ASSERT_EQ(flock_set(fd.get(), F_WRLCK), 0);
    // Through the same descriptor: closing another one would drop the lock.
    const std::string more(4096, 'x');
    ASSERT_EQ(pwrite(fd.get(), more.data(), more.size(), 10), static_cast<ssize_t>(more.size()));
    EXPECT_FALSE(record_free(false, 2000, 100));
    EXPECT_FALSE(record_free(false, 4105, 1));
    EXPECT_FALSE(record_free(false, off_t(1) << 40, 1));
    EXPECT_EQ(flock_set(fd.get(), F_UNLCK), 0);
    EXPECT_TRUE(record_free(true, 2000, 100));
}

struct FailCase {
    const char *name;
    int open_flags; // -1: a descriptor that is not open
    int type;
};

void PrintTo(const FailCase &c, std::ostream *os)
{
    *os << c.name;
}

class FlockSetFails : public LockTest, public testing::WithParamInterface<FailCase> {};

// Any failure of fcntl: 1, and one line with the type that was asked for.
TEST_P(FlockSetFails, ReportsTheType)
{
    const FailCase &c = GetParam();
    UniqueFd fd;
    int raw;
    if (c.open_flags < 0) {
        raw = closed_fd();
    } else {
        fd = open_file(c.open_flags);
        raw = fd.get();
    }
    OutputCapture out;
    EXPECT_EQ(flock_set(raw, c.type), 1);
    EXPECT_EQ(out.text(), "Lock failed:type = " + std::to_string(c.type) + "\n");
    EXPECT_TRUE(record_free(true));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlockSetFails,
    testing::Values(FailCase{"ClosedRead", -1, F_RDLCK}, FailCase{"ClosedWrite", -1, F_WRLCK},
                    FailCase{"ClosedUnlock", -1, F_UNLCK},
                    FailCase{"WriteLockReadOnly", O_RDONLY, F_WRLCK},
                    FailCase{"ReadLockWriteOnly", O_WRONLY, F_RDLCK},
                    FailCase{"UnknownType", O_RDWR, 7}),
    [](const auto &info) { return info.param.name; });

TEST_F(LockTest, FlockSetNegativeDescriptor)
{
    OutputCapture out;
    EXPECT_EQ(flock_set(-1, F_RDLCK), 1);
    EXPECT_EQ(out.text(), "Lock failed:type = 0\n");
}

// Unlike hgw_set_lock, flock_set does not retry: a signal ends the wait
// with 1 and the message, and no lock is held.
TEST_F(LockTest, FlockSetSignalDuringWaitFails)
{
    SignalCounter usr1(SIGUSR1);
    Signal ready, done;
    const pid_t parent = getpid();
    Child holder = Child::spawn([&] {
        const int fd = open(kPath, O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock_set(fd, F_WRLCK) != 0)
            return 3;
        ready.notify();
        if (!wait_for_blocked_lock(kPath, LockKind::kRecord))
            return 1;
        kill(parent, SIGUSR1);
        // Keep the lock until the parent is done with it.
        done.wait();
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    UniqueFd fd = open_file();
    OutputCapture out;
    EXPECT_EQ(flock_set(fd.get(), F_RDLCK), 1);
    EXPECT_EQ(out.text(), "Lock failed:type = 0\n");
    EXPECT_EQ(usr1.count(), 1);
    done.notify();
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(record_free(true)) << "a lock was left after the failed call";
}

// ------------------------------------------------ waiting, both primitives

struct WaitCase {
    const char *name;
    LockKind kind;
    bool (*take)(int fd);     // the holder's exclusive lock
    void (*release)(int fd);
    int (*call)(int fd);      // the request that has to wait for it
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

class LockWaits : public LockTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(LockWaits, ForAnotherProcessesExclusiveLock)
{
    const WaitCase &c = GetParam();
    Signal ready;
    Child holder = spawn_holder(ready, c.kind, c.take, c.release);
    ASSERT_TRUE(ready.wait());
    UniqueFd fd = open_file();
    OutputCapture out;
    EXPECT_EQ(c.call(fd.get()), 0);
    EXPECT_EQ(file_text(fd.get()), std::string("0123456789") + kMarker) << "returned before the release";
    EXPECT_EQ(holder.wait(), 0) << "no blocked request was seen";
    EXPECT_EQ(out.text(), "");
    EXPECT_FALSE(other_process_can_lock(kPath, c.kind, true))
        << "the lock was not granted after the wait";
}

bool hgw_take(int fd)
{
    return hgw_set_lock(fd, kCodeExclusive) == 0;
}

void hgw_release(int fd)
{
    hgw_set_lock(fd, kCodeRelease);
}

bool record_take(int fd)
{
    return flock_set(fd, F_WRLCK) == 0;
}

void record_release(int fd)
{
    flock_set(fd, F_UNLCK);
}

INSTANTIATE_TEST_SUITE_P(
    Primitives, LockWaits,
    testing::Values(
        WaitCase{"HgwSetLockShared0", LockKind::kFlock, hgw_take, hgw_release,
                 [](int fd) { return hgw_set_lock(fd, kCodeShared); }},
        WaitCase{"HgwSetLockExclusive1", LockKind::kFlock, hgw_take, hgw_release,
                 [](int fd) { return hgw_set_lock(fd, kCodeExclusive); }},
        WaitCase{"FlockSetRead", LockKind::kRecord, record_take, record_release,
                 [](int fd) { return flock_set(fd, F_RDLCK); }},
        WaitCase{"FlockSetWrite", LockKind::kRecord, record_take, record_release,
                 [](int fd) { return flock_set(fd, F_WRLCK); }}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
