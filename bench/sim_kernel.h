// SPDX-License-Identifier: MIT
// The kernel's side of the benchmarks' LAN: what the neighbour table and
// the bridge's forwarding database hold on a router with this many hosts.
// Each LAN size gets a network namespace of the benchmark's own, made once
// and entered again when that size is measured, so that switching sizes
// (the repetitions run in random order) costs one setns().
//
// In each: br-lan with the ports the table names (eth0-eth3, wlan0-wlan3,
// veth pairs whose other ends stay in the same namespace), and per host of
// the table an IPv4 neighbour (its table address, REACHABLE), an IPv6
// neighbour (fd00:1::/64, STALE) on br-lan and a dynamic bridge entry on its
// port. The links are up but have no addresses, so next to nothing is sent,
// and that stays in the namespace; the neighbours carry NTF_EXT_LEARNED so
// that the kernel's garbage collection leaves them be during a long run.
#pragma once

#include <string>
#include <vector>

#include "hgwlan.h"

namespace hgw::bench {

class SimKernel {
public:
    SimKernel() = default;
    SimKernel(const SimKernel &) = delete;
    SimKernel &operator=(const SimKernel &) = delete;
    ~SimKernel();

    // Enters the namespace of these hosts' LAN, making it on first use.
    // False, with why, when it cannot (no network namespace, no iproute2).
    bool use(const std::vector<LanNetInfoEntry> &hosts, std::string &why);

    // What each LAN holds, for the benchmarks' checks.
    static size_t neighbours_of(size_t hosts) { return 2 * hosts; }
    static size_t fdb_entries_of(size_t hosts) { return hosts; }

private:
    struct Lan {
        size_t hosts;
        int ns_fd;
    };
    std::vector<Lan> lans_;
};

SimKernel &kernel();

} // namespace hgw::bench
