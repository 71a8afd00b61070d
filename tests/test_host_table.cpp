// get_lan_net_info: the LAN host table loaded under a shared record lock,
// against a writer that changes it in place under an exclusive one.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "support/fixtures.h"
#include "support/lock_probe.h"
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

void load(Load &l)
{
    OutputCapture out;
    l.status = get_lan_net_info(&l.table, &l.count);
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

TEST_F(HostTable, MissingFileGivesMinusThreeQuietly)
{
    Load l;
    load(l);
    expect_failed(l, "");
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

// A table too large to be read into one buffer: the read error line, -3.
TEST_F(HostTable, UnreadableTableGivesMinusThreeAndMessage)
{
    hgw::test::write_host_table(hosts({"a"}));
    ASSERT_EQ(truncate(kTable, off_t(3) << 30), 0); // sparse
    Load l;
    load(l);
    expect_failed(l, "(get_lan_net_info)184 read file error!\n");
    EXPECT_TRUE(hgw::test::other_process_can_lock(kTable, LockKind::kRecord, true));
}

// ------------------------------------------------------------ the writer

struct WaitCase {
    const char *name;
    int hold_ms; // after the reader is seen waiting; beyond the 50 ms budget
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
    load(l);
    EXPECT_EQ(l.status, 0);
    ASSERT_NE(l.table, nullptr);
    EXPECT_EQ(l.names(), (std::vector<std::string>{"new1", "new2", "new3"}))
        << "the table was read while the writer held its lock";
    EXPECT_EQ(l.out, "");
    EXPECT_EQ(writer.wait(), 0) << "the reader was never seen waiting";
}

INSTANTIATE_TEST_SUITE_P(Holds, HostTableWriterHoldsLock,
                         testing::Values(WaitCase{"Brief", 0}, WaitCase{"BeyondBudget", 150}),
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
// repeated for 50 ms, then the load gives up with -3 and empty outputs.
TEST_F(HostTable, BudgetRunsOutWhileSignalsKeepInterrupting)
{
    hgw::test::write_host_table(hosts({"a", "b"}));
    Signal ready, done;
    Child writer = spawn_writer(ready, [&done](HostTableWriter &, std::string &) {
        done.wait(30000);
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    Load l;
    {
        SignalCounter alarms(SIGALRM, 5000);
        load(l);
        alarms.stop_timer();
        done.notify();
        EXPECT_EQ(l.status, -3);
        EXPECT_EQ(l.table, nullptr);
        EXPECT_EQ(l.count, 0);
        // One line per failed call, each cut by a signal; more than one, as
        // the budget outlasts the first failure.
        const std::string line = "Lock failed:type = 0\n";
        int lines = 0;
        for (size_t at = 0; at < l.out.size(); at += line.size()) {
            ASSERT_EQ(l.out.compare(at, line.size(), line), 0) << l.out;
            lines++;
        }
        EXPECT_GE(lines, 2) << l.out;
        EXPECT_LE(lines, alarms.count());
    }
    EXPECT_EQ(writer.wait(), 0);
}

} // namespace
