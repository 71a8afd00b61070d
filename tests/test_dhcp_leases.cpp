// SPDX-License-Identifier: MIT
// The DHCP lease table: slots that follow the lease file, the failures, whom
// the call signals, the lookup rule, and the lease file's lock.
#include <algorithm>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "common/run_files.h"
#include "lan/dhcp_leases.h"
#include "lan_config.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/reliability.h"
#include "support/signal_counter.h"

// flock() of this binary: refuses lock requests while a test asks it to, so
// the library's refused lock can be shown. Everything else passes through.
// With kill(), usleep() and clock_nanosleep() it also tells how long after
// its signal to the server the reader first asked for the lease file's
// lock, and how often it slept before that.
namespace {
// Both are atomic because flock() below can be entered from a test's reader thread as well as from
// the main thread. The count lets a test show how many lock requests each library call made before
// giving up.
std::atomic<bool> g_refuse_flock{false};
std::atomic<int> g_refused{0};

// A negative time means the event has not happened yet. Tests assign {} to the global just before
// the call they measure, since otherwise first_lock_ns from an earlier call would stop both stamps
// and sleeps from being taken.
struct ReaderTimes {
    int64_t signalled_ns = -1;  // SIGUSR1 sent
    int64_t first_lock_ns = -1; // the first flock() that takes a lock
    int sleeps = 0;             // before that lock call
};
ReaderTimes g_times;

// The monotonic clock does not jump when the wall clock is set, so two stamps can be subtracted.
int64_t now_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Counting stops at the first lock request, so pauses between later lock attempts are left out and
// the number covers only the wait given to the server.
void count_sleep()
{
    if (g_times.first_lock_ns < 0)
        g_times.sleeps++;
}
} // namespace

// Defined in the executable with C linkage, this takes the place of libc's function for the
// library code under test. LOCK_NB is masked off first, so LOCK_EX | LOCK_NB (2 | 4 = 6) is
// treated as LOCK_EX (2). An unlock is neither stamped nor refused.
extern "C" int flock(int fd, int op) noexcept
{
    if ((op & ~LOCK_NB) != LOCK_UN && g_times.first_lock_ns < 0)
        g_times.first_lock_ns = now_ns();
    // ENOLCK differs from the EWOULDBLOCK of a lock that somebody else holds, so the caller sees a
    // refusal and not a reason to try again. The time was stamped above, before the refusal.
    if (g_refuse_flock && (op & ~LOCK_NB) != LOCK_UN) {
        g_refused++;
        errno = ENOLCK;
        return -1;
    }
    // The raw system call avoids calling back into this same function. syscall() already returns
    // -1 and sets errno, as flock() does.
    return static_cast<int>(syscall(SYS_flock, fd, op));
}

// The stamp is taken after the signal has gone out, and the lock's stamp on entry to flock(), so
// the measured gap is not longer than the real one. Probes with signal 0 and failed sends leave
// the time alone.
extern "C" int kill(pid_t pid, int sig) noexcept
{
    const int r = static_cast<int>(syscall(SYS_kill, pid, sig));
    if (sig == SIGUSR1 && r == 0)
        g_times.signalled_ns = now_ns();
    return r;
}

// The microseconds are split because tv_nsec must stay below one second: 1500000 us becomes 1 s
// and 500000000 ns. The remaining time is not asked for, so a sleep cut short by a signal just
// returns -1 with EINTR, as usleep() does.
extern "C" int usleep(useconds_t us)
{
    count_sleep();
    const timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    return static_cast<int>(syscall(SYS_nanosleep, &ts, nullptr));
}

// This function reports an error as its return value and not through errno, while syscall() gives
// -1 and sets errno, hence the translation. A caller that resumes after EINTR depends on it.
extern "C" int clock_nanosleep(clockid_t clock, int flags, const timespec *t, timespec *rest)
{
    count_sleep();
    return syscall(SYS_clock_nanosleep, clock, flags, t, rest) == 0 ? 0 : errno;
}

namespace hgw::test {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::vector<DhcpLeaseRecord> &records)
{
    return sim::lease_file_bytes(records);
}

// The slot that the record's lease should give, written out field by field.
DhcpClientEntry slot(const DhcpLeaseRecord &r, const char *host_name)
{
    // Starting from zeros matters because tests compare whole slots with memcmp: the reserved
    // bytes and the rest of host_name after its terminator must be zero in the library's answer
    // too.
    DhcpClientEntry e = {};
    memcpy(&e.ip_addr, &r.yiaddr, 4);
    memcpy(e.mac, r.chaddr, 6);
    e.expires = r.expires;
    // Nothing bounds this copy, so callers pass a name already cut to 63 characters at most.
    strcpy(e.host_name, host_name);
    return e;
}

// Only for records whose hostname is terminated and short enough to be kept whole. Cases with
// longer or unterminated names use the other overload with the cut text.
DhcpClientEntry slot(const DhcpLeaseRecord &r)
{
    return slot(r, r.hostname);
}

// Dumps bytes for a failure message, 16 to a row. The first row starts with a line break too, so
// the dump stands below the text before it.
std::string hex(const void *data, size_t size)
{
    std::ostringstream out;
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++)
        out << (i % 16 == 0 ? "\n" : " ") << std::hex << static_cast<int>(p[i]);
    return out.str();
}

// Sees every open of the lease file from now on.
class LeaseFileOpens {
public:
    // The lease file must exist already, as a watch cannot be added to a missing path. Create this
    // after the test has written the file, or the test's own open would be counted.
    LeaseFileOpens() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        EXPECT_GE(inotify_add_watch(fd_, kLeasePath, IN_OPEN), 0) << kLeasePath;
    }
    ~LeaseFileOpens() { close(fd_); }
    // Reading takes the queued events away, so a second call tells only of opens since the first.
    // With no event queued the non-blocking read fails at once, which counts as false.
    bool any()
    {
        char buf[4096];
        return read(fd_, buf, sizeof buf) > 0;
    }

private:
    int fd_;
};

// A live process that is not the server, in a process group of its own, with
// SIGUSR1's default action: it ends with 0 when released, and dies of a
// SIGUSR1 sent to it or to its group. Optionally it takes a command name.
class Bystander {
public:
    // The constructor returns only after the child has its own group, signal action and name. A
    // test can therefore put the pid in the server's pid file straight away without racing the
    // child's setup.
    explicit Bystander(const char *name = nullptr)
        : child_(Child::spawn([this, name] {
              setpgid(0, 0);
              signal(SIGUSR1, SIG_DFL);
              if (name != nullptr)
                  prctl(PR_SET_NAME, name, 0, 0, 0);
              ready_.notify();
              // The limit makes the child end by itself after a minute if the test stops before
              // releasing it. The result is 0 either way, so only a signal gives another status.
              release_.wait(60000);
              return 0;
          }))
    {
        EXPECT_TRUE(ready_.wait());
    }
    pid_t pid() const { return child_.pid(); }
    // 0 when it survived, 128 + SIGUSR1 when it was signalled.
    int finish()
    {
        // Releasing a child that has already died of the signal does no harm: nobody waits for the
        // notice, and wait() still reports how the child ended.
        release_.notify();
        return child_.wait();
    }

private:
    // Both signals must stay declared before child_. Members are initialised in this order, and
    // starting the child already uses them.
    Signal ready_, release_;
    Child child_;
};

// Base of the suites that call the library with files in place. Each test starts with no DHCP
// files but a stale pid file, so the library gets past reading a pid and has nobody to signal. A
// test that needs a live process writes its own pid over it.
class DhcpLeases : public testing::Test {
protected:
    void SetUp() override
    {
        clear_dhcp_files();
        write_stale_pid_file();
    }

    // The names include one with a space and an empty one, and the expiries all differ, so a
    // mix-up between slots is visible.
    const std::vector<DhcpLeaseRecord> three_ = {
        make_lease("02:00:00:00:00:01", "192.168.1.10", 86400, "nas"),
        make_lease("02:00:00:00:00:02", "192.168.1.11", 3600, "tv box"),
        make_lease("02:00:00:00:00:03", "192.168.1.12", 60, ""),
    };
};

// ---------------------------------------------------------------- slots

struct SlotCase {
    const char *name;
    Bytes file;
    int capacity;
    // The count expected back is the smaller of the whole records in the file and the capacity.
    // Skipped records are included.
    int count;
    std::vector<DhcpClientEntry> slots; // capacity slots
};

std::vector<SlotCase> slot_cases()
{
    const auto a = make_lease("02:00:00:00:00:0a", "192.168.1.10", 100, "alpha");
    const auto b = make_lease("02:00:00:00:00:0b", "192.168.1.11", 200, "bravo");
    const auto c = make_lease("02:00:00:00:00:0c", "192.168.1.12", 300, "charlie");
    const auto d = make_lease("02:00:00:00:00:0d", "192.168.1.13", 400, "delta");
    const auto e = make_lease("02:00:00:00:00:0e", "192.168.1.14", 500, "echo");
    const DhcpClientEntry zero = {};
    std::vector<SlotCase> cases;

    // An expiry of 0 marks a record without a lease. Its slot stays in place as zeros, so the
    // third record still lands in slot 2 and the count is 3, not 2.
    auto b_expired = b;
    b_expired.expires = 0;
    cases.push_back({"SkippedRecordKeepsAZeroSlotAndIsCounted", bytes_of({a, b_expired, c}), 4, 3,
                     {slot(a), zero, slot(c), zero}});

    auto tail_only = a; // MAC bytes 0-5 zero, 6-15 not: no lease
    memset(tail_only.chaddr, 0, 6);
    memset(tail_only.chaddr + 6, 0xee, 10);
    auto byte4 = b, byte5 = c; // only byte 4 or byte 5 set: a MAC
    memset(byte4.chaddr, 0, 6);
    byte4.chaddr[4] = 1;
    memset(byte5.chaddr, 0, 6);
    byte5.chaddr[5] = 1;
    cases.push_back({"OnlyTheFirstSixMacBytesCount", bytes_of({tail_only, byte4, byte5}), 3, 3,
                     {zero, slot(byte4), slot(byte5)}});

    // Five records with room for two: the count is min(5, 2) = 2, so it does not tell the caller
    // that more were there.
    cases.push_back({"CapacityCutsTheRecordsExamined", bytes_of({a, b, c, d, e}), 2, 2,
                     {slot(a), slot(b)}});
    cases.push_back({"CountIsTheRecordsInTheFile", bytes_of({a}), 3, 1, {slot(a), zero, zero}});

    // Two records take 2 * 96 = 192 bytes. With 8 more, 200 / 96 is still 2, and the remainder
    // must not become a third record.
    Bytes trailing = bytes_of({a, b});
    trailing.insert(trailing.end(), 8, 0x5a); // 200 bytes
    cases.push_back({"TrailingBytesAreIgnored", trailing, 3, 2, {slot(a), slot(b), zero}});
    // 3 * 96 - 1 = 287 bytes, and 287 / 96 = 2. One missing byte is enough to leave the third
    // record out of both the slots and the count.
    Bytes partial = bytes_of({a, b, c});
    partial.pop_back(); // record 2 lacks its last byte
    cases.push_back({"PartialRecordIsNotExamined", partial, 3, 2, {slot(a), slot(b), zero}});

    // Address and expiry are copied as they are, whatever their byte order.
    auto raw = a;
    // The four address bytes all differ, so any swap would show. The expiry has its top bit set,
    // so treating it as signed or clamping it would show as well.
    raw.yiaddr = 0xfffefdfc;
    raw.expires = 0xffffffff;
    cases.push_back({"AddressAndExpiryUnchanged", bytes_of({raw}), 1, 1, {slot(raw)}});

    // The copies below take one byte more than the text, for the terminator: 63 + 1, 64 + 1 and 67
    // + 1. The 63-character name is kept whole, the 64-character one loses its last character and
    // the 67-character one loses four.
    const std::string n63(63, 'x'), n64(64, 'y'), n67(67, 'z');
    auto name63 = a, name64 = b, name67 = c, unterminated = d, after = e;
    memcpy(name63.hostname, n63.c_str(), 64);
    memcpy(name64.hostname, n64.c_str(), 65);
    memcpy(name67.hostname, n67.c_str(), 68);
    memset(unterminated.hostname, 'w', sizeof unterminated.hostname); // to the record's end
    memset(&after, 'v', sizeof after); // text right after it: must not be read
    cases.push_back({"HostNameCutTo63Characters",
                     bytes_of({name63, name64, name67, unterminated, after}), 4, 4,
                     {slot(name63, n63.c_str()), slot(name64, n64.substr(0, 63).c_str()),
                      slot(name67, n67.substr(0, 63).c_str()),
                      slot(unterminated, std::string(63, 'w').c_str())}});
    return cases;
}

// Lets googletest name the case in its messages in place of dumping the parameter's members.
void PrintTo(const SlotCase &c, std::ostream *os) { *os << c.name; }

class DhcpLeaseSlots : public DhcpLeases, public testing::WithParamInterface<SlotCase> {};

TEST_P(DhcpLeaseSlots, FollowTheLeaseFile)
{
    const SlotCase &c = GetParam();
    // The comparison loop below runs to the capacity, so a case with fewer expected slots would
    // read past its vector.
    ASSERT_EQ(c.slots.size(), static_cast<size_t>(c.capacity));
    write_lease_bytes(c.file);
    // Two guard slots after the capacity must stay as they were.
    std::vector<DhcpClientEntry> list(c.capacity + 2);
    // A filled list tells a slot the library set to zero from one it did not write at all.
    memset(list.data(), 0xab, list.size() * sizeof list[0]);
    int count = -1;
    OutputCapture out;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list.data(), c.capacity, &count), 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(count, c.count);
    for (int i = 0; i < c.capacity; i++)
        EXPECT_EQ(memcmp(&list[i], &c.slots[i], sizeof list[i]), 0)
            << "slot " << i << hex(&list[i], sizeof list[i]);
    const std::vector<unsigned char> guard(2 * sizeof(DhcpClientEntry), 0xab);
    EXPECT_EQ(memcmp(&list[c.capacity], guard.data(), guard.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseSlots, testing::ValuesIn(slot_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// A lease file of 2 GiB or more (sparse here: it costs the sandbox nothing)
// is refused, like a table of that size, rather than read as its size cut
// to 32 bits: 4 GiB and two records once read as those two records.
TEST_F(DhcpLeases, FileOf2GiBOrMoreIsRefused)
{
    // 2^31 is one more than a signed 32-bit size can hold. The second size has 192 in its low 32
    // bits, which is the two records named above.
    const off_t sizes[] = {off_t{1} << 31, (off_t{1} << 32) + 2 * 96};
    for (const off_t size : sizes) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        write_leases(three_);
        // Growing the file keeps the three valid records at its start, so a reader that ignored
        // the size would find leases and return 0.
        ASSERT_EQ(truncate(kLeasePath, size), 0) << strerror(errno);
        DhcpClientEntry list[3];
        memset(list, 0xab, sizeof list);
        int count = -1;
        OutputCapture out;
        EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 3, &count), -1);
        EXPECT_EQ(count, 0);
        // The list was filled with 0xab, so zeros here mean that the failing call cleared it.
        EXPECT_TRUE(std::all_of(reinterpret_cast<unsigned char *>(list),
                                reinterpret_cast<unsigned char *>(list + 3),
                                [](unsigned char b) { return b == 0; }));
        DhcpClientEntry entry = {};
        EXPECT_EQ(hgw_get_dhcp_info_by_mac(three_[0].chaddr, &entry), -1);
        EXPECT_EQ(out.text(), "");
    }
}

TEST_F(DhcpLeases, NothingReadGivesZeroSlotsAndSaysSo)
{
    // A regular file that opens, locks and has a size, and whose read fails.
    write_leases(three_);
    MountGuard unreadable = MountGuard::unreadable_file(kLeasePath);
    ASSERT_TRUE(unreadable.ok()) << strerror(errno);
    struct stat st;
    // The size is taken through the mount, from whatever file the path shows now, and not from the
    // three records written before.
    ASSERT_EQ(stat(kLeasePath, &st), 0);
    const int n = static_cast<int>(st.st_size / 96);
    ASSERT_GE(n, 1);

    // The two capacities take both sides of the minimum: min(n, 1) is 1 and min(n, n + 2) is n.
    for (int capacity : {1, n + 2}) {
        std::vector<DhcpClientEntry> list(capacity);
        memset(list.data(), 0xab, list.size() * sizeof list[0]);
        int count = -1;
        OutputCapture out;
        // A failed read still counts as success here: the count comes from the file's size, the
        // slots are zero and the message is the only sign.
        EXPECT_EQ(hgw_lan_get_dhcp_client_list(list.data(), capacity, &count), 0);
        EXPECT_EQ(out.text(), "No bytes are read to the buffer!\n");
        EXPECT_EQ(count, std::min(n, capacity));
        const std::vector<unsigned char> zero(list.size() * sizeof list[0], 0);
        EXPECT_EQ(memcmp(list.data(), zero.data(), zero.size()), 0);
    }
}

// ------------------------------------------------------------- failures

enum class LeaseFile { kLeases, kNone, kBytes, kDirectory, kFifo };

struct FailureCase {
    const char *name;
    // The value "fifo" makes a FIFO in place of the pid file, and text other than these special
    // words is written to the file as it stands.
    const char *pid_file; // null: none; "stale"; "-": minus the bystander's group
    LeaseFile lease_file;
    size_t lease_bytes;   // for kBytes
    const char *err;      // on standard error, from each call
    // Compared only when something exists at the lease path, as there is nothing to watch
    // otherwise. A failure over the pid file must come before the lease file is touched.
    bool lease_file_opened;
};

// A size of 95 bytes is one short of a record, so 95 / 96 = 0 records, the same outcome as the
// empty file.
const FailureCase kFailures[] = {
    {"NoPidFile", nullptr, LeaseFile::kLeases, 0, "Read pid file error!\n", false},
    {"PidZero", "0\n", LeaseFile::kLeases, 0, "", false},
    {"PidNotANumber", "udhcpd\n", LeaseFile::kLeases, 0, "", false},
    {"PidNegative", "-", LeaseFile::kLeases, 0, "", false},
    {"NoLeaseFile", "stale", LeaseFile::kNone, 0, "", false},
    {"EmptyLeaseFile", "stale", LeaseFile::kBytes, 0, "", true},
    {"LeaseFileOf95Bytes", "stale", LeaseFile::kBytes, 95, "", true},
    // Not regular files: opened without blocking, then left alone.
    {"LeaseFileIsADirectory", "stale", LeaseFile::kDirectory, 0, "", true},
    {"LeaseFileIsAFifo", "stale", LeaseFile::kFifo, 0, "", true},
    {"PidFileIsAFifo", "fifo", LeaseFile::kLeases, 0, "Read pid file error!\n", false},
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// A FIFO with no writer: an open that waits for one would never return.
void make_fifo(const char *path)
{
    EXPECT_EQ(mkfifo(path, 0644), 0) << path << ": " << strerror(errno);
}

class DhcpLeaseFailures : public DhcpLeases, public testing::WithParamInterface<FailureCase> {};

TEST_P(DhcpLeaseFailures, GiveMinusOneZeroCountAndZeroSlots)
{
    const FailureCase &c = GetParam();
    // The fixture has just written a stale pid file. It has to go, both for the case without one
    // and because mkfifo() fails on a path that exists.
    remove_file(kServerPidPath);
    // For the "-" case a child with pid 1234 gives the text "-1234". Passed on to kill(), that
    // number would mean the whole group 1234, and the child would die of SIGUSR1.
    Bystander group;
    if (c.pid_file != nullptr && strcmp(c.pid_file, "stale") == 0)
        write_stale_pid_file();
    else if (c.pid_file != nullptr && strcmp(c.pid_file, "-") == 0)
        write_file(kServerPidPath, "-" + std::to_string(group.pid()) + "\n");
    else if (c.pid_file != nullptr && strcmp(c.pid_file, "fifo") == 0)
        make_fifo(kServerPidPath);
    else if (c.pid_file != nullptr)
        write_file(kServerPidPath, c.pid_file);
    if (c.lease_file == LeaseFile::kLeases)
        write_leases(three_);
    else if (c.lease_file == LeaseFile::kBytes)
        write_lease_bytes(Bytes(c.lease_bytes, 0x42));
    else if (c.lease_file == LeaseFile::kDirectory)
        EXPECT_EQ(mkdir(kLeasePath, 0755), 0) << strerror(errno);
    else if (c.lease_file == LeaseFile::kFifo)
        make_fifo(kLeasePath);
    // Set up only after the lease file has been made, so opens made while writing it are not seen.
    std::unique_ptr<LeaseFileOpens> opens;
    if (file_exists(kLeasePath))
        opens = std::make_unique<LeaseFileOpens>();

    // kill(0, ...) would reach this process's own group.
    sigset_t usr1, old;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    // While blocked, a SIGUSR1 that reaches this process stays pending and can be detected.
    // Unblocked, its default action would end the test program.
    pthread_sigmask(SIG_BLOCK, &usr1, &old);

    DhcpClientEntry list[3];
    memset(list, 0xab, sizeof list);
    int count = 42;
    OutputCapture out(1), err(2);
    EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 3, &count), -1);
    DhcpClientEntry entry;
    memset(&entry, 0xcd, sizeof entry);
    const DhcpClientEntry before = entry;
    EXPECT_EQ(hgw_get_dhcp_info_by_mac(three_[0].chaddr, &entry), -1);
    const std::string err_text = err.text();
    EXPECT_EQ(out.text(), "");

    sigset_t pending;
    sigpending(&pending);
    const bool self_signalled = sigismember(&pending, SIGUSR1) == 1;
    // The pending signal has to be taken before the old mask comes back, or it would be delivered
    // at that moment. The zero timeout makes this a poll that cannot hang.
    if (self_signalled) {
        const timespec now = {0, 0};
        sigtimedwait(&usr1, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    EXPECT_EQ(count, 0);
    const DhcpClientEntry zero[3] = {};
    // The two calls fail differently: the list call clears its slots and its count, while the
    // lookup leaves the caller's entry as it was.
    EXPECT_EQ(memcmp(list, zero, sizeof list), 0);
    EXPECT_EQ(memcmp(&entry, &before, sizeof entry), 0);
    // Both calls were made under one capture, so the expected text appears twice, or is empty
    // twice.
    EXPECT_EQ(err_text, std::string(c.err) + c.err);
    EXPECT_FALSE(self_signalled);
    EXPECT_EQ(group.finish(), 0) << "the bystander's group was signalled";
    if (opens) {
        EXPECT_EQ(opens->any(), c.lease_file_opened);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseFailures, testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// The two flags choose between a real pointer and null for that argument.
struct BadArgumentCase {
    const char *name;
    bool list;
    int capacity;
    bool count;
};

const BadArgumentCase kBadArguments[] = {
    {"NullList", false, 3, true},
    {"ZeroCapacity", true, 0, true},
    {"NegativeCapacity", true, -1, true},
    {"NullCount", true, 3, false},
};

void PrintTo(const BadArgumentCase &c, std::ostream *os) { *os << c.name; }

class DhcpLeaseBadArguments : public DhcpLeases,
                              public testing::WithParamInterface<BadArgumentCase> {};

TEST_P(DhcpLeaseBadArguments, WriteAndPrintNothing)
{
    const BadArgumentCase &c = GetParam();
    write_leases(three_);
    DhcpClientEntry list[3];
    memset(list, 0xab, sizeof list);
    DhcpClientEntry before[3];
    memcpy(before, list, sizeof list);
    int count = 42;
    LeaseFileOpens opens;
    OutputCapture out;
    EXPECT_EQ(hgw_lan_get_dhcp_client_list(c.list ? list : nullptr, c.capacity,
                                           c.count ? &count : nullptr),
              -1);
    EXPECT_EQ(out.text(), "");
    // Unlike the failures above, which set the count to 0, a rejected argument leaves the count
    // and the list alone. The call must return before it opens the lease file.
    EXPECT_EQ(count, 42);
    EXPECT_EQ(memcmp(list, before, sizeof list), 0);
    EXPECT_FALSE(opens.any());
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseBadArguments, testing::ValuesIn(kBadArguments),
                         [](const auto &info) { return std::string(info.param.name); });

// Null is tried for one argument at a time, with a MAC that is in the file, so only the null
// pointer can be the cause of the -1.
TEST_F(DhcpLeases, LookupRejectsNullPointers)
{
    write_leases(three_);
    DhcpClientEntry entry;
    memset(&entry, 0xcd, sizeof entry);
    const DhcpClientEntry before = entry;
    EXPECT_EQ(hgw_get_dhcp_info_by_mac(nullptr, &entry), -1);
    EXPECT_EQ(hgw_get_dhcp_info_by_mac(three_[0].chaddr, nullptr), -1);
    EXPECT_EQ(memcmp(&entry, &before, sizeof entry), 0);
}

// -------------------------------------------------------- whom to signal

TEST_F(DhcpLeases, StalePidFileReadsTheFileThatIsThere)
{
    write_leases(three_);
    const int pid = hgw_get_pid_from_file(kServerPidPath);
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the pid can be signalled. The -1 shows that
    // the stale pid is of no use as a target.
    ASSERT_EQ(kill(pid, 0), -1);
    DhcpClientEntry list[3];
    int count = -1;
    g_times = {};
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 3, &count), 0);
    EXPECT_EQ(g_times.sleeps, 0) << "nobody was signalled, so nobody writes: no pause";
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(list[1].host_name, "tv box");
}

struct WhomCase {
    const char *name;
    const char *comm; // the process's command name; null: the test's own
    bool signalled;
};

const WhomCase kWhom[] = {
    {"AnotherProcess", nullptr, false},
    {"CalledUdhcpd", "udhcpd", true},
    {"NameLongerThanUdhcpd", "udhcpd2", false},
    {"NameShorterThanUdhcpd", "dhcpd", false},
    {"NameEndsInUdhcpd", "xudhcpd", false},
};

void PrintTo(const WhomCase &c, std::ostream *os) { *os << c.name; }

class DhcpLeaseWhom : public DhcpLeases, public testing::WithParamInterface<WhomCase> {};

TEST_P(DhcpLeaseWhom, OnlyTheServerIsSignalled)
{
    write_leases(three_);
    // This process never writes leases. When it is taken for the server it simply dies of SIGUSR1,
    // so the records read afterwards are those already in the file.
    Bystander process(GetParam().comm);
    write_file(kServerPidPath, std::to_string(process.pid()) + "\n");
    DhcpClientEntry list[3];
    int count = -1;
    OutputCapture out;
    g_times = {};
    // Signalled or not, the lease file that is there is read; at once when
    // nobody was asked to write it.
    EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 3, &count), 0);
    // One pause belongs to one signal sent. A pause without a signal would slow each read for
    // nothing, and none after a signal would give the server no time.
    EXPECT_EQ(g_times.sleeps, GetParam().signalled ? 1 : 0);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(list[0].host_name, "nas");
    EXPECT_EQ(process.finish(), GetParam().signalled ? 128 + SIGUSR1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseWhom, testing::ValuesIn(kWhom),
                         [](const auto &info) { return std::string(info.param.name); });

// A storm of signals whose handlers do not restart calls cuts every sleep
// short; the server still gets its whole millisecond between the signal
// and the reader's first lock request.
TEST_F(DhcpLeases, ServerGetsItsWholeMillisecondThroughASignalStorm)
{
    Child server = serve_leases(three_);
    for (int round = 0; round < 5; round++) {
        DhcpClientEntry list[3];
        int count = -1;
        // Each round needs fresh times, as only the first lock request after a reset is stamped.
        g_times = {};
        int status;
        int signals;
        {
            // The block ends the storm right after the call, so the checks below run undisturbed.
            // The count is read while the counter still exists.
            SignalCounter storm(SIGALRM, 100);
            status = hgw_lan_get_dhcp_client_list(list, 3, &count);
            signals = storm.count();
        }
        ASSERT_EQ(status, 0);
        ASSERT_GE(g_times.signalled_ns, 0);
        ASSERT_GE(g_times.first_lock_ns, 0);
        // The limit is in nanoseconds: 1000000 ns is 1 ms.
        EXPECT_GE(g_times.first_lock_ns - g_times.signalled_ns, 1000000)
            << "round " << round << ": read after "
            << (g_times.first_lock_ns - g_times.signalled_ns) / 1000 << " us, " << signals
            << " signals";
        // A round without any signal would pass without having tested interrupted sleeps.
        EXPECT_GT(signals, 0);
    }
}

TEST_F(DhcpLeases, ServerKnownByALongFirstWordOfItsCommandLine)
{
    write_leases(three_);
    // The command name is "sleep"; only the command line tells.
    const std::string argv0 = "/" + std::string(300, 'p') + "/sbin/udhcpd";
    Child sleeper = Child::spawn([&argv0] {
        setpgid(0, 0);
        // The kernel takes the command name from the file that is run, while the first argument is
        // free to choose. That is how the two come to differ here.
        execl("/bin/sleep", argv0.c_str(), "30", static_cast<char *>(nullptr));
        return 127;
    });
    const std::string cmdline_path = "/proc/" + std::to_string(sleeper.pid()) + "/cmdline";
    // Until the child has replaced itself, its command line is still that of the test program, and
    // the library would not recognise it. rfind(argv0, 0) gives 0 only when the text starts with
    // argv0.
    for (int i = 0; i < 10000 && read_file(cmdline_path).rfind(argv0, 0) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(read_file(cmdline_path).rfind(argv0, 0), 0u);
    write_file(kServerPidPath, std::to_string(sleeper.pid()) + "\n");

    DhcpClientEntry entry = {};
    EXPECT_EQ(hgw_get_dhcp_info_by_mac(three_[2].chaddr, &entry), 0);
    EXPECT_EQ(sleeper.wait(), 128 + SIGUSR1);
}

TEST_F(DhcpLeases, RunningServerIsSignalledOncePerCall)
{
    Child server = serve_leases(three_);
    DhcpClientEntry list[3];
    int count = -1;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 3, &count), 0);
    // Exactly one signal for the list call, and below a total of two after the lookup: neither
    // call may send a second one.
    EXPECT_EQ(sim::settled_signal_count(server.pid()), 1);
    DhcpClientEntry entry = {};
    ASSERT_EQ(hgw_get_dhcp_info_by_mac(three_[1].chaddr, &entry), 0);
    EXPECT_STREQ(entry.host_name, "tv box");
    EXPECT_EQ(sim::settled_signal_count(server.pid()), 2);
}

struct NameCase {
    const char *name;
    std::string comm;
    std::string cmdline; // NUL-separated words
    bool server;
};

// Strings with NULs inside need their length written out, as a plain literal would end at the
// first NUL. "busybox", "udhcpd" and "-f" with their terminators take 8 + 7 + 3 = 18 bytes. A
// wrong length would cut a word or add bytes to the command line.
const NameCase kNames[] = {
    {"CommUdhcpd", "udhcpd\n", std::string("x\0", 2), true},
    {"CommWithoutNewline", "udhcpd", "", true},
    {"CommPrefixOnly", "udhcpd-helper\n", std::string("udhcpd-helper\0", 14), false},
    {"FirstWordPath", "sh\n", std::string("/usr/sbin/udhcpd\0-f\0", 20), true},
    {"SecondWordBusybox", "busybox\n", std::string("busybox\0udhcpd\0-f\0", 18), true},
    {"SecondWordBusyboxPath", "x\n", std::string("/bin/busybox\0/sbin/udhcpd\0", 26), true},
    {"SecondWordUnderEmulator", "qemu-mips\n",
     std::string("qemu-mips\0/build/sim/udhcpd\0", 28), true},
    {"SecondWordUnderStaticEmulator", "x\n",
     std::string("/usr/bin/qemu-mips-static\0./udhcpd\0", 35), true},
    {"ThirdWordDoesNotCount", "sh\n", std::string("/bin/sh\0-c\0udhcpd\0", 18), false},
    {"WordContainsButDoesNotEnd", "sh\n", std::string("udhcpd.sh\0udhcpd-x\0", 19), false},
    {"ScriptRunByShell", "sh\n", std::string("sh\0/var/tmp/udhcpd\0", 19), false},
    {"NameEndsInUdhcpd", "xudhcpd\n", std::string("/tmp/xudhcpd\0", 13), false},
    {"SecondWordEndsInUdhcpd", "busybox\n", std::string("busybox\0xudhcpd\0", 16), false},
    {"LauncherPrefixOnly", "x\n", std::string("busyboxx\0udhcpd\0", 16), false},
    {"LastWordWithoutNul", "x\n", "/sbin/udhcpd", true},
    {"DirectoryNamedUdhcpd", "x\n", std::string("/udhcpd/\0", 9), false},
    {"EmptyCommandLine", "kworker/0:1\n", "", false},
};

void PrintTo(const NameCase &c, std::ostream *os) { *os << c.name; }

class DhcpServerNames : public testing::TestWithParam<NameCase> {};

TEST_P(DhcpServerNames, ExactCommandNameOrLaunchedByBusyboxOrEmulator)
{
    // Sizes are passed along with the data because the command line holds NULs and neither text
    // has to end in one.
    const NameCase &c = GetParam();
    EXPECT_EQ(names_dhcp_server(c.comm.data(), c.comm.size(), c.cmdline.data(), c.cmdline.size()),
              c.server);
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpServerNames, testing::ValuesIn(kNames),
                         [](const auto &info) { return std::string(info.param.name); });

// -------------------------------------------------------------- lookup

struct LookupCase {
    const char *name;
    std::vector<DhcpLeaseRecord> file;
    std::string mac;
    int found; // index of the record that should answer; -1: none
    std::string host_name;
};

DhcpLeaseRecord numbered(int i)
{
    char mac[32], ip[32], name[24]; // room for any int, as -Wformat-truncation asks
    snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xff);
    snprintf(ip, sizeof ip, "10.0.%d.%d", i >> 8, i & 0xff);
    snprintf(name, sizeof name, "host%d", i);
    return make_lease(mac, ip, 1000 + i, name);
}

std::vector<DhcpLeaseRecord> numbered_file(int n)
{
    std::vector<DhcpLeaseRecord> file;
    for (int i = 0; i < n; i++)
        file.push_back(numbered(i));
    return file;
}

std::vector<LookupCase> lookup_cases()
{
    std::vector<LookupCase> cases;
    // Numbered records have zeros in their third and fourth MAC bytes, so this MAC appears only
    // where a case puts it.
    const std::string twin = "02:aa:bb:cc:dd:ee";
    auto file = numbered_file(10);
    file[3] = make_lease(twin.c_str(), "192.168.1.3", 33, "three");
    file[7] = make_lease(twin.c_str(), "192.168.1.7", 77, "seven");
    cases.push_back({"EarliestRecordWins", file, twin, 3, "three"});

    // The earlier record has the MAC but expiry 0, so the search must go on to index 5 and not
    // stop at the first equal MAC.
    file = numbered_file(10);
    file[2] = make_lease(twin.c_str(), "192.168.1.2", 0, "expired");
    file[5] = make_lease(twin.c_str(), "192.168.1.5", 55, "five");
    cases.push_back({"RecordWithoutLeaseNeverMatches", file, twin, 5, "five"});

    // Indexes 127 and 128 are 0x7f and 0x80 in the MAC's last byte. They are the two sides of the
    // limit, and both records are really in the file of 130.
    cases.push_back({"LastOfTheFirst128", numbered_file(130), "02:00:00:00:00:7f", 127, "host127"});
    cases.push_back({"PastTheFirst128", numbered_file(130), "02:00:00:00:00:80", -1, ""});
    cases.push_back({"UnknownMac", numbered_file(5), "02:00:00:00:09:09", -1, ""});

    // The zeroed slot of a skipped record is no lease for the all-zero MAC,
    // nor is a record that has an expiry but no MAC.
    file = numbered_file(5);
    file[1].expires = 0;
    file[3] = make_lease("00:00:00:00:00:00", "192.168.1.9", 99, "nomac");
    cases.push_back({"AllZeroMacNeverMatches", file, "00:00:00:00:00:00", -1, ""});

    // The whole field is filled, so it has no terminator, and the answer must supply one after 63
    // characters.
    file = numbered_file(2);
    memset(file[1].hostname, 'h', sizeof file[1].hostname);
    cases.push_back({"HostNameCut", file, "02:00:00:00:00:01", 1, std::string(63, 'h')});
    return cases;
}

void PrintTo(const LookupCase &c, std::ostream *os) { *os << c.name; }

class DhcpLeaseLookup : public DhcpLeases, public testing::WithParamInterface<LookupCase> {};

TEST_P(DhcpLeaseLookup, FirstLeaseOfTheMacAmongTheFirst128)
{
    const LookupCase &c = GetParam();
    write_leases(c.file);
    unsigned char mac[6];
    ASSERT_TRUE(sim::parse_mac(c.mac, mac));
    const unsigned char mac_before[6] = {mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]};

    DhcpClientEntry entry;
    memset(&entry, 0xcd, sizeof entry);
    // Values other than the fill make these bytes easy to tell apart. The lookup fills in the
    // address, expiry and host name only, so a caller may keep its own data in the rest.
    entry.mac[0] = 0x11; // the caller's own bytes, never written
    entry.reserved[1] = 0x22;
    const DhcpClientEntry before = entry;
    OutputCapture out;
    const int status = hgw_get_dhcp_info_by_mac(mac, &entry);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(memcmp(mac, mac_before, 6), 0);
    if (c.found < 0) {
        EXPECT_EQ(status, -1);
        // When nothing matches, the entry must be unchanged as a whole, including the fields a
        // match would fill.
        EXPECT_EQ(memcmp(&entry, &before, sizeof entry), 0);
        return;
    }
    ASSERT_EQ(status, 0);
    const DhcpLeaseRecord &want = c.file[c.found];
    EXPECT_EQ(memcmp(&entry.ip_addr, &want.yiaddr, 4), 0);
    EXPECT_EQ(entry.expires, want.expires);
    EXPECT_EQ(std::string(entry.host_name), c.host_name);
    EXPECT_EQ(memcmp(entry.mac, before.mac, 6), 0);
    EXPECT_EQ(memcmp(entry.reserved, before.reserved, 2), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseLookup, testing::ValuesIn(lookup_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The snapshot holds all 130 records, yet find() considers the first 128 only, so index 127
// answers and index 128 does not. The result is compared by address, which shows that it points
// into the snapshot and is not a copy.
TEST_F(DhcpLeases, SnapshotFindUsesTheSameRule)
{
    auto file = numbered_file(130);
    file[4].expires = 0;
    write_leases(file);
    const LeaseSnapshot leases = LeaseSnapshot::load();
    ASSERT_TRUE(leases.ok());
    EXPECT_EQ(leases.size(), 130);
    EXPECT_EQ(leases.find(file[0].chaddr), &leases[0]);
    EXPECT_EQ(leases.find(file[127].chaddr), &leases[127]);
    EXPECT_EQ(leases.find(file[128].chaddr), nullptr);
    EXPECT_EQ(leases.find(file[4].chaddr), nullptr);
    const unsigned char zero[6] = {};
    EXPECT_EQ(leases.find(zero), nullptr);
}

// ---------------------------------------------------------------- lock

TEST_F(DhcpLeases, RefusedLockReadsNothing)
{
    write_leases(three_);
    DhcpClientEntry list[3];
    memset(list, 0xab, sizeof list);
    int count = 42;
    DhcpClientEntry entry;
    memset(&entry, 0xcd, sizeof entry);
    const DhcpClientEntry before = entry;
    g_refused = 0;
    g_refuse_flock = true;
    OutputCapture out;
    const int list_status = hgw_lan_get_dhcp_client_list(list, 3, &count);
    const int lookup_status = hgw_get_dhcp_info_by_mac(three_[0].chaddr, &entry);
    // Switched off before the first check, so a failing assertion cannot leave later tests with
    // refused locks.
    g_refuse_flock = false;
    EXPECT_EQ(out.text(), "");
    // Two calls and two refusals: each call gives up after one request, unlike a lock held by
    // someone else, which is tried again for up to a second.
    EXPECT_EQ(g_refused, 2);
    EXPECT_EQ(list_status, -1);
    EXPECT_EQ(count, 0);
    const DhcpClientEntry zero[3] = {};
    EXPECT_EQ(memcmp(list, zero, sizeof list), 0);
    EXPECT_EQ(lookup_status, -1);
    EXPECT_EQ(memcmp(&entry, &before, sizeof entry), 0);
}

struct HolderCase {
    const char *name;
    std::vector<DhcpLeaseRecord> before;
    std::vector<DhcpLeaseRecord> written; // by the holder while the reader waits; empty: none
    // The rename gives the path a new file, while a descriptor opened earlier stays with the old
    // one. The waiting reader must then return the old records.
    bool replace;                         // written as a new file renamed over the old one
    bool shared = false;                  // a shared lock through a read-only descriptor
    bool kept = false;                    // held until the reader has given up
};

std::vector<HolderCase> holder_cases()
{
    const auto a = make_lease("02:00:00:00:00:0a", "192.168.1.10", 100, "alpha");
    const auto b = make_lease("02:00:00:00:00:0b", "192.168.1.11", 200, "bravo");
    const auto c = make_lease("02:00:00:00:00:0c", "192.168.1.12", 300, "charlie");
    return {
        {"WaitsForTheHolder", {a, b}, {}, false},
        {"WaitsForASharedHolder", {a, b}, {}, false, true},
        {"ReadsTheFileGrownWhileWaiting", {a}, {a, b, c}, false},
        {"ReadsTheFileShrunkWhileWaiting", {a, b, c}, {c}, false},
        // The file that was opened is read, at its own size.
        {"ReadsTheFileItOpenedWhenReplaced", {a, b, c}, {c}, true},
        // Anyone who can read the file can hold it so (flock -s): after 1 s
        // the read fails as when the lock is refused.
        {"GivesUpOnAHolderThatStays", {a, b}, {}, false, true, true},
    };
}

void PrintTo(const HolderCase &c, std::ostream *os) { *os << c.name; }

class DhcpLeaseLock : public DhcpLeases, public testing::WithParamInterface<HolderCase> {};

// The wait is a series of attempts that never block, so it never shows in
// /proc/locks: the reader proves it waits by not returning while the holder
// keeps its lock.
TEST_P(DhcpLeaseLock, ReaderWaitsAndReadsWhatTheHolderLeft)
{
    const HolderCase &c = GetParam();
    write_leases(c.before);

    // The handshake runs both ways between the processes: the child reports the lock as taken, and
    // the parent decides when it is let go.
    Signal locked, release;
    const Bytes rewrite = bytes_of(c.written);
    Child holder = Child::spawn([&] {
        // The holder opens the file itself because flock() locks belong to an open file
        // description. The reader's separate open therefore conflicts with it.
        const int fd = open(kLeasePath, (c.shared ? O_RDONLY : O_RDWR) | O_CLOEXEC);
        // The exit codes tell which step failed: 1 for taking the lock, 2 for writing and 3 for
        // the rename. The parent expects 0.
        if (fd < 0 || flock(fd, c.shared ? LOCK_SH : LOCK_EX) != 0)
            return 1;
        locked.notify();
        release.wait(60000);
        if (c.replace) {
            const std::string tmp = std::string(kLeasePath) + ".new";
            const int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (out < 0 || write(out, rewrite.data(), rewrite.size()) !=
                               static_cast<ssize_t>(rewrite.size()))
                return 2;
            close(out);
            if (rename(tmp.c_str(), kLeasePath) != 0)
                return 3;
        } else if (!rewrite.empty()) {
            // In place, as the server rewrites it, with the same lock held.
            if (ftruncate(fd, 0) != 0 || pwrite(fd, rewrite.data(), rewrite.size(), 0) !=
                                             static_cast<ssize_t>(rewrite.size()))
                return 2;
        }
        // Reached only after the rewrite is complete, so a reader that gets the lock next cannot
        // see the file empty or half written.
        flock(fd, LOCK_UN);
        return 0;
    });
    ASSERT_TRUE(locked.wait());

    // Atomic because the main thread polls it while the reader runs. The list, count, status and
    // printed text are plain and may be looked at only after join().
    std::atomic<bool> done{false};
    DhcpClientEntry list[4];
    memset(list, 0xab, sizeof list);
    int count = -1, status = 1;
    std::string printed;
    const auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        OutputCapture out;
        status = hgw_lan_get_dhcp_client_list(list, 4, &count);
        printed = out.text();
        done = true;
    });
    // Long enough for the reader to reach the lock, and well below its limit of 1 s, so even the
    // case that gives up must still be waiting here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(done) << "the reader did not wait for the lock";
    if (c.kept) {
        // Allows at least 5 s for a limit of 1 s, so a slow machine does not fail the test. The
        // holder waits for up to 60 s and so still has the lock throughout.
        for (int i = 0; i < 5000 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(done) << "the reader waits for ever";
    }
    // This comes before join(), as a reader that had no limit would otherwise block the test until
    // the holder's own timeout.
    release.notify();
    reader.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_EQ(printed, "");

    if (c.kept) {
        EXPECT_GE(waited, std::chrono::seconds(1)) << "the bound is 1 s";
        EXPECT_EQ(status, -1);
        EXPECT_EQ(count, 0);
        const DhcpClientEntry zero[4] = {};
        EXPECT_EQ(memcmp(list, zero, sizeof list), 0);
        return;
    }
    // After a rewrite in place the new records are expected, for example three where one stood
    // before. After a replacement the old ones are, although the path now names a file with a
    // single record.
    const auto &want = c.written.empty() || c.replace ? c.before : c.written;
    ASSERT_EQ(status, 0);
    // The list has room for four and no case has more than three records, so the count is the
    // file's own and is not cut by the capacity.
    ASSERT_EQ(count, static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); i++) {
        const DhcpClientEntry expected = slot(want[i]);
        EXPECT_EQ(memcmp(&list[i], &expected, sizeof expected), 0) << "slot " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DhcpLeaseLock, testing::ValuesIn(holder_cases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace hgw::test
