// SPDX-License-Identifier: MIT
#include "support/dhcp_server.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include "lan_config.h"

namespace hgw::test {

Child start_dhcp_server(sim::LeaseServerOptions options)
{
    // Made before the fork, so that parent and child hold the same pipe.
    Signal ready;
    options.on_ready = [&ready] { ready.notify(); };
    // Capturing by reference works because the child has its own copy of this stack frame and
    // never returns from spawn().
    Child server = Child::spawn([&options] { return sim::run_lease_server(options); });
    // A failure is recorded and the Child still returned, so its destructor ends the process.
    EXPECT_TRUE(ready.wait()) << "the simulated DHCP server did not get ready";
    return server;
}

Child serve_leases(std::vector<DhcpLeaseRecord> leases)
{
    sim::LeaseServerOptions options;
    options.leases = std::move(leases);
    options.stamp_next_second = true;
    return start_dhcp_server(std::move(options));
}

// The server must not have been waited for already: its pid is then -1, and kill() with -1
// addresses every process it may signal. A server that SIGTERM kills outright gives 128 + 15 =
// 143.
int stop_dhcp_server(Child &server)
{
    kill(server.pid(), SIGTERM);
    return server.wait();
}

DhcpLeaseRecord make_lease(const char *mac, const char *ip, uint32_t expires, const char *name)
{
    DhcpLeaseRecord lease = {};
    EXPECT_TRUE(sim::parse_mac(mac, lease.chaddr)) << mac;
    EXPECT_EQ(inet_pton(AF_INET, ip, &lease.yiaddr), 1) << ip;
    lease.expires = expires;
    // A name that is too long is cut, and always terminated.
    snprintf(lease.hostname, sizeof lease.hostname, "%s", name);
    return lease;
}

void write_leases(const std::vector<DhcpLeaseRecord> &leases)
{
    write_lease_bytes(sim::lease_file_bytes(leases));
}

void write_lease_bytes(const std::vector<unsigned char> &bytes)
{
    ASSERT_TRUE(sim::write_lease_file(bytes)) << kLeasePath;
}

void write_stale_pid_file()
{
    Child gone = Child::spawn([] { return 0; });
    // Taken before wait(), which resets the stored pid to -1.
    const pid_t pid = gone.pid();
    gone.wait();
    write_file(kServerPidPath, std::to_string(pid) + "\n");
}

void clear_dhcp_files()
{
    remove_file(kServerPidPath);
    // A test may leave a directory in its place.
    std::error_code ignored;
    // The overload with an error code does not throw, so a missing path is no failure.
    std::filesystem::remove_all(kLeasePath, ignored);
    remove_file(sim::kSignalCountPath);
}

} // namespace hgw::test
