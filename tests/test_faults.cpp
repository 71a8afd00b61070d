// SPDX-License-Identifier: MIT
// Faults of the file system and of the other processes, each with the
// result the library promises: a full file system, a missing or read-only
// station info directory, a lock that cannot be had, files the caller may
// not read, a lease file rewritten or cut while the reader waits, a stale pid
// file, a host table replaced under its path.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "lan/lease_record.h"
#include "lease_server.h"
#include "support/fixtures.h"
#include "support/lock_probe.h"
#include "support/reliability.h"
#include "vendor_payload.h"

using namespace hgw::test;

// Lock resources running out: while g_flock_errno is set, every flock()
// that would take a lock in this process fails with it (the library's
// objects are linked into this binary, so its calls come here too).
namespace {
std::atomic<int> g_flock_errno{0};
volatile sig_atomic_t g_signalled = 0; // by a forked server's SIGUSR1 handler
}

extern "C" int flock(int fd, int op) noexcept
{
    const int fault = g_flock_errno.load();
    if (fault != 0 && (op & ~LOCK_NB) != LOCK_UN) {
        errno = fault;
        return -1;
    }
    return static_cast<int>(syscall(SYS_flock, fd, op));
}

namespace {

constexpr const char *kStaDir = hgw::sim::kStaInfoDir;
const std::string kAgentFile = hgw::sim::sta_info_path("agent");

class LockFault {
public:
    explicit LockFault(int error) { g_flock_errno = error; }
    ~LockFault() { g_flock_errno = 0; }
};

std::string payload_for(const std::string &agent, const std::string &text)
{
    return hgw::sim::vendor_payload("t", agent, "x", text);
}

off_t file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

hgw::DhcpLeaseRecord lease(int i)
{
    hgw::DhcpLeaseRecord r = {};
    r.chaddr[0] = 0x02;
    r.chaddr[5] = static_cast<unsigned char>(i);
    r.yiaddr = 0x0a000000u + static_cast<uint32_t>(i);
    r.expires = 1000u + static_cast<uint32_t>(i);
    snprintf(r.hostname, sizeof r.hostname, "lease%d", i);
    return r;
}

std::vector<hgw::DhcpLeaseRecord> leases(int from, int to)
{
    std::vector<hgw::DhcpLeaseRecord> v;
    for (int i = from; i < to; i++)
        v.push_back(lease(i));
    return v;
}

// The slots that a lease list call filled, as (MAC byte 5, expires) pairs.
std::vector<std::pair<int, uint32_t>> slots(const DhcpClientEntry *list, int count)
{
    std::vector<std::pair<int, uint32_t>> v;
    for (int i = 0; i < count; i++)
        v.emplace_back(list[i].mac[5], list[i].expires);
    return v;
}

std::vector<std::pair<int, uint32_t>> slots_of(const std::vector<hgw::DhcpLeaseRecord> &records)
{
    std::vector<std::pair<int, uint32_t>> v;
    for (const auto &r : records)
        v.emplace_back(r.chaddr[5], r.expires);
    return v;
}

class Faults : public ::testing::Test {
protected:
    // Each case starts with an empty, writable station info directory.
    void SetUp() override
    {
        mkdir(kStaDir, 0755);
        chmod(kStaDir, 0755);
        if (DIR *dir = opendir(kStaDir)) {
            while (const dirent *e = readdir(dir)) {
                if (e->d_name[0] != '.' || (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0))
                    unlink((std::string(kStaDir) + "/" + e->d_name).c_str());
            }
            closedir(dir);
        }
    }
};

} // namespace

// ---- the station info writer and the receiver -------------------------

// No lock can be had (the system has no lock resources left): the writer
// reports it and leaves the old text as it was; so does the receiver, which
// reports nothing.
TEST_F(Faults, LockRefusedLeavesOldStationInfo)
{
    ASSERT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{\"old\":1}"), 0);
    {
        LockFault fault(ENOLCK);
        EXPECT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{\"new\":22}"), -1);
        OutputCapture out;
        EXPECT_EQ(map_process_topo_response_vendor_data(payload_for("agent", "[3]").c_str()), 0);
        EXPECT_EQ(out.text(), "");
    }
    EXPECT_EQ(read_file(kAgentFile), "{\"old\":1}\n");
}

// A full file system: a text that no longer fits leaves the file empty and
// is reported (never a cut text, which might still parse); a text that fits
// into what the old one freed is stored.
TEST_F(Faults, FullFileSystemNeverLeavesACutText)
{
    struct Case {
        const char *what;
        size_t old_len, new_len;
        bool stored;
    } cases[] = {
        {"longer text than the space left", 100, 9000, false},
        {"shorter text into the old one's room", 5000, 100, true},
        {"a new agent on a full disk", 0, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MountGuard tiny = MountGuard::tiny_tmpfs(kStaDir, 3 * 4096);
        ASSERT_TRUE(tiny.ok()) << strerror(errno);
        const std::string old_text = "\"" + std::string(c.old_len, 'o') + "\"";
        const std::string new_text = "\"" + std::string(c.new_len, 'n') + "\"";
        if (c.old_len > 0) {
            ASSERT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), old_text.c_str()), 0);
        }
        ASSERT_GT(fill_file_system(kStaDir), 0u);
        for (bool through_receiver : {false, true}) {
            if (c.old_len > 0 && through_receiver) {
                unlink((std::string(kStaDir) + "/filler").c_str());
                ASSERT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), old_text.c_str()), 0);
                fill_file_system(kStaDir);
            }
            const int result =
                through_receiver
                    ? map_process_topo_response_vendor_data(payload_for("agent", new_text).c_str())
                    : map_write_sta_info_to_file(kAgentFile.c_str(), new_text.c_str());
            EXPECT_EQ(result, through_receiver || c.stored ? 0 : -1);
            if (c.stored)
                EXPECT_EQ(read_file(kAgentFile), new_text + "\n");
            else
                EXPECT_EQ(file_size(kAgentFile), 0) << "only an empty file may be left";
        }
    }
}

// A missing directory: the writer says so and fails; the receiver leaves no
// file anywhere and returns 0.
TEST_F(Faults, MissingStationInfoDirectory)
{
    ASSERT_EQ(rmdir(kStaDir), 0) << strerror(errno);
    {
        OutputCapture out;
        EXPECT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{}"), -1);
        EXPECT_EQ(map_process_topo_response_vendor_data(payload_for("agent", "{}").c_str()), 0);
        EXPECT_EQ(out.text(), "Error opening " + kAgentFile + "!\nError opening " + kAgentFile + "!\n");
    }
    EXPECT_FALSE(file_exists(kStaDir));
}

// A read-only directory (a read-only mount: root ignores permission bits):
// the writer fails with its message and the old text stays; a text that
// does not parse cannot remove it either, silently.
TEST_F(Faults, ReadOnlyStationInfoDirectory)
{
    ASSERT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{\"old\":1}"), 0);
    MountGuard ro = MountGuard::read_only(kStaDir);
    ASSERT_TRUE(ro.ok()) << strerror(errno);
    OutputCapture out;
    EXPECT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{\"new\":1}"), -1);
    EXPECT_EQ(map_process_topo_response_vendor_data(payload_for("agent", "{\"new\":2}").c_str()), 0);
    EXPECT_EQ(map_process_topo_response_vendor_data(payload_for("agent", "not json").c_str()), 0);
    EXPECT_EQ(out.text(), "Error opening " + kAgentFile + "!\nError opening " + kAgentFile + "!\n");
    EXPECT_EQ(read_file(kAgentFile), "{\"old\":1}\n");
}

// ---- files the caller may not read -------------------------------------

// The calling process lacks the capabilities that override permission bits
// (a forked child drops them), and the files have none for it.
TEST_F(Faults, UnreadableFiles)
{
    write_host_table({make_host("02:00:00:00:00:01", "192.168.1.2", "a", true)});
    ASSERT_EQ(chmod("/var/lannetinfo", 0), 0);
    write_file("/var/tmp/plain.pid", "77\n");
    ASSERT_EQ(chmod("/var/tmp/plain.pid", 0), 0);
    ASSERT_EQ(map_write_sta_info_to_file(kAgentFile.c_str(), "{\"old\":1}"), 0);
    ASSERT_EQ(chmod(kStaDir, 0555), 0);
    ASSERT_EQ(chmod(kAgentFile.c_str(), 0444), 0);

    const std::string problems = in_child([]() -> std::string {
        if (!drop_permission_override())
            return "cannot drop capabilities";
        if (access("/var/lannetinfo", R_OK) == 0)
            return "the permission bits do not hold for this process";
        std::string bad;
        LanNetInfoEntry *table = reinterpret_cast<LanNetInfoEntry *>(1);
        int count = -1;
        {
            OutputCapture out;
            if (get_lan_net_info(&table, &count) != -3 || table != nullptr || count != 0)
                bad += "host table: not -3 with empty outputs; ";
            if (out.text() != "")
                bad += "host table: printed something; ";
        }
        {
            // The views over it fail with their lines, in order.
            const std::string dev_line = "(hgw_lan_get_lan_dev_info)771  get lan net info faild!\n";
            OutputCapture out;
            std::vector<LanDevInfo> devices(4);
            std::vector<L2Entry> l2(4);
            count = -1;
            if (hgw_lan_get_lan_dev_info(devices.data(), 4, &count) != -1 || count != 0)
                bad += "device list: not -1 with count 0; ";
            count = -1;
            if (hgw_lan_get_wired_client_info(devices.data(), 4, &count) != -1 || count != -1)
                bad += "wired list: not -1 with the count untouched; ";
            if (hgw_ethernet_get_l2_list(l2.data(), 4, &count, 5) != -1)
                bad += "L2 list: not -1; ";
            if (map_fill_topo_response_vendor_data("192.168.1.1", "ap") != nullptr)
                bad += "vendor data: a text; ";
            const std::string want =
                dev_line + dev_line + "(hgw_lan_get_wired_client_info)890 get lan net info failed!\n" +
                "(hgw_ethernet_get_l2_list)933  hgw get lan net info failed!\n" +
                "[hgw_ethernet_get_l2_list](934) flag is 5\n" + dev_line +
                "(hgw_lan_get_wired_client_info)890 get lan net info failed!\n" +
                "[map_fill_topo_response_vendor_data 1330] get lan client info error!\n";
            if (out.text() != want)
                bad += "views: lines '" + out.text() + "'; ";
        }
        {
            OutputCapture err(2);
            if (hgw_get_pid_from_file("/var/tmp/plain.pid") != -1)
                bad += "pid file: not -1; ";
            if (err.text() != "Read pid file error!\n")
                bad += "pid file: no message on standard error; ";
        }
        {
            OutputCapture out;
            if (map_write_sta_info_to_file(kAgentFile.c_str(), "{}") != -1)
                bad += "station info: not -1; ";
            if (map_process_topo_response_vendor_data(payload_for("other", "{}").c_str()) != 0)
                bad += "receiver: not 0; ";
            if (out.text() != "Error opening " + kAgentFile + "!\nError opening " +
                                  std::string(kStaDir) + "/other.info!\n")
                bad += "station info: messages '" + out.text() + "'; ";
        }
        return bad;
    });
    chmod(kStaDir, 0755);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(read_file(kAgentFile), "{\"old\":1}\n");
    EXPECT_FALSE(file_exists(hgw::sim::sta_info_path("other")));
}

// A lease file that only its server may read: no leases, a failure.
TEST_F(Faults, UnreadableLeaseFile)
{
    Signal ready;
    Child server = Child::spawn([&] {
        prctl(PR_SET_PDEATHSIG, SIGTERM); // gone with a test that crashed
        hgw::sim::LeaseServerOptions options;
        options.leases = leases(1, 4);
        options.on_ready = [&] { ready.notify(); };
        return hgw::sim::run_lease_server(options);
    });
    ASSERT_TRUE(ready.wait());
    // No bits for anyone, the owner included: only the capabilities that
    // override them would let root read it.
    ASSERT_EQ(chmod(hgw::kLeasePath, 0), 0);
    EXPECT_EQ(in_child([]() -> std::string {
                  if (!drop_permission_override())
                      return "cannot drop capabilities";
                  if (access(hgw::kLeasePath, R_OK) == 0)
                      return "the permission bits do not hold for this process";
                  DhcpClientEntry list[4];
                  memset(list, 0x5a, sizeof list);
                  int count = -1;
                  std::string bad;
                  if (hgw_lan_get_dhcp_client_list(list, 4, &count) != -1 || count != 0)
                      bad += "not -1 with count 0; ";
                  static const unsigned char zero[sizeof list] = {};
                  if (memcmp(list, zero, sizeof list) != 0)
                      bad += "slots not cleared; ";
                  DhcpClientEntry entry = {};
                  const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 1};
                  if (hgw_get_dhcp_info_by_mac(mac, &entry) != -1)
                      bad += "lookup found a lease; ";
                  return bad;
              }),
              "");
}

// ---- the lease file while the reader waits ------------------------------

// The server is rewriting its lease file when the reader signals it: the
// file is cut (to nothing, or mid-record) and the server holds its lock.
// The reader, after its pause, waits for the lock and reads the file as the
// server leaves it: the new leases whole, or nothing, never the old size.
// The server finishes 200 ms after the signal, well within the reader's
// bounded wait (which never shows in /proc/locks).
TEST_F(Faults, LeaseFileRewrittenWhileTheReaderWaits)
{
    struct Case {
        const char *what;
        std::vector<hgw::DhcpLeaseRecord> before, after;
        size_t cut;  // bytes left while the reader waits
        size_t keep; // bytes of `after` in the file at the end
        int status, count;
    } cases[] = {
        {"rewritten with more leases", leases(1, 4), leases(10, 15), 0, 5 * 96, 0, 5},
        {"rewritten with fewer leases", leases(1, 6), leases(20, 22), 96, 2 * 96, 0, 2},
        {"cut to nothing", leases(1, 4), {}, 0, 0, -1, 0},
        {"cut mid-record", leases(1, 4), leases(30, 32), 50, 150, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<unsigned char> old_bytes = hgw::sim::lease_file_bytes(c.before);
        ASSERT_TRUE(hgw::sim::write_lease_file(old_bytes));
        std::vector<unsigned char> new_bytes = hgw::sim::lease_file_bytes(c.after);
        new_bytes.resize(c.keep);
        Signal ready;
        Child server = Child::spawn([&] {
            prctl(PR_SET_NAME, "udhcpd", 0, 0, 0);
            signal(SIGUSR1, [](int) { g_signalled = 1; });
            const int fd = open(hgw::kLeasePath, O_RDWR | O_CLOEXEC);
            if (fd < 0 || flock(fd, LOCK_EX) != 0 || ftruncate(fd, 0) != 0)
                return 1;
            if (pwrite(fd, new_bytes.data(), std::min(c.cut, new_bytes.size()), 0) < 0)
                return 1;
            write_file(hgw::kServerPidPath, std::to_string(getpid()) + "\n");
            ready.notify();
            for (int i = 0; i < 10000 && g_signalled == 0; i++)
                usleep(1000);
            usleep(200000);
            if (pwrite(fd, new_bytes.data(), new_bytes.size(), 0) < 0 ||
                ftruncate(fd, static_cast<off_t>(new_bytes.size())) != 0)
                return 1;
            flock(fd, LOCK_UN);
            return 0;
        });
        ASSERT_TRUE(ready.wait());
        DhcpClientEntry list[8];
        int count = -1;
        EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 8, &count), c.status);
        EXPECT_EQ(count, c.count);
        const std::vector<hgw::DhcpLeaseRecord> want(c.after.begin(), c.after.begin() + c.count);
        EXPECT_EQ(slots(list, count), slots_of(want));
        EXPECT_EQ(server.wait(), 0);
    }
}

// A pid file naming a process that has ended, or one that is not the
// server: nobody is signalled (a live stranger survives) and the lease file
// that is there is read.
TEST_F(Faults, StalePidFile)
{
    ASSERT_TRUE(hgw::sim::write_lease_file(hgw::sim::lease_file_bytes(leases(1, 4))));
    Child ended = Child::spawn([] { return 0; });
    const pid_t dead = ended.pid();
    ASSERT_EQ(ended.wait(), 0);
    Signal ready;
    Child stranger = Child::spawn([&] {
        ready.notify();
        pause();
        return 0;
    });
    ASSERT_TRUE(ready.wait());
    for (pid_t pid : {dead, stranger.pid()}) {
        SCOPED_TRACE("pid " + std::to_string(pid));
        write_file(hgw::kServerPidPath, std::to_string(pid) + "\n");
        DhcpClientEntry list[8];
        int count = -1;
        EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 8, &count), 0);
        EXPECT_EQ(slots(list, count), slots_of(leases(1, 4)));
    }
    usleep(20000);
    EXPECT_EQ(waitpid(stranger.pid(), nullptr, WNOHANG), 0) << "the stranger must be alive";
}

// flock() refused on the lease file: nothing is read, no lease is reported.
TEST_F(Faults, LeaseLockRefusedReadsNothing)
{
    ASSERT_TRUE(hgw::sim::write_lease_file(hgw::sim::lease_file_bytes(leases(1, 4))));
    Child ended = Child::spawn([] { return 0; });
    write_file(hgw::kServerPidPath, std::to_string(ended.pid()) + "\n");
    ASSERT_EQ(ended.wait(), 0);
    LockFault fault(ENOLCK);
    DhcpClientEntry list[4];
    int count = -1;
    EXPECT_EQ(hgw_lan_get_dhcp_client_list(list, 4, &count), -1);
    EXPECT_EQ(count, 0);
    DhcpClientEntry entry = {};
    const unsigned char mac[6] = {0x02, 0, 0, 0, 0, 1};
    EXPECT_EQ(hgw_get_dhcp_info_by_mac(mac, &entry), -1);
}

// ---- the LAN host table under its path --------------------------------

// While a reader waits for the writer's lock, the table is replaced under
// its path (a new file renamed over it) or removed, or cut in place by its
// writer. The reader reads the file it opened, at that file's size: the old
// table whole after a replacement or a removal, the cut table after a cut;
// the next call sees the new file.
TEST_F(Faults, HostTableChangedUnderItsPath)
{
    enum class Change { replaced, removed, cut_in_place };
    struct Case {
        const char *what;
        Change change;
        int old_hosts, new_hosts, count_seen;
    } cases[] = {
        {"replaced by a larger table", Change::replaced, 2, 5, 2},
        {"replaced by a smaller table", Change::replaced, 4, 1, 4},
        {"removed", Change::removed, 3, 0, 3},
        {"cut in place to one record", Change::cut_in_place, 3, 1, 1},
    };
    auto hosts = [](int n, int tag) {
        std::vector<LanNetInfoEntry> v;
        for (int i = 0; i < n; i++) {
            char mac[32];
            snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", tag, i);
            v.push_back(make_host(mac, "192.168.1.5", ("t" + std::to_string(tag)).c_str(), true));
        }
        return v;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<LanNetInfoEntry> old_hosts = hosts(c.old_hosts, 1);
        const std::vector<LanNetInfoEntry> new_hosts = hosts(c.new_hosts, 2);
        write_host_table(old_hosts);
        Signal locked;
        Child writer = Child::spawn([&] {
            hgw::sim::HostTableWriter table;
            std::string error;
            if (!table.lock(error))
                return 1;
            locked.notify();
            wait_for_blocked_lock("/var/lannetinfo", LockKind::kRecord);
            switch (c.change) {
            case Change::replaced:
                write_host_table(new_hosts);
                break;
            case Change::removed:
                unlink("/var/lannetinfo");
                break;
            case Change::cut_in_place:
                if (!table.write(new_hosts, error))
                    return 2;
                break;
            }
            return 0;
        });
        ASSERT_TRUE(locked.wait());
        LanNetInfoEntry *table = nullptr;
        int count = -1;
        OutputCapture out;
        ASSERT_EQ(get_lan_net_info(&table, &count), 0);
        EXPECT_EQ(out.text(), "");
        ASSERT_EQ(count, c.count_seen);
        const auto &seen = c.change == Change::cut_in_place ? new_hosts : old_hosts;
        EXPECT_EQ(memcmp(table, seen.data(), seen.size() * sizeof(LanNetInfoEntry)), 0);
        free(table);
        EXPECT_EQ(writer.wait(), 0);

        table = nullptr;
        const int next = get_lan_net_info(&table, &count);
        if (c.change == Change::removed) {
            EXPECT_EQ(next, -3);
        } else {
            EXPECT_EQ(next, 0);
            EXPECT_EQ(count, c.new_hosts);
        }
        free(table);
    }
}
