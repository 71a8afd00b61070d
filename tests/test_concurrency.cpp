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
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>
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

constexpr char kStaInfoDir[] = "/var/tmp/map_agent_sta_info";

// A station info text that says how long it is: {"w":W,"n":N,"len":L,"pad":"..."}
// with L characters of padding, so that any mix of two texts shows.
std::string sized_text(int writer, int round, size_t len)
{
    return "{\"w\":" + std::to_string(writer) + ",\"n\":" + std::to_string(round) +
           ",\"len\":" + std::to_string(len) + ",\"pad\":\"" +
           std::string(len, static_cast<char>('a' + (writer + round) % 26)) + "\"}";
}

// "" when content is exactly one whole sized_text and one newline.
std::string check_station_info(const std::string &content)
{
    if (content.empty() || content.back() != '\n')
        return "no final newline";
    const std::string text = content.substr(0, content.size() - 1);
    if (text.find('\n') != std::string::npos)
        return "more than one newline";
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithOpts(text.c_str(), &end, 1);
    if (tree == nullptr)
        return "does not parse as one whole text";
    const cJSON *len = cJSON_GetObjectItemCaseSensitive(tree, "len");
    const cJSON *pad = cJSON_GetObjectItemCaseSensitive(tree, "pad");
    const bool whole = cJSON_IsNumber(len) && cJSON_IsString(pad) &&
                       strlen(pad->valuestring) == static_cast<size_t>(len->valuedouble);
    cJSON_Delete(tree);
    return whole ? "" : "padding does not match its length";
}

// The whole file, read under flock(LOCK_SH) as the controller's readers do;
// false when there is no file.
bool read_locked(const std::string &path, std::string &content, std::string &error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    if (flock(fd, LOCK_SH) != 0)
        error = "flock(LOCK_SH) failed";
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0)
        content.append(buf, static_cast<size_t>(n));
    flock(fd, LOCK_UN);
    close(fd);
    return true;
}

std::string payload_for(const std::string &agent, const std::string &text)
{
    std::string p = "topo";
    p += '\0';
    p += agent;
    p += '\0';
    p += "x";
    p += '\0';
    p += text;
    p += '\0';
    return p;
}

} // namespace

// Controllers receiving vendor data for the same agents at once, texts of
// very different lengths (some longer than one write): each station info
// file, read under a shared flock, always holds one whole text and its
// newline, never the tail of a longer one or nothing.
TEST(Controllers, StationInfoFilesStayWhole)
{
    mkdir(kStaInfoDir, 0755);
    const std::vector<std::string> agents = {"agent0", "agent1", "agent2"};
    const std::vector<size_t> lengths = {0, 9, 300, 1500, 4090, 4097, 7000, 20};
    // Every file exists with a whole text before the readers start: a file
    // that a writer has just created is empty until it gets the lock.
    for (const std::string &agent : agents)
        ASSERT_EQ(map_process_topo_response_vendor_data(payload_for(agent, sized_text(9, 0, 5)).c_str()), 0);

    constexpr int kWriters = 4, kReaders = 3, kRounds = 2000;
    constexpr int64_t kMaxMs = 3000;
    const std::string done = "/var/tmp/controllers.done";
    unlink(done.c_str());
    const int64_t deadline = monotonic_ms() + kMaxMs;

    std::vector<Worker> readers;
    for (int r = 0; r < kReaders; r++) {
        readers.emplace_back([&]() -> std::string {
            long reads = 0;
            for (int i = 0; monotonic_ms() < deadline + 1000; i++) {
                const bool last = access(done.c_str(), F_OK) == 0;
                for (const std::string &agent : agents) {
                    const std::string path = std::string(kStaInfoDir) + "/" + agent + ".info";
                    std::string content, error;
                    if (!read_locked(path, content, error))
                        return path + " missing";
                    if (error.empty())
                        error = check_station_info(content);
                    if (!error.empty())
                        return path + ": " + error + " after " + std::to_string(reads) +
                               " reads: '" + content.substr(0, 120) + "'";
                    reads++;
                }
                if (last)
                    break;
            }
            return "reads " + std::to_string(reads);
        });
    }
    std::vector<Worker> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.emplace_back([&, w]() -> std::string {
            int n = 0;
            for (; n < kRounds && monotonic_ms() < deadline; n++) {
                const std::string &agent = agents[static_cast<size_t>(w + n) % agents.size()];
                const std::string text =
                    sized_text(w, n, lengths[static_cast<size_t>(w * 3 + n) % lengths.size()]);
                if (w % 2 == 0) {
                    map_process_topo_response_vendor_data(payload_for(agent, text).c_str());
                } else {
                    const std::string path = std::string(kStaInfoDir) + "/" + agent + ".info";
                    if (map_write_sta_info_to_file(path.c_str(), text.c_str()) != 0)
                        return "map_write_sta_info_to_file failed in round " + std::to_string(n);
                }
            }
            return n >= 20 ? "" : "only " + std::to_string(n) + " rounds";
        });
    }
    for (Worker &w : writers)
        EXPECT_EQ(w.result(), "");
    write_file(done, "");
    for (Worker &r : readers) {
        const std::string result = r.result();
        ASSERT_EQ(result.rfind("reads ", 0), 0u) << result;
        EXPECT_GE(std::stol(result.substr(6)), 30) << "the readers must have overlapped the writers";
    }
    for (const std::string &agent : agents)
        EXPECT_EQ(check_station_info(read_file(std::string(kStaInfoDir) + "/" + agent + ".info")), "");
}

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
