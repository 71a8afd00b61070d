// Every exported function, the vendor data builder included, on a worker
// thread with a 64 KiB stack (as firmware daemons create them), on a LAN of
// 64 hosts with 128 leases: each gives exactly what it gives on the main
// thread. The stack lies in memory of our own with an inaccessible page
// below it, so an overflow ends the test at once instead of corrupting
// something; it is painted beforehand to report how much each call used.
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

constexpr size_t kStackSize = 64 * 1024;
constexpr unsigned char kPaint = 0xa5;

struct StackRun {
    std::string result;
    size_t used = 0; // bytes of the stack written, from its top
};

void *run_body(void *arg)
{
    auto *job = static_cast<std::pair<const std::function<std::string()> *, std::string *> *>(arg);
    *job->second = (*job->first)();
    return nullptr;
}

StackRun run_on_small_stack(const std::function<std::string()> &body)
{
    StackRun run;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mem = mmap(nullptr, kStackSize + page, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return {"mmap failed", 0};
    mprotect(mem, page, PROT_NONE); // the guard: an overflow faults here
    auto *stack = static_cast<unsigned char *>(mem) + page;
    memset(stack, kPaint, kStackSize);

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstack(&attr, stack, kStackSize);
    std::pair<const std::function<std::string()> *, std::string *> job(&body, &run.result);
    pthread_t thread;
    if (pthread_create(&thread, &attr, run_body, &job) != 0) {
        run.result = "pthread_create failed";
    } else {
        pthread_join(thread, nullptr);
        // Memcheck takes a finished thread's stack for gone; reading the
        // paint back is meant.
        VALGRIND_MAKE_MEM_DEFINED(stack, kStackSize);
        size_t untouched = 0;
        while (untouched < kStackSize && stack[untouched] == kPaint)
            untouched++;
        run.used = kStackSize - untouched;
    }
    pthread_attr_destroy(&attr);
    munmap(mem, kStackSize + page);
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
         [] {
             static const char bytes[] = "t\0agent\0x\0{\"DeviceName\":\"a\"}";
             const std::string payload(bytes, sizeof bytes); // the last NUL included
             const int status = map_process_topo_response_vendor_data(payload.data());
             return std::to_string(status) + ":" + read_file(std::string(kStaDir) + "/agent.info");
         }},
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
    const size_t baseline = run_on_small_stack([] { return std::string(); }).used;
    for (const Call &call : calls()) {
        SCOPED_TRACE(call.name);
        const std::string expected = call.run();
        ASSERT_GT(expected.size(), 1u);
        const StackRun run = run_on_small_stack(call.run);
        EXPECT_EQ(run.result, expected);
        EXPECT_LT(run.used, kStackSize);
        printf("figures: stack %-38s %6zu bytes of 64 KiB (%zu above an empty thread)\n", call.name,
               run.used, run.used > baseline ? run.used - baseline : 0);
    }
}
