// SPDX-License-Identifier: MIT
// get_lan_net_info: the LAN host table loaded under a shared record lock,
// against a writer that changes it in place under an exclusive one.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "support/fixtures.h"
#include "hgwlan_internal.h"
#include "support/lock_probe.h"
#include "support/reliability.h"
#include "support/signal_counter.h"

namespace {

using hgw::sim::HostTableWriter;
using hgw::test::Child;
using hgw::test::LockKind;
using hgw::test::make_host;
using hgw::test::OutputCapture;
using hgw::test::Signal;
using hgw::test::SignalCounter;

constexpr char kTable[] = "/var/lannetinfo";
constexpr size_t kRecord = sizeof(LanNetInfoEntry);

// What one call gave back, with everything it printed.
struct Load {
    LanNetInfoEntry *table = reinterpret_cast<LanNetInfoEntry *>(0x1);
    int count = -7;
    int status = 99;
    std::string out;
    Load() = default;
    Load(const Load &) = delete;
    ~Load()
    {
        if (table != reinterpret_cast<LanNetInfoEntry *>(0x1))
            free(table);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> v;
        for (int i = 0; i < count; i++)
            v.emplace_back(table[i].host_name, strnlen(table[i].host_name, sizeof table[i].host_name));
        return v;
    }
};

// The exported call, or the loader with the classic record lock that a
// kernel without OFD locks leaves it.
void load(Load &l, hgw::LockKind kind = hgw::LockKind::kOfd)
{
    OutputCapture out;
    l.status = kind == hgw::LockKind::kOfd ? get_lan_net_info(&l.table, &l.count)
                                           : hgw::load_host_table(&l.table, &l.count, kind);
    l.out = out.text();
}

std::vector<LanNetInfoEntry> hosts(const std::vector<std::string> &names)
{
    std::vector<LanNetInfoEntry> v;
    for (size_t i = 0; i < names.size(); i++) {
        char mac[24], ip[24];
        snprintf(mac, sizeof mac, "02:00:00:00:00:%02x", static_cast<unsigned>(i + 1) & 0xff);
        snprintf(ip, sizeof ip, "192.168.1.%u", static_cast<unsigned>(10 + i) & 0xff);
        v.push_back(make_host(mac, ip, names[i].c_str(), i % 2 == 0, unsigned(i + 1)));
    }
    return v;
}

std::string table_bytes(const std::vector<LanNetInfoEntry> &records, size_t extra = 0)
{
    std::string bytes(reinterpret_cast<const char *>(records.data()), records.size() * kRecord);
    for (size_t i = 0; i < extra; i++)
        bytes += static_cast<char>(0xa0 + i % 16);
    return bytes;
}

// A writer in a forked child: takes the table's write lock, tells the
// parent, and then runs rest with the lock held; the child ends with rest's
// result (3: no lock).
template <typename Rest>
Child spawn_writer(Signal &ready, Rest rest)
{
    return Child::spawn([&ready, rest] {
        HostTableWriter w;
        std::string error;
        if (!w.lock(error))
            return 3;
        ready.notify();
        return rest(w, error);
    });
}

// A load that failed: -3, no table, no records, and what it printed.
void expect_failed(const Load &l, const std::string &out)
{
    EXPECT_EQ(l.status, -3);
    EXPECT_EQ(l.table, nullptr);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.out, out);
}

class HostTable : public testing::Test {
protected:
    void TearDown() override { hgw::test::remove_file(kTable); }
};

// --------------------------------------------------------- record counts

struct SizeCase {
    size_t records;
    size_t extra; // bytes after the last whole record
    int count;
};

// Cases print as their names (and never as raw bytes).
void PrintTo(const SizeCase &c, std::ostream *os)
{
    *os << c.records << " records and " << c.extra << " bytes";
}

class HostTableSizes : public HostTable, public testing::WithParamInterface<SizeCase> {};

// Only whole records count; the buffer holds every byte of the file.
TEST_P(HostTableSizes, WholeRecordsOnly)
{
    const SizeCase &c = GetParam();
    std::vector<std::string> names;
    for (size_t i = 0; i < c.records; i++)
        names.push_back("host" + std::to_string(i));
    const std::string bytes = table_bytes(hosts(names), c.extra);
    hgw::test::write_file(kTable, bytes);

    Load l;
    load(l);
    EXPECT_EQ(l.status, 0);
    ASSERT_NE(l.table, nullptr) << "a readable table gives a buffer, also with no whole record";
    EXPECT_EQ(l.count, c.count);
    EXPECT_GE(malloc_usable_size(l.table), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(l.table), bytes.size()), bytes);
    if (c.count > 0) {
        EXPECT_STREQ(l.table[c.count - 1].host_name, names[c.count - 1].c_str());
    }
    EXPECT_EQ(l.out, "");
}

INSTANTIATE_TEST_SUITE_P(Files, HostTableSizes,
                         testing::Values(SizeCase{3, 0, 3},    // 2496 bytes
                                         SizeCase{2, 100, 2},  // 1764 bytes
                                         SizeCase{0, 831, 0},  // 831 bytes
                                         SizeCase{0, 0, 0},    // 0 bytes
                                         SizeCase{1, 0, 1},
                                         SizeCase{1, 831, 1},
                                         SizeCase{64, 0, 64}),
                         [](const auto &info) {
                             return std::to_string(info.param.records * kRecord + info.param.extra) +
                                    "Bytes";
                         });

// ------------------------------------------------------------- arguments

// Nothing that can be read without blocking: -3 quietly, as for a missing
// file. A FIFO with no writer would hang an open that waits for one; each
// case runs in a child that an alarm ends.
TEST_F(HostTable, NoRegularFileGivesMinusThreeQuietly)
{
    struct Case {
        const char *what;
        int (*make)();
    } cases[] = {
        {"missing", [] { return 0; }},
        {"a FIFO", [] { return mkfifo(kTable, 0644); }},
        {"a socket", [] {
             const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un addr = {};
             addr.sun_family = AF_UNIX;
             strcpy(addr.sun_path, kTable);
             return bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hgw::test::remove_file(kTable);
        ASSERT_EQ(c.make(), 0) << strerror(errno);
        EXPECT_EQ(hgw::test::in_child([]() -> std::string {
                      alarm(10);
                      Load l;
                      load(l);
                      if (l.status != -3 || l.table != nullptr || l.count != 0 || !l.out.empty())
                          return "status " + std::to_string(l.status) + ", count " +
                                 std::to_string(l.count) + ", printed '" + l.out + "'";
                      return "";
                  }),
                  "");
    }
}

TEST_F(HostTable, NullArgumentsWriteNothing)
{
    hgw::test::write_host_table(hosts({"a", "b"}));
    int count = 42;
    LanNetInfoEntry *const sentinel = reinterpret_cast<LanNetInfoEntry *>(0x10);
    LanNetInfoEntry *table = sentinel;
    OutputCapture out;
    EXPECT_EQ(get_lan_net_info(nullptr, &count), -1);
    EXPECT_EQ(get_lan_net_info(&table, nullptr), -1);
    EXPECT_EQ(get_lan_net_info(nullptr, nullptr), -1);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(count, 42);
    EXPECT_EQ(table, sentinel);
}

// Nothing is cached: each call reads the table as it is now.
TEST_F(HostTable, EveryCallReadsTheFileAgain)
{
    hgw::test::write_host_table(hosts({"first"}));
    {
        Load l;
        load(l);
        ASSERT_EQ(l.status, 0);
        EXPECT_EQ(l.names(), std::vector<std::string>{"first"});
    }
    std::string error;
    HostTableWriter writer;
    ASSERT_TRUE(writer.lock(error)) << error;
    ASSERT_TRUE(writer.write(hosts({"x", "y", "z"}), error)) << error;
    writer.unlock();
    Load l;
    load(l);
    ASSERT_EQ(l.status, 0);
    EXPECT_EQ(l.names(), (std::vector<std::string>{"x", "y", "z"}));
}

// A table that opens but cannot be read: not an empty LAN but -3, with the
// read's line when a read was made and the loader's line.
TEST_F(HostTable, UnreadableTableGivesMinusThreeAndMessage)
{
    const std::string read_line = "(read_data_from_file:113),Read file data failed!\n";
    const std::string load_line = "(get_lan_net_info)184 read file error!\n";
    enum class Make { kTooLarge, kDirectory, kReadFails };
    struct Case {
        const char *what;
        Make make;
        std::string out;
    } cases[] = {
        {"too large for one buffer", Make::kTooLarge, load_line},
        {"a directory", Make::kDirectory, read_line + load_line},
        {"a read that fails outright", Make::kReadFails, read_line + load_line},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<hgw::test::MountGuard> unreadable;
        hgw::test::write_host_table(hosts({"a"}));
        switch (c.make) {
        case Make::kTooLarge:
            ASSERT_EQ(truncate(kTable, off_t(3) << 30), 0); // sparse
            break;
        case Make::kDirectory:
            hgw::test::remove_file(kTable);
            ASSERT_EQ(mkdir(kTable, 0755), 0);
            break;
        case Make::kReadFails:
            unreadable.emplace(hgw::test::MountGuard::unreadable_file(kTable));
            ASSERT_TRUE(unreadable->ok()) << strerror(errno);
            break;
        }
        Load l;
        load(l);
        expect_failed(l, c.out);
        if (c.make == Make::kTooLarge) { // the probe needs a file it may write
            EXPECT_TRUE(hgw::test::other_process_can_lock(kTable, LockKind::kRecord, true))
                << "the lock was not released";
        }
        unreadable.reset();
        rmdir(kTable);
    }
}

// The caller holds a classic record lock on the table itself (it is the
// writer, mid-change). A write lock would hold the call's own OFD lock off
// for ever: -3 at once, nothing printed. A read lock does not conflict. With
// classic locks the process never waits for itself and the table is read.
// Either way the call's close drops the caller's lock (POSIX). Each case
// runs in a child that an alarm ends.
TEST_F(HostTable, OwnRecordLockOfTheCaller)
{
    struct Case {
        const char *what;
        short own_type;
        hgw::LockKind kind;
        int status;
    } cases[] = {
        {"write lock, OFD", F_WRLCK, hgw::LockKind::kOfd, -3},
        {"read lock, OFD", F_RDLCK, hgw::LockKind::kOfd, 0},
        {"write lock on one byte, OFD", F_WRLCK, hgw::LockKind::kOfd, -3},
        {"write lock, classic", F_WRLCK, hgw::LockKind::kRecord, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hgw::test::write_host_table(hosts({"a", "b"}));
        const bool one_byte = strstr(c.what, "one byte") != nullptr;
        EXPECT_EQ(hgw::test::in_child([&]() -> std::string {
                      alarm(10);
                      const int fd = open(kTable, O_RDWR | O_CLOEXEC);
                      struct flock own = {};
                      own.l_type = c.own_type;
                      own.l_whence = SEEK_SET;
                      own.l_start = one_byte ? 900 : 0;
                      own.l_len = one_byte ? 1 : 0;
                      if (fd < 0 || fcntl(fd, F_SETLK, &own) != 0)
                          return "cannot lock";
                      Load l;
                      load(l, c.kind);
                      const int want_count = c.status == 0 ? 2 : 0;
                      if (l.status != c.status || l.count != want_count || !l.out.empty())
                          return "status " + std::to_string(l.status) + ", count " +
                                 std::to_string(l.count) + ", printed '" + l.out + "'";
                      return "";
                  }),
                  "");
    }
}

// ------------------------------------------------------------ the writer

struct WaitCase {
    const char *name;
    int hold_ms; // after the reader is seen waiting; beyond the 50 ms budget
    hgw::LockKind kind = hgw::LockKind::kOfd;
};

void PrintTo(const WaitCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostTableWriterHoldsLock : public HostTable, public testing::WithParamInterface<WaitCase> {};

// The reader waits for the writer's lock, however long, and then reads what
// the writer wrote while it held it.
TEST_P(HostTableWriterHoldsLock, ReaderWaitsAndSeesTheNewTable)
{
    hgw::test::write_host_table(hosts({"old1", "old2"}));
    Signal ready;
    const int hold_ms = GetParam().hold_ms;
    Child writer = spawn_writer(ready, [hold_ms](HostTableWriter &w, std::string &error) {
        const bool waited = hgw::test::wait_for_blocked_lock(kTable, LockKind::kRecord);
        usleep(static_cast<useconds_t>(hold_ms) * 1000);
        if (!w.write(hosts({"new1", "new2", "new3"}), error))
            return 4;
        w.unlock();
        return waited ? 0 : 1;
    });
    ASSERT_TRUE(ready.wait());
    Load l;
    load(l, GetParam().kind);
    EXPECT_EQ(l.status, 0);
    ASSERT_NE(l.table, nullptr);
    EXPECT_EQ(l.names(), (std::vector<std::string>{"new1", "new2", "new3"}))
        << "the table was read while the writer held its lock";
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(writer.wait(), 0) << "the reader was never seen waiting";
}

INSTANTIATE_TEST_SUITE_P(Holds, HostTableWriterHoldsLock,
                         testing::Values(WaitCase{"Brief", 0}, WaitCase{"BeyondBudget", 150},
                                         WaitCase{"ClassicBrief", 0, hgw::LockKind::kRecord},
                                         WaitCase{"ClassicBeyondBudget", 150,
                                                  hgw::LockKind::kRecord}),
                         [](const auto &info) { return info.param.name; });

struct HolderCase {
    const char *name;
    LockKind kind;
    bool exclusive;
};

void PrintTo(const HolderCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostTableOtherHolders : public HostTable, public testing::WithParamInterface<HolderCase> {};

// Readers share the lock, and a flock() lock is of the other kind: neither
// holds the loader off. The holder keeps its lock until the load is over,
// and reports when it had to give up waiting for that.
TEST_P(HostTableOtherHolders, DoNotHoldTheReaderOff)
{
    hgw::test::write_host_table(hosts({"a", "b"}));
    Signal ready, done;
    const HolderCase c = GetParam();
    Child holder = Child::spawn([&] {
        const int fd = open(kTable, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return 3;
        if (c.kind == LockKind::kFlock) {
            if (flock(fd, c.exclusive ? LOCK_EX : LOCK_SH) != 0)
                return 3;
        } else if (flock_set(fd, c.exclusive ? F_WRLCK : F_RDLCK) != 0) {
            return 3;
        }
        ready.notify();
        return done.wait(10000) ? 0 : 1;
    });
    ASSERT_TRUE(ready.wait());
    Load l;
    load(l);
    done.notify();
    EXPECT_EQ(holder.wait(), 0) << "the load waited for the holder";
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(l.out, "");
}

INSTANTIATE_TEST_SUITE_P(Holders, HostTableOtherHolders,
                         testing::Values(HolderCase{"RecordReadLock", LockKind::kRecord, false},
                                         HolderCase{"FlockExclusive", LockKind::kFlock, true}),
                         [](const auto &info) { return info.param.name; });

// -------------------------------------------------------- the lock budget

// One lock call cut by a signal, the next one granted: the normal result,
// and the one line flock_set prints for the failure. The signal comes 20 ms
// into the call, well inside the budget; should it come before the wait has
// begun (a loaded machine), no call failed and the case is run again.
TEST_F(HostTable, OneFailedLockCallIsRetried)
{
    HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    {
        // Under an emulator the loader's code is translated on its first run:
        // have that done before the timed part.
        hgw::test::write_host_table(hosts({"warm"}));
        Load warm;
        load(warm);
        ASSERT_EQ(warm.status, 0);
    }
    for (int attempt = 0; attempt < 5; attempt++) {
        hgw::test::write_host_table(hosts({"old"}));
        SignalCounter alarm(SIGALRM);
        Signal ready;
        Child writer = spawn_writer(ready, [&alarm](HostTableWriter &w, std::string &error) {
            // Once the signal has come, that wait is over: let the next one
            // be granted.
            if (!alarm.wait_for(1) || !hgw::test::wait_for_blocked_lock(kTable, LockKind::kRecord))
                return 2;
            if (!w.write(hosts({"new"}), error))
                return 4;
            return 0;
        });
        ASSERT_TRUE(ready.wait());
        Load l;
        alarm.arm_once(20000);
        load(l);
        EXPECT_EQ(writer.wait(), 0);
        EXPECT_EQ(alarm.count(), 1);
        if (l.status == 0 && l.out.empty())
            continue; // the signal missed the wait
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.names(), std::vector<std::string>{"new"});
        EXPECT_EQ(l.out, "Lock failed:type = 0\n");
        return;
    }
    FAIL() << "the signal never came during the wait";
}

// A timer keeps cutting the wait for the writer's lock: the failed calls are
// repeated for 50 ms, a pause of 1 ms apart, then the load gives up with -3
// and empty outputs. Each failed call prints its line, so a storm faster
// than the pause still prints only some 50 of them, not thousands.
struct StormCase {
    const char *name;
    long interval_us;
    hgw::LockKind kind;
};

void PrintTo(const StormCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostTableStorm : public HostTable, public testing::WithParamInterface<StormCase> {};

TEST_P(HostTableStorm, BudgetRunsOutWhileSignalsKeepInterrupting)
{
    if (GetParam().kind == hgw::LockKind::kOfd)
        HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    hgw::test::write_host_table(hosts({"a", "b"}));
    Signal ready, done;
    Child writer = spawn_writer(ready, [&done](HostTableWriter &, std::string &) {
        done.wait(30000);
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    Load l;
    {
        SignalCounter alarms(SIGALRM, GetParam().interval_us);
        load(l, GetParam().kind);
        alarms.stop_timer();
        done.notify();
        EXPECT_EQ(l.status, -3);
        EXPECT_EQ(l.table, nullptr);
        EXPECT_EQ(l.count, 0);
        const std::string line = "Lock failed:type = 0\n";
        int lines = 0;
        for (size_t at = 0; at < l.out.size(); at += line.size()) {
            ASSERT_EQ(l.out.compare(at, line.size(), line), 0) << l.out;
            lines++;
        }
        EXPECT_GE(lines, 2) << l.out;
        EXPECT_LE(lines, alarms.count());
        // 50 ms of 1 ms pauses, and the failure that ends the budget.
        EXPECT_LE(lines, 52) << "failed lock calls were not paused";
    }
    EXPECT_EQ(writer.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Storms, HostTableStorm,
    testing::Values(StormCase{"Every5ms", 5000, hgw::LockKind::kOfd},
                    StormCase{"Every100us", 100, hgw::LockKind::kOfd},
                    StormCase{"ClassicEvery100us", 100, hgw::LockKind::kRecord}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
