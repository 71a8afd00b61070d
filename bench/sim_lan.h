// SPDX-License-Identifier: MIT
// The LAN the benchmarks run against, put in place by the simulated router:
// the host table written by the table writer, and the simulated DHCP server
// running in a forked child with the leases.
//
//   64 hosts     128 leases, every host wired (the vendor data then has 64
//                wired clients); the hosts' leases are records 1, 3, ... 127,
//                between leases of clients that have left.
//   1,000 and    1,000 leases laid out the same way; every other host wired.
//   10,000 hosts
//
// Every fourth host has no name (its device name is then its MAC).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "hgwlan.h"

namespace hgw::bench {

class SimRouter {
public:
    SimRouter() = default;
    SimRouter(const SimRouter &) = delete;
    SimRouter &operator=(const SimRouter &) = delete;
    ~SimRouter() { stop_server(); }

    // Makes the LAN of this many hosts the current one (nothing to do when
    // it is already). Exits the program when the files cannot be written or
    // the server does not start.
    void use(int hosts);
    void stop_server();

    int host_count() const { return static_cast<int>(hosts_.size()); }
    int lease_count() const { return lease_count_; }
    const std::vector<LanNetInfoEntry> &hosts() const { return hosts_; }
    size_t table_bytes() const { return hosts_.size() * sizeof(LanNetInfoEntry); }
    size_t lease_bytes() const;

private:
    std::vector<LanNetInfoEntry> hosts_;
    int lease_count_ = 0;
    pid_t server_ = -1;
};

SimRouter &router();

int leases_for(int hosts);

// The hosts of a LAN of count hosts, every one wired or every other one.
std::vector<LanNetInfoEntry> make_hosts(int count, bool all_wired);

// The vendor data document of this many wired clients, as the builder
// writes it: the texts the receiver and the station info writer get.
std::string vendor_document(int devices);

} // namespace hgw::bench
