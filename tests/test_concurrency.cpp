// SPDX-License-Identifier: MIT
// Concurrency between real processes: a host table writer against readers,
// controllers storing payloads for the same agents, signal storms during
// lock waits. Every loop is bounded in rounds and in time and ends by itself.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "hgwlan.h"
#include "lan/lease_record.h"
#include "lease_server.h"
#include "support/fixtures.h"
#include "support/lock_probe.h"
#include "support/reliability.h"
#include "support/signal_counter.h"
#include "vendor_payload.h"

using namespace hgw::test;
using hgw::sim::kStaInfoDir;
using hgw::sim::sta_info_path;

namespace {

constexpr char kTablePath[] = "/var/lannetinfo";

// Opens path and waits for the whole file's classic write lock, which the
// process keeps (its descriptor stays open) until it exits.
bool take_write_lock(const char *path)
{
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fd >= 0 && fcntl(fd, F_SETLKW, &lock) == 0;
}

// Holds an exclusive record lock on path in a child until the child is
// ended (or for hold_ms), telling the parent once it holds it.
Child hold_record_lock(const std::string &path, int hold_ms, Signal &ready)
{
    return Child::spawn([&] {
        if (!take_write_lock(path.c_str()))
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
    return hgw::sim::vendor_payload("topo", agent, "x", text);
}

// ---- host table records that check themselves -------------------------

constexpr int kTableHosts = 40;

uint32_t fnv(uint32_t h, const void *data, size_t n)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 16777619u;
    return h;
}

// Over the fields as a device record carries them.
uint32_t record_checksum(const unsigned char *mac, uint32_t ip, uint32_t port, const char *ifname,
                         uint32_t conn_time, uint32_t tx, uint32_t rx, const char *text4)
{
    uint32_t h = 2166136261u;
    h = fnv(h, mac, 6);
    h = fnv(h, &ip, 4);
    h = fnv(h, &port, 4);
    h = fnv(h, ifname, strlen(ifname));
    h = fnv(h, &conn_time, 4);
    h = fnv(h, &tx, 4);
    h = fnv(h, &rx, 4);
    return fnv(h, text4, strlen(text4));
}

// Host i of generation g: every field that the views pass on says g, and
// the host name carries a checksum over them ("h<i>-<g>-<checksum>").
LanNetInfoEntry generation_host(int i, uint32_t g)
{
    LanNetInfoEntry h = {};
    const unsigned char mac[6] = {0x02, static_cast<unsigned char>(i),
                                  static_cast<unsigned char>(g >> 24), static_cast<unsigned char>(g >> 16),
                                  static_cast<unsigned char>(g >> 8), static_cast<unsigned char>(g)};
    memcpy(h.mac, mac, 6);
    h.ip_addr = htonl(0x0a000000u | (static_cast<uint32_t>(i) << 16) | (g & 0xffffu));
    h.medium = i % 3 == 0 ? 0 : 1;
    h.port = static_cast<uint8_t>(g);
    snprintf(h.ifname, sizeof h.ifname, "if%d.%u", i, g);
    h.conn_time = g;
    h.tx_rate = g ^ 0x5555u;
    h.rx_rate = g * 7u + static_cast<uint32_t>(i);
    snprintf(h.aux_text4, sizeof h.aux_text4, "g%u", g);
    const uint32_t sum = record_checksum(h.mac, h.ip_addr, h.port, h.ifname, h.conn_time,
                                         h.tx_rate, h.rx_rate, h.aux_text4);
    snprintf(h.host_name, sizeof h.host_name, "h%d-%u-%08x", i, g, sum);
    return h;
}

// "" when device record i is whole; its generation in g.
std::string check_device(const LanDevInfo &d, int i, uint32_t &g)
{
    int index = -1;
    unsigned gen = 0, sum = 0;
    if (sscanf(d.dev_name, "h%d-%u-%x", &index, &gen, &sum) != 3)
        return "name '" + std::string(d.dev_name) + "'";
    if (index != i)
        return "record " + std::to_string(i) + " named for " + std::to_string(index);
    if (record_checksum(d.mac, d.ip_addr, d.port, d.conn_ifname, d.conn_time, d.cur_tx_rate,
                        d.cur_rx_rate, d.aux_text4) != sum)
        return "torn record " + std::to_string(i) + " (" + d.dev_name + ")";
    g = gen;
    return "";
}

// The L2 record has no name: its MAC, port and interface must agree.
std::string check_l2(const L2Entry &e, int i, uint32_t &g)
{
    int index = -1;
    unsigned gen = 0;
    if (sscanf(e.ifname, "if%d.%u", &index, &gen) != 2 || index != i)
        return "L2 record " + std::to_string(i) + " ifname '" + e.ifname + "'";
    const uint32_t mac_gen = (static_cast<uint32_t>(e.mac[2]) << 24) | (e.mac[3] << 16) |
                             (e.mac[4] << 8) | e.mac[5];
    if (mac_gen != gen || e.port != (gen & 0xffu) || e.mac[1] != i)
        return "torn L2 record " + std::to_string(i) + " (" + e.ifname + ")";
    g = gen;
    return "";
}

// Rewrites the table in place under F_WRLCK, each record in two pieces
// (names and interfaces in the first, times and rates in the second), so
// that a reader without the shared lock would see torn records.
bool rewrite_in_pieces(int fd, uint32_t g)
{
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    while (fcntl(fd, F_SETLKW, &lock) != 0) {
        if (errno != EINTR)
            return false;
    }
    bool ok = true;
    constexpr size_t kHalf = sizeof(LanNetInfoEntry) / 2;
    for (int i = 0; i < kTableHosts && ok; i++) {
        const LanNetInfoEntry h = generation_host(i, g);
        const off_t at = static_cast<off_t>(i) * static_cast<off_t>(sizeof h);
        const auto *bytes = reinterpret_cast<const char *>(&h);
        ok = pwrite(fd, bytes, kHalf, at) == static_cast<ssize_t>(kHalf);
        sched_yield();
        ok = ok && pwrite(fd, bytes + kHalf, sizeof h - kHalf, at + static_cast<off_t>(kHalf)) ==
                       static_cast<ssize_t>(sizeof h - kHalf);
    }
    lock.l_type = F_UNLCK;
    fcntl(fd, F_SETLK, &lock);
    return ok;
}

} // namespace

// A writer rewrites the host table in place under its exclusive record lock,
// as fast as it can, while readers loop over the device list and the L2
// list: every call sees one whole generation of the table, never a torn
// record, a mix of two generations or a failure. The readers go on until
// the writer has made its rewrites and each reader has seen the table
// change, however the CPUs are shared between them.
TEST(HostTable, ReadersNeverSeeATornTable)
{
    std::vector<LanNetInfoEntry> first;
    for (int i = 0; i < kTableHosts; i++)
        first.push_back(generation_host(i, 1));
    write_host_table(first);
    write_file("/var/run/udhcpd.pid", "0\n"); // no DHCP server: no lease lookups

    constexpr int kReaders = 3, kReaderRounds = 4000, kWriterRounds = 20000, kRewrites = 20;
    constexpr int kMinCalls = 10;         // by each reader
    constexpr uint32_t kGenerations = 3; // seen by each reader
    // Where a call is slow (valgrind), the readers make fewer calls than
    // kReaderRounds, but never less than the work above.
    const int64_t start = monotonic_ms(), soft_end = start + 2500, bound = start + kProgressBoundMs;
    SharedCounts rewrites;
    const std::string done = "/var/tmp/readers.done";
    unlink(done.c_str());
    Worker writer([&]() -> std::string {
        const int fd = open(kTablePath, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return "cannot open the table";
        uint32_t g = 2;
        for (; g < kWriterRounds && monotonic_ms() < bound && access(done.c_str(), F_OK) != 0; g++) {
            if (!rewrite_in_pieces(fd, g))
                return "write failed";
            rewrites[0] = g - 1;
            usleep(200);
        }
        close(fd);
        return rewrites[0] >= kRewrites ? "" : "only " + std::to_string(rewrites[0]) + " rewrites";
    });
    std::vector<Worker> readers;
    for (int r = 0; r < kReaders; r++) {
        readers.emplace_back([&, r]() -> std::string {
            std::vector<LanDevInfo> devices(64);
            std::vector<L2Entry> l2(64);
            uint32_t first_gen = 0, last_gen = 0;
            int calls = 0;
            for (int n = 0; monotonic_ms() < bound; n++, calls++) {
                const bool rounds_made = n >= kReaderRounds || monotonic_ms() >= soft_end;
                if (rounds_made && n >= kMinCalls && rewrites[0] >= kRewrites && first_gen != 0 &&
                    last_gen - first_gen + 1 >= kGenerations)
                    break;
                // Then it only waits for the writer: gently, leaving it the CPU.
                if (rounds_made)
                    usleep(1000);
                int count = -1;
                uint32_t seen = 0;
                const bool use_l2 = (n + r) % 2 == 1;
                const int status = use_l2 ? hgw_ethernet_get_l2_list(l2.data(), 64, &count, 0)
                                          : hgw_lan_get_lan_dev_info(devices.data(), 64, &count);
                if (status != 0 || count != kTableHosts)
                    return "call " + std::to_string(n) + ": status " + std::to_string(status) +
                           ", count " + std::to_string(count);
                for (int i = 0; i < count; i++) {
                    uint32_t g = 0;
                    const std::string bad = use_l2 ? check_l2(l2[static_cast<size_t>(i)], i, g)
                                                   : check_device(devices[static_cast<size_t>(i)], i, g);
                    if (!bad.empty())
                        return "call " + std::to_string(n) + ": " + bad;
                    if (i == 0)
                        seen = g;
                    else if (g != seen)
                        return "call " + std::to_string(n) + ": generations " + std::to_string(seen) +
                               " and " + std::to_string(g) + " in one table";
                }
                if (first_gen == 0)
                    first_gen = seen;
                last_gen = seen;
            }
            return "calls " + std::to_string(calls) + " generations " +
                   std::to_string(last_gen - first_gen + 1);
        });
    }
    std::vector<std::string> results;
    for (Worker &r : readers)
        results.push_back(r.result());
    write_file(done, "");
    EXPECT_EQ(writer.result(), "");
    long calls = 0, generations = 0;
    for (const std::string &result : results) {
        long c = 0, g = 0;
        ASSERT_EQ(sscanf(result.c_str(), "calls %ld generations %ld", &c, &g), 2) << result;
        calls += c;
        generations = std::max(generations, g);
    }
    EXPECT_GE(calls, 30) << "the readers must have run while the writer wrote";
    EXPECT_GE(generations, 3) << "the readers must have seen the table change";
    printf("figures: %d readers, %ld list calls, %ld table generations seen by one reader, %lld ms\n",
           kReaders, calls, generations, static_cast<long long>(monotonic_ms() - start));
}

// "" when table entry i is whole; its generation in g.
std::string check_entry(const LanNetInfoEntry &e, int i, uint32_t &g)
{
    int index = -1;
    unsigned gen = 0, sum = 0;
    if (sscanf(e.host_name, "h%d-%u-%x", &index, &gen, &sum) != 3 || index != i)
        return "entry " + std::to_string(i) + " name '" + std::string(e.host_name, 0, 64) + "'";
    if (record_checksum(e.mac, e.ip_addr, e.port, e.ifname, e.conn_time, e.tx_rate, e.rx_rate,
                        e.aux_text4) != sum)
        return "torn entry " + std::to_string(i);
    g = gen;
    return "";
}

struct ThreadRace {
    int readers;
    const char *name;
};

void PrintTo(const ThreadRace &c, std::ostream *os)
{
    *os << c.name;
}

class HostTableThreads : public testing::TestWithParam<ThreadRace> {};

// Threads of one process load the table at once while a writer process
// rewrites it in place under its exclusive record lock. With locks that
// belong to the process, one thread's unlock (or close) drops the others'
// shared lock, and the writer changes the table under a reader; each
// thread's lock must be its own. The run lasts at least kRunMs, and on
// until the writer has made its rewrites and each thread has seen them.
TEST_P(HostTableThreads, NeverSeeATornTable)
{
    if (under_valgrind())
        GTEST_SKIP() << "valgrind runs one thread at a time: the threads never race";
    std::vector<LanNetInfoEntry> first;
    for (int i = 0; i < kTableHosts; i++)
        first.push_back(generation_host(i, 1));
    write_host_table(first);

    constexpr int kRunMs = 1500, kRewrites = 20, kMinLoads = 10;
    constexpr uint32_t kGenerations = 3; // seen by each thread
    const int64_t start = monotonic_ms(), bound = start + kProgressBoundMs;
    SharedCounts rewrites, readers_done;
    Worker writer([&]() -> std::string {
        const int fd = open(kTablePath, O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return "cannot open the table";
        for (uint32_t g = 2; readers_done[0] == 0 && monotonic_ms() < bound; g++) {
            if (!rewrite_in_pieces(fd, g))
                return "write failed";
            rewrites[0] = g - 1;
            // After the run's first kRunMs, a pause between rewrites lets
            // every thread have the lock now and then: a writer that takes
            // it back at once can keep a thread out for good.
            if (monotonic_ms() - start >= kRunMs)
                usleep(1000);
        }
        close(fd);
        return rewrites[0] >= kRewrites ? "" : "only " + std::to_string(rewrites[0]) + " rewrites";
    });

    struct Seen {
        long calls = 0, torn = 0, failed = 0;
        uint32_t first_gen = 0, last_gen = 0;
        std::string example;
    };
    std::vector<Seen> seen(static_cast<size_t>(GetParam().readers));
    std::vector<std::thread> threads;
    for (Seen &mine : seen) {
        threads.emplace_back([&mine, &rewrites, start, bound] {
            while (monotonic_ms() < bound) {
                // A torn or failed load decides the case; otherwise the work.
                const bool enough =
                    mine.torn + mine.failed > 0 ||
                    (rewrites[0] >= kRewrites && mine.calls >= kMinLoads && mine.first_gen != 0 &&
                     mine.last_gen - mine.first_gen + 1 >= kGenerations);
                const bool run_over = monotonic_ms() - start >= kRunMs;
                if (enough && run_over)
                    break;
                // Then it only waits for the writer: gently, leaving it the CPU.
                if (run_over)
                    usleep(1000);
                LanNetInfoEntry *table = nullptr;
                int count = 0;
                mine.calls++;
                if (get_lan_net_info(&table, &count) != 0 || count != kTableHosts) {
                    mine.failed++;
                    free(table);
                    continue;
                }
                uint32_t g0 = 0;
                std::string bad;
                for (int i = 0; i < count && bad.empty(); i++) {
                    uint32_t g = 0;
                    bad = check_entry(table[i], i, g);
                    if (bad.empty() && i == 0)
                        g0 = g;
                    else if (bad.empty() && g != g0)
                        bad = "generations " + std::to_string(g0) + " and " + std::to_string(g);
                }
                free(table);
                if (!bad.empty()) {
                    if (mine.torn++ == 0)
                        mine.example = bad;
                    continue;
                }
                if (mine.first_gen == 0)
                    mine.first_gen = g0;
                mine.last_gen = g0;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    readers_done[0] = 1;
    EXPECT_EQ(writer.result(), "");
    long calls = 0, torn = 0, failed = 0;
    uint32_t generations = 0;
    std::string example;
    for (const Seen &mine : seen) {
        // What a thread's stop asks of it: a slow emulator's threads stop at
        // that, where a fast machine's make thousands of loads.
        EXPECT_GE(mine.calls, kMinLoads) << "each reader must have run while the writer wrote";
        calls += mine.calls;
        torn += mine.torn;
        failed += mine.failed;
        generations = std::max(generations, mine.last_gen - mine.first_gen + 1);
        if (example.empty())
            example = mine.example;
    }
    EXPECT_EQ(torn, 0) << "torn tables, for example: " << example;
    EXPECT_EQ(failed, 0);
    EXPECT_GE(generations, 3u) << "the readers must have seen the table change";
    printf("figures: %d reader threads, %ld loads, %ld torn, %u table generations seen by one, %lld ms\n",
           GetParam().readers, calls, torn, generations, static_cast<long long>(monotonic_ms() - start));
}

INSTANTIATE_TEST_SUITE_P(Readers, HostTableThreads,
                         testing::Values(ThreadRace{2, "TwoThreads"}, ThreadRace{4, "FourThreads"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Controllers receiving vendor data for the same agents at once, texts of
// very different lengths (some longer than one write): each station info
// file, read under a shared flock, always holds one whole text and its
// newline, never the tail of a longer one or nothing. The writers go on
// until every reader has made its reads while they wrote.
TEST(Controllers, StationInfoFilesStayWhole)
{
    mkdir(kStaInfoDir, 0755);
    const std::vector<std::string> agents = {"agent0", "agent1", "agent2"};
    const std::vector<size_t> lengths = {0, 9, 300, 1500, 4090, 4097, 7000, 20};
    // Every file exists with a whole text before the readers start: a file
    // that a writer has just created is empty until it gets the lock.
    for (const std::string &agent : agents)
        ASSERT_EQ(map_process_topo_response_vendor_data(payload_for(agent, sized_text(9, 0, 5)).c_str()), 0);

    constexpr int kWriters = 4, kReaders = 3, kRounds = 2000, kMinRounds = 20, kMinReads = 30;
    // Where a store is slow (valgrind), the writers make fewer rounds than
    // kRounds, but never less than the work above.
    const int64_t start = monotonic_ms(), soft_end = start + 3000, bound = start + kProgressBoundMs;
    SharedCounts reads_made(kReaders);
    const std::string done = "/var/tmp/controllers.done";
    unlink(done.c_str());

    std::vector<Worker> readers;
    for (int r = 0; r < kReaders; r++) {
        readers.emplace_back([&, r]() -> std::string {
            long reads = 0;
            for (int i = 0; monotonic_ms() < bound; i++) {
                const bool last = access(done.c_str(), F_OK) == 0;
                for (const std::string &agent : agents) {
                    const std::string path = sta_info_path(agent);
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
                reads_made[static_cast<size_t>(r)] = reads;
            }
            return "reads " + std::to_string(reads_made[static_cast<size_t>(r)]);
        });
    }
    std::vector<Worker> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.emplace_back([&, w]() -> std::string {
            int n = 0;
            for (; monotonic_ms() < bound; n++) {
                const bool enough = (n >= kRounds || monotonic_ms() >= soft_end) && n >= kMinRounds &&
                                    reads_made.least() >= kMinReads;
                if (enough)
                    break;
                const std::string &agent = agents[static_cast<size_t>(w + n) % agents.size()];
                const std::string text =
                    sized_text(w, n, lengths[static_cast<size_t>(w * 3 + n) % lengths.size()]);
                if (w % 2 == 0) {
                    map_process_topo_response_vendor_data(payload_for(agent, text).c_str());
                } else {
                    const std::string path = sta_info_path(agent);
                    if (map_write_sta_info_to_file(path.c_str(), text.c_str()) != 0)
                        return "map_write_sta_info_to_file failed in round " + std::to_string(n);
                }
            }
            return n >= kMinRounds ? "stores " + std::to_string(n) : "only " + std::to_string(n) + " rounds";
        });
    }
    long stores = 0, reads = 0;
    for (Worker &w : writers) {
        const std::string result = w.result();
        ASSERT_EQ(result.rfind("stores ", 0), 0u) << result;
        stores += std::stol(result.substr(7));
    }
    write_file(done, "");
    for (Worker &r : readers) {
        const std::string result = r.result();
        ASSERT_EQ(result.rfind("reads ", 0), 0u) << result;
        EXPECT_GE(std::stol(result.substr(6)), kMinReads) << "the readers must have overlapped the writers";
        reads += std::stol(result.substr(6));
    }
    printf("figures: %d controllers, %ld stores, %d readers, %ld locked reads, %lld ms\n", kWriters,
           stores, kReaders, reads, static_cast<long long>(monotonic_ms() - start));
    for (const std::string &agent : agents)
        EXPECT_EQ(check_station_info(read_file(sta_info_path(agent))), "");
}

// A flock wait interrupted every millisecond is taken up again each time and
// ends with the lock held, for the shared and the exclusive code alike. The
// holder lets go once it has seen the wait and the storm has cut it kCuts
// times, however long that takes.
TEST(SignalStorm, HgwSetLockWaitsThroughInterruptions)
{
    const std::string path = "/var/tmp/storm.lock";
    constexpr int kCuts = 11;
    for (int code : {0, 1}) {
        SCOPED_TRACE("code " + std::to_string(code));
        // Before the holder, which watches its count.
        SignalCounter storm(SIGALRM, 1000);
        Signal ready;
        Child holder = Child::spawn([&] {
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                return 1;
            ready.notify();
            if (!wait_for_blocked_lock(path, LockKind::kFlock, kProgressBoundMs))
                return 2;
            return storm.wait_for(storm.count() + kCuts, kProgressBoundMs) ? 0 : 3;
        });
        ASSERT_TRUE(ready.wait());
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const int result = hgw_set_lock(fd, code);
        storm.stop_timer();
        const long signals = storm.count();
        EXPECT_EQ(result, 0);
        EXPECT_GT(signals, 10) << "the storm must have hit the wait";
        printf("figures: hgw_set_lock code %d waited through %ld signals\n", code, signals);
        EXPECT_EQ(holder.wait(), 0) << "the wait was not seen, or the storm did not cut it";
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
    HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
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
            SignalCounter storm(SIGALRM, 2000);
            result = get_lan_net_info(&table, &count);
            signals = storm.count();
        }
        const int64_t elapsed = monotonic_ms() - start;
        const std::string text = out.text();
        EXPECT_EQ(result, -3);
        EXPECT_EQ(table, nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_GE(elapsed, 50) << "the budget is 50 ms of failing calls";
        EXPECT_LT(elapsed, 10000) << "the budget must end the retries";
        EXPECT_GE(signals, 2);
        printf("figures: get_lan_net_info gave up after %lld ms and %ld signals\n",
               static_cast<long long>(elapsed), signals);
        EXPECT_NE(text.find("Lock failed:type = 0\n"), std::string::npos) << text;
    }
}

// One interruption in a long wait costs one failed call: the next call
// waits on, however long the writer takes, and the table then loads whole.
// The writer sends the signal once it sees the loader waiting (at once, or
// after more than the loader's 50 ms budget of waiting, which is no
// failure), and holds on well beyond that budget once it sees it waiting
// again.
void load_through_one_interruption(int signal_after_ms)
{
    std::vector<LanNetInfoEntry> hosts;
    for (int i = 0; i < 5; i++) {
        const std::string mac = "02:00:00:00:00:0" + std::to_string(i);
        hosts.push_back(make_host(mac.c_str(), "192.168.1.9", ("h" + std::to_string(i)).c_str(), i % 2));
    }
    write_host_table(hosts);
    // Before the writer, which watches its count.
    SignalCounter alarm(SIGALRM);
    const pid_t loader = getpid();
    Signal ready;
    Child writer = Child::spawn([&] {
        if (!take_write_lock(kTablePath))
            return 1;
        ready.notify();
        if (!wait_for_blocked_lock(kTablePath, LockKind::kRecord, kProgressBoundMs))
            return 2;
        usleep(static_cast<useconds_t>(signal_after_ms) * 1000);
        kill(loader, SIGALRM);
        // The cut wait is gone once the handler has run; the one seen next
        // is the loader's second call.
        if (!alarm.wait_for(1, kProgressBoundMs) ||
            !wait_for_blocked_lock(kTablePath, LockKind::kRecord, kProgressBoundMs))
            return 3;
        usleep(300 * 1000);
        return 0;
    });
    ASSERT_TRUE(ready.wait());

    LanNetInfoEntry *table = nullptr;
    int count = -1;
    OutputCapture out;
    const int result = get_lan_net_info(&table, &count);
    EXPECT_EQ(out.text(), "Lock failed:type = 0\n");
    EXPECT_EQ(alarm.count(), 1);
    ASSERT_EQ(result, 0);
    ASSERT_EQ(count, 5);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(memcmp(table, hosts.data(), 5 * sizeof(LanNetInfoEntry)), 0);
    free(table);
    EXPECT_EQ(writer.wait(), 0);
}

TEST(SignalStorm, TableLoaderWaitsOnAfterOneInterruption)
{
    HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    for (const int signal_after_ms : {0, 120}) {
        SCOPED_TRACE("signal after " + std::to_string(signal_after_ms) + " ms of waiting");
        load_through_one_interruption(signal_after_ms);
    }
}

// The lease file's server is midway through a slow rewrite, holding its
// flock, when a reader comes under a signal storm: the reader's lock wait
// is interrupted again and again, takes up the wait each time, and reads
// the finished file whole. The server finishes once the storm has cut the
// reader's wait kCuts times.
TEST(SignalStorm, LeaseReadWaitsThroughInterruptions)
{
    std::vector<hgw::DhcpLeaseRecord> leases(6);
    for (size_t i = 0; i < leases.size(); i++) {
        leases[i].chaddr[0] = 0x02;
        leases[i].chaddr[5] = static_cast<unsigned char>(i + 1);
        leases[i].expires = 500u + static_cast<uint32_t>(i);
        snprintf(leases[i].hostname, sizeof leases[i].hostname, "storm%zu", i);
    }
    ASSERT_TRUE(hgw::sim::write_lease_file(hgw::sim::lease_file_bytes({leases[0]})));
    // A pid file that names no process: the reader goes straight to the file.
    Child ended = Child::spawn([] { return 0; });
    write_file(hgw::kServerPidPath, std::to_string(ended.pid()) + "\n");
    ASSERT_EQ(ended.wait(), 0);

    constexpr int kCuts = 11;
    // Before the server, which watches them: the storm, and whether the read
    // has begun.
    SignalCounter storm(SIGALRM, 1000);
    SharedCounts reading;
    Signal locked;
    // In place and under the flock, as the server rewrites the file
    // (hgw::sim::write_lease_file), the second half once the storm is over.
    Child slow = Child::spawn([&] {
        const std::vector<unsigned char> bytes = hgw::sim::lease_file_bytes(leases);
        const size_t half = bytes.size() / 2;
        const int fd = open(hgw::kLeasePath, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0 ||
            pwrite(fd, bytes.data(), half, 0) != static_cast<ssize_t>(half))
            return 1;
        locked.notify();
        for (const int64_t bound = monotonic_ms() + kProgressBoundMs;
             reading[0] == 0 && monotonic_ms() < bound;)
            usleep(200);
        if (reading[0] == 0 || !storm.wait_for(storm.count() + kCuts, kProgressBoundMs))
            return 2;
        const size_t rest = bytes.size() - half;
        if (pwrite(fd, bytes.data() + half, rest, static_cast<off_t>(half)) != static_cast<ssize_t>(rest))
            return 1;
        flock(fd, LOCK_UN);
        return 0;
    });
    ASSERT_TRUE(locked.wait());

    std::vector<DhcpClientEntry> list(8);
    int count = -1;
    reading[0] = 1;
    const int result = hgw_lan_get_dhcp_client_list(list.data(), 8, &count);
    storm.stop_timer();
    const long signals = storm.count();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(count, 6);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(list[static_cast<size_t>(i)].expires, leases[static_cast<size_t>(i)].expires);
        EXPECT_STREQ(list[static_cast<size_t>(i)].host_name, leases[static_cast<size_t>(i)].hostname);
    }
    EXPECT_GT(signals, 10) << "the storm must have hit the wait";
    printf("figures: the lease read waited through %ld signals\n", signals);
    EXPECT_EQ(slow.wait(), 0);
}
