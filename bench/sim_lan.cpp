// SPDX-License-Identifier: MIT
#include "sim_lan.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host_table_writer.h"
#include "lease_server.h"
#include "vendor_payload.h"

namespace hgw::bench {
namespace {

// For set-up failures that leave nothing to measure. exit() still runs static destructors, so a
// server already held by router() is stopped.
[[noreturn]] void die(const std::string &why)
{
    fprintf(stderr, "hgwlan-bench: %s\n", why.c_str());
    exit(1);
}

// N is deduced from the array, so a text too long for its field is cut and still ends in a null.
template <size_t N>
void set_text(char (&field)[N], const char *text)
{
    snprintf(field, N, "%s", text);
}

// The index fills the last four bytes, high byte first, so each host has its own MAC: host 258
// gets 02:00:00:00:01:02. The 0x02 marks it as locally administered.
void host_mac(int i, unsigned char mac[6])
{
    const auto n = static_cast<uint32_t>(i);
    const unsigned char bytes[6] = {0x02, 0x00, static_cast<unsigned char>(n >> 24),
                                    static_cast<unsigned char>(n >> 16),
                                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    memcpy(mac, bytes, 6);
}

uint32_t host_ip(int i)
{
    // 10.x.y.z: enough addresses for 10,000 hosts and more.
    const auto n = static_cast<uint32_t>(i) + 2;
    return htonl((10u << 24) | n);
}

// Odd records carry the hosts' leases, even ones those of clients that are
// no longer in the table.
std::vector<DhcpLeaseRecord> make_leases(int count, const std::vector<LanNetInfoEntry> &hosts)
{
    std::vector<DhcpLeaseRecord> leases(static_cast<size_t>(count));
    for (int j = 0; j < count; j++) {
        DhcpLeaseRecord &l = leases[static_cast<size_t>(j)];
        memset(&l, 0, sizeof l);
        // Records pair up: j = 1 is host 0 and j = 127 is host 63, so 1,000 leases cover hosts 0
        // to 499.
        const int host = j / 2;
        if (j % 2 == 1 && host < static_cast<int>(hosts.size())) {
            memcpy(l.chaddr, hosts[static_cast<size_t>(host)].mac, 6);
            l.yiaddr = hosts[static_cast<size_t>(host)].ip_addr;
            snprintf(l.hostname, sizeof l.hostname, "%s", hosts[static_cast<size_t>(host)].host_name);
        } else {
            // The 0x06 first byte and the 172.16 addresses keep departed clients apart from the
            // hosts, which use 0x02 and 10.x. Record 2 is 06:00:00:00:00:02 at 172.16.0.2.
            const unsigned char gone[6] = {0x06, 0x00, 0x00, 0x00, static_cast<unsigned char>(j >> 8),
                                           static_cast<unsigned char>(j)};
            memcpy(l.chaddr, gone, 6);
            l.yiaddr = htonl((172u << 24) | (16u << 16) | static_cast<uint32_t>(j));
            snprintf(l.hostname, sizeof l.hostname, "gone-%d", j);
        }
        l.expires = 86400u + static_cast<uint32_t>(j);
    }
    return leases;
}

// The simulated DHCP server with these leases, in a forked child; its pid
// once it is ready.
pid_t start_server(const std::vector<DhcpLeaseRecord> &leases)
{
    int ready[2];
    if (pipe(ready) != 0)
        die(std::string("pipe: ") + strerror(errno));
    // Output still buffered here would be copied into the child and could be written twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        die(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        close(ready[0]);
        sim::LeaseServerOptions options;
        options.leases = leases;
        options.on_ready = [fd = ready[1]] {
            const char byte = 1;
            if (write(fd, &byte, 1) != 1)
                _exit(3);
            close(fd);
        };
        // _exit() skips the exit handlers and static destructors the child inherited from the
        // parent.
        _exit(sim::run_lease_server(options));
    }
    // With the parent's write end closed, a child that dies early gives end of file, so read()
    // returns 0 and the failure shows at once, not after the 10 s.
    close(ready[1]);
    pollfd p = {ready[0], POLLIN, 0};
    char byte = 0;
    if (poll(&p, 1, 10000) != 1 || read(ready[0], &byte, 1) != 1)
        die("the simulated DHCP server did not get ready");
    close(ready[0]);
    return pid;
}

} // namespace

std::vector<LanNetInfoEntry> make_hosts(int count, bool all_wired)
{
    std::vector<LanNetInfoEntry> hosts(static_cast<size_t>(count));
    for (int i = 0; i < count; i++) {
        LanNetInfoEntry &h = hosts[static_cast<size_t>(i)];
        memset(&h, 0, sizeof h);
        const bool wired = all_wired || i % 2 == 0;
        host_mac(i, h.mac);
        char name[64];
        // For every fourth host (3, 7, 11) the format is empty and the argument goes unused, which
        // leaves the name blank.
        snprintf(name, sizeof name, i % 4 == 3 ? "" : "host-%05d", i);
        set_text(h.host_name, name);
        h.ip_addr = host_ip(i);
        h.medium = wired ? 0 : 1;
        // Wired hosts cycle through ports 1 to 4, matching eth0 to eth3: host 2 is on port 3,
        // eth2. Wireless ones have port 0.
        h.port = static_cast<uint8_t>(wired ? 1 + i % 4 : 0);
        char ifname[16];
        snprintf(ifname, sizeof ifname, wired ? "eth%d" : "wlan%d", i % 4);
        set_text(h.ifname, ifname);
        set_text(h.aux_text1, "aux-one");
        set_text(h.aux_text2, "aux-two");
        set_text(h.aux_text3, "");
        set_text(h.aux_text4, "aux-four");
        h.conn_time = 3600u + static_cast<uint32_t>(i);
        h.tx_rate = 1000;
        h.rx_rate = 866;
        h.aux_value1 = 1;
        h.aux_value2 = 2;
        h.aux_state = static_cast<uint8_t>(i % 2);
    }
    return hosts;
}

int leases_for(int hosts)
{
    return hosts <= 64 ? 128 : 1000;
}

size_t SimRouter::lease_bytes() const
{
    return static_cast<size_t>(lease_count_) * sizeof(DhcpLeaseRecord);
}

SimRouter &router()
{
    static SimRouter r;
    return r;
}

void SimRouter::use(int hosts)
{
    // The watch benchmark removes the station info directory when it is
    // done; the writer's benchmark, which may come next, needs it.
    mkdir(sim::kStaInfoDir, 0755);
    // Both must hold: after stop_server() the hosts are still here, but the server has to be
    // started again.
    if (host_count() == hosts && server_ > 0)
        return;
    hosts_ = make_hosts(hosts, hosts <= 64);
    std::string error;
    if (!sim::rewrite_host_table(hosts_, 0, error))
        die(error);
    const int leases = leases_for(hosts);
    // The leases only depend on the first hosts, which every size shares.
    if (leases != lease_count_ || server_ <= 0) {
        // The old server is reaped before the new one is forked. Going from 1,000 to 10,000 hosts
        // skips this, as both use 1,000 leases, while 64 to 1,000 needs it.
        stop_server();
        server_ = start_server(make_leases(leases, hosts_));
        lease_count_ = leases;
    }
}

void SimRouter::stop_server()
{
    if (server_ <= 0)
        return;
    kill(server_, SIGTERM);
    int status = 0;
    while (waitpid(server_, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a second call do nothing, such as the destructor's after an explicit stop, and tells
    // use() that no server runs.
    server_ = -1;
}

} // namespace hgw::bench
