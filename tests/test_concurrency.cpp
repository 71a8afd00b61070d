// Concurrency between real processes: a host table writer against readers,
// controllers storing payloads for the same agents, signal storms during
// lock waits. Every loop is bounded in rounds and in time and ends by itself.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "support/fixtures.h"
#include "support/reliability.h"

using namespace hgw::test;

namespace {

constexpr char kTablePath[] = "/var/lannetinfo";

// Holds a lock of the given kind on path in a child until the child is
// ended (or for hold_ms), telling the parent once it holds it.
Child hold_flock(const std::string &path, int hold_ms, Signal &ready)
{
    return Child::spawn([&] {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            return 1;
        ready.notify();
        usleep(static_cast<useconds_t>(hold_ms) * 1000);
        return 0;
    });
}

Child hold_record_lock(const std::string &path, int hold_ms, Signal &ready)
{
    return Child::spawn([&] {
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0)
            return 1;
        ready.notify();
        usleep(static_cast<useconds_t>(hold_ms) * 1000);
        return 0;
    });
}

// Whether another process could take an exclusive flock on path now.
bool flock_free_elsewhere(const std::string &path)
{
    return in_child([&]() -> std::string {
               const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
               if (fd < 0)
                   return "open failed";
               return flock(fd, LOCK_EX | LOCK_NB) == 0 ? "" : "busy";
           }) == "";
}

} // namespace

// A flock wait interrupted every millisecond is taken up again each time and
// ends with the lock held, for the shared and the exclusive code alike.
TEST(SignalStorm, HgwSetLockWaitsThroughInterruptions)
{
    const std::string path = "/var/tmp/storm.lock";
    for (int code : {0, 1}) {
        SCOPED_TRACE("code " + std::to_string(code));
        Signal ready;
        Child holder = hold_flock(path, 200, ready);
        ASSERT_TRUE(ready.wait());
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int result;
        long signals;
        {
            SignalStorm storm(1000);
            result = hgw_set_lock(fd, code);
            signals = SignalStorm::count();
        }
        EXPECT_EQ(result, 0);
        EXPECT_GT(signals, 10) << "the storm must have hit the wait";
        EXPECT_EQ(holder.wait(), 0);
        EXPECT_FALSE(flock_free_elsewhere(path)) << "the lock must be held after the wait";
        EXPECT_EQ(hgw_set_lock(fd, 2), 0);
        EXPECT_TRUE(flock_free_elsewhere(path));
        close(fd);
    }
}

// While the table's writer keeps its lock, a storm makes every lock call of
// the loader fail: it gives up once its 50 ms budget is spent, with no
// table, and does not go on retrying for ever.
TEST(SignalStorm, TableLoaderKeepsItsBudget)
{
    write_host_table({make_host("02:00:00:00:00:01", "192.168.1.2", "a", true)});
    Signal ready;
    Child writer = hold_record_lock(kTablePath, 60000, ready);
    ASSERT_TRUE(ready.wait());

    for (int round = 0; round < 3; round++) {
        LanNetInfoEntry *table = reinterpret_cast<LanNetInfoEntry *>(1);
        int count = -1;
        OutputCapture out;
        const int64_t start = monotonic_ms();
        int result;
        long signals;
        {
            SignalStorm storm(2000);
            result = get_lan_net_info(&table, &count);
            signals = SignalStorm::count();
        }
        const int64_t elapsed = monotonic_ms() - start;
        const std::string text = out.text();
        EXPECT_EQ(result, -3);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_GE(elapsed, 50) << "the budget is 50 ms of failing calls";
        EXPECT_LT(elapsed, 10000) << "the budget must end the retries";
        EXPECT_GE(signals, 2);
        EXPECT_NE(text.find("Lock failed:type = 0\n"), std::string::npos) << text;
    }
}

// One interruption early in a long wait costs one failed call: the next call
// waits on, however long the writer takes, and the table then loads whole.
TEST(SignalStorm, TableLoaderWaitsOnAfterOneInterruption)
{
    std::vector<LanNetInfoEntry> hosts;
    for (int i = 0; i < 5; i++) {
        const std::string mac = "02:00:00:00:00:0" + std::to_string(i);
        hosts.push_back(make_host(mac.c_str(), "192.168.1.9", ("h" + std::to_string(i)).c_str(), i % 2));
    }
    write_host_table(hosts);
    Signal ready;
    Child writer = hold_record_lock(kTablePath, 300, ready);
    ASSERT_TRUE(ready.wait());

    LanNetInfoEntry *table = nullptr;
    int count = -1;
    OutputCapture out;
    int result;
    {
        SignalStorm storm(5000, true);
        result = get_lan_net_info(&table, &count);
    }
    EXPECT_EQ(out.text(), "Lock failed:type = 0\n");
    ASSERT_EQ(result, 0);
    ASSERT_EQ(count, 5);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(memcmp(table, hosts.data(), 5 * sizeof(LanNetInfoEntry)), 0);
    free(table);
    EXPECT_EQ(writer.wait(), 0);
}
