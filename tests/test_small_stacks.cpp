// SPDX-License-Identifier: MIT
// Every exported function, the vendor data builder included, on a worker
// thread with 64 KiB of stack (as firmware daemons create them), on a LAN of
// 64 hosts with 128 leases, and the receiver with payloads nested deep
// enough to overflow it by recursion: each gives exactly what it gives on
// the main thread, within 16 KiB of what an empty thread uses. The stack
// lies in memory of our own with everything below its 64 KiB inaccessible,
// so an overflow ends the test at once instead of corrupting something; it
// is painted beforehand to tell how much each call used.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#else
#define VALGRIND_MAKE_MEM_DEFINED(addr, len) ((void)0)
#endif

#include "hgwlan.h"
#include "lan/lease_record.h"
#include "lease_server.h"
#include "support/fixtures.h"

using namespace hgw::test;

namespace {

// The part of the stack a call may use, as firmware daemons size their
// worker threads; glibc keeps its thread descriptor and TLS at its top.
constexpr size_t kUsable = 64 * 1024;
// No payload may make a call use more than this beyond an empty thread.
constexpr size_t kBound = 16 * 1024;
constexpr unsigned char kPaint = 0xa5;

// The bound holds for optimised code; AddressSanitizer's redzones and fake
// frames make every frame larger, so there it is only reported.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HGW_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(HGW_TEST_ASAN) || !defined(__OPTIMIZE__)
constexpr bool kBoundAsserted = false;
#else
constexpr bool kBoundAsserted = true;
#endif

struct StackRun {
    std::string error;  // why the call could not run on the small stack
    std::string result;
    size_t used = 0;    // bytes of the stack written, from its top
};

void *run_body(void *arg)
{
    auto *job = static_cast<std::pair<const std::function<std::string()> *, std::string *> *>(arg);
    *job->second = (*job->first)();
    return nullptr;
}

// Runs body on a thread whose stack is memory of our own: at least
// PTHREAD_STACK_MIN (128 KiB on MIPS), of which only the top kUsable bytes
// are accessible, so that an overflow past them faults at once instead of
// corrupting something. The usable part is painted beforehand to tell how
// much the call used.
StackRun run_on_small_stack(const std::function<std::string()> &body)
{
    StackRun run;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const long min = sysconf(_SC_THREAD_STACK_MIN);
    size_t size = kUsable;
    if (min > 0 && static_cast<size_t>(min) > size)
        size = (static_cast<size_t>(min) + page - 1) / page * page;
    const size_t guard = page + size - kUsable; // below the usable part
    void *mem = mmap(nullptr, guard + kUsable, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return {"mmap failed", "", 0};
    auto *base = static_cast<unsigned char *>(mem);
    unsigned char *usable = base + guard;
    if (mprotect(base, guard, PROT_NONE) != 0) {
        munmap(mem, guard + kUsable);
        return {"mprotect failed", "", 0};
    }
    memset(usable, kPaint, kUsable);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // The stack handed over starts at the guard's last page, so it has the
    // size glibc wants; everything below usable is inaccessible.
    const int set = pthread_attr_setstack(&attr, base + page, size);
    std::pair<const std::function<std::string()> *, std::string *> job(&body, &run.result);
    pthread_t thread;
    int created = -1;
    if (set != 0)
        run.error = "pthread_attr_setstack(" + std::to_string(size) + ") failed: " + strerror(set);
    else if ((created = pthread_create(&thread, &attr, run_body, &job)) != 0)
        run.error = std::string("pthread_create failed: ") + strerror(created);
    if (set == 0 && created == 0) {
        pthread_join(thread, nullptr);
        // Memcheck takes a finished thread's stack for gone; reading the
        // paint back is meant.
        VALGRIND_MAKE_MEM_DEFINED(usable, kUsable);
        size_t untouched = 0;
        while (untouched < kUsable && usable[untouched] == kPaint)
            untouched++;
        run.used = kUsable - untouched;
    }
    pthread_attr_destroy(&attr);
    munmap(mem, guard + kUsable);
    return run;
}

template <typename T>
std::string bytes_of(const T *p, size_t n)
{
    return std::string(reinterpret_cast<const char *>(p), n * sizeof(T));
}

std::string status_text(int status, int count)
{
    return std::to_string(status) + "/" + std::to_string(count) + ":";
}

constexpr char kStaDir[] = "/var/tmp/map_agent_sta_info";
constexpr int kHosts = 64, kLeases = 128;

class SmallStacks : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<LanNetInfoEntry> hosts;
        for (int i = 0; i < kHosts; i++) {
            char mac[32], ip[32];
            snprintf(mac, sizeof mac, "02:00:00:00:01:%02x", i);
            snprintf(ip, sizeof ip, "192.168.1.%d", 10 + i);
            LanNetInfoEntry h = make_host(mac, ip, i % 5 == 0 ? "" : ("host" + std::to_string(i)).c_str(),
                                          i % 2 == 0, static_cast<unsigned>(i % 8), "eth1");
            h.conn_time = 100u * static_cast<uint32_t>(i);
            h.tx_rate = 1000;
            h.rx_rate = 300;
            hosts.push_back(h);
        }
        write_host_table(hosts);
        hgw::sim::LeaseServerOptions options;
        for (int i = 0; i < kLeases; i++) {
            hgw::DhcpLeaseRecord r = {};
            r.chaddr[0] = 0x02;
            r.chaddr[4] = static_cast<unsigned char>(1 + i / 256);
            r.chaddr[5] = static_cast<unsigned char>(i % 256);
            r.yiaddr = htonl(0xc0a80100u + static_cast<uint32_t>(i));
            r.expires = 86400u + static_cast<uint32_t>(i);
            snprintf(r.hostname, sizeof r.hostname, "lease-%d", i);
            options.leases.push_back(r);
        }
        options.on_ready = [this] { ready_.notify(); };
        server_.emplace_back(Child::spawn([options] {
            prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with a test that crashed
            return hgw::sim::run_lease_server(options);
        }));
        ASSERT_TRUE(ready_.wait());
        mkdir(kStaDir, 0755);
        write_file("/var/tmp/lock.file", "lock me\n");
    }

    Signal ready_;
    std::vector<Child> server_;
};

struct Call {
    const char *name;
    std::function<std::string()> run;
};

// The receiver with a payload for "agent" whose file held "old": its
// result and what became of the file.
std::string receive(const std::string &json)
{
    const std::string path = std::string(kStaDir) + "/agent.info";
    write_file(path, "old\n");
    const std::string payload = std::string("t\0agent\0x\0", 10) + json + '\0';
    const int status = map_process_topo_response_vendor_data(payload.data());
    return std::to_string(status) + ":" + (file_exists(path) ? read_file(path) : "<removed>");
}

std::vector<Call> calls()
{
    static const unsigned char mac[6] = {0x02, 0, 0, 0, 0x01, 0x03};
    return {
        {"hgw_set_lock",
         [] {
             const int fd = open("/var/tmp/lock.file", O_RDONLY | O_CLOEXEC);
             std::string r = std::to_string(hgw_set_lock(fd, 1)) + std::to_string(hgw_set_lock(fd, 2));
             close(fd);
             return r;
         }},
        {"flock_set",
         [] {
             const int fd = open("/var/tmp/lock.file", O_RDONLY | O_CLOEXEC);
             std::string r = std::to_string(flock_set(fd, F_RDLCK)) + std::to_string(flock_set(fd, F_UNLCK));
             close(fd);
             return r;
         }},
        {"read_data_from_file",
         [] {
             const int fd = open("/var/lannetinfo", O_RDONLY | O_CLOEXEC);
             int len = -1;
             char *buf = read_data_from_file(fd, "/var/lannetinfo", &len);
             close(fd);
             std::string r = std::to_string(len) + ":" + (buf ? std::string(buf, static_cast<size_t>(len)) : "null");
             free(buf);
             return r;
         }},
        {"hgw_get_pid_from_file",
         [] { return std::to_string(hgw_get_pid_from_file("/var/run/udhcpd.pid")); }},
        {"get_lan_net_info",
         [] {
             LanNetInfoEntry *table = nullptr;
             int count = -1;
             const int status = get_lan_net_info(&table, &count);
             std::string r = status_text(status, count) + bytes_of(table, table ? static_cast<size_t>(count) : 0);
             free(table);
             return r;
         }},
        {"hgw_lan_get_dhcp_client_list",
         [] {
             std::vector<DhcpClientEntry> list(kLeases);
             int count = -1;
             const int status = hgw_lan_get_dhcp_client_list(list.data(), kLeases, &count);
             return status_text(status, count) + bytes_of(list.data(), list.size());
         }},
        {"hgw_get_dhcp_info_by_mac",
         [] {
             DhcpClientEntry entry = {};
             const int status = hgw_get_dhcp_info_by_mac(mac, &entry);
             return status_text(status, 1) + bytes_of(&entry, 1);
         }},
        {"hgw_lan_get_lan_dev_info",
         [] {
             std::vector<LanDevInfo> list(kHosts);
             int count = -1;
             const int status = hgw_lan_get_lan_dev_info(list.data(), kHosts, &count);
             return status_text(status, count) + bytes_of(list.data(), list.size());
         }},
        {"hgw_lan_get_wired_client_info",
         [] {
             std::vector<LanDevInfo> list(kHosts);
             int count = -1;
             const int status = hgw_lan_get_wired_client_info(list.data(), kHosts, &count);
             return status_text(status, count) + bytes_of(list.data(), list.size());
         }},
        {"hgw_ethernet_get_l2_list",
         [] {
             std::vector<L2Entry> list(kHosts);
             int count = -1;
             const int status = hgw_ethernet_get_l2_list(list.data(), kHosts, &count, 7);
             return status_text(status, count) + bytes_of(list.data(), list.size());
         }},
        {"map_fill_topo_response_vendor_data",
         [] {
             char *text = map_fill_topo_response_vendor_data("192.168.1.1", "Small-Stack-AP");
             std::string r = text != nullptr ? text : "null";
             free(text);
             return r;
         }},
        {"map_process_topo_response_vendor_data",
         [] { return receive("{\"DeviceName\":\"a\"}"); }},
        // cJSON parses nesting by recursion: these must be refused before it.
        {"map_process_topo_response_vendor_data, 65 levels",
         [] { return receive(std::string(65, '[') + std::string(65, ']')); }},
        {"map_process_topo_response_vendor_data, 2,000 levels",
         [] { return receive(std::string(2000, '[') + std::string(2000, ']')); }},
        {"map_process_topo_response_vendor_data, 100 KB of brackets",
         [] { return receive(std::string(100 * 1000, '[')); }},
        {"map_write_sta_info_to_file",
         [] {
             const std::string path = std::string(kStaDir) + "/direct.info";
             const int status = map_write_sta_info_to_file(path.c_str(), "[1,2,3]");
             return std::to_string(status) + ":" + read_file(path);
         }},
    };
}

} // namespace

TEST_F(SmallStacks, EveryFunctionRunsOnA64KiBStack)
{
    const StackRun empty = run_on_small_stack([] { return std::string(); });
    ASSERT_EQ(empty.error, "");
    ASSERT_GT(empty.used, 0u) << "the thread did not run on the stack given";
    const size_t baseline = empty.used;
    for (const Call &call : calls()) {
        SCOPED_TRACE(call.name);
        const std::string expected = call.run();
        ASSERT_GT(expected.size(), 1u);
        const StackRun run = run_on_small_stack(call.run);
        ASSERT_EQ(run.error, "");
        EXPECT_EQ(run.result, expected);
        const size_t above = run.used > baseline ? run.used - baseline : 0;
        if (kBoundAsserted) {
            EXPECT_LE(above, kBound) << run.used << " bytes used, " << baseline << " by an empty thread";
        }
        printf("figures: stack %-60s %6zu bytes of 64 KiB (%zu above an empty thread)\n", call.name,
               run.used, above);
    }
}
