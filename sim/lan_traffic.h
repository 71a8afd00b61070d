// SPDX-License-Identifier: MIT
// A simulated client's traffic to the router: a UDP datagram to each
// destination on a schedule, bounded in count and time, so that the bridge
// learns the client's MAC on its port and the router's neighbour table
// confirms its addresses (the router answers a datagram to a closed port with
// ICMP, and the client answers the router's probe), as on a real LAN.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

namespace hgw::sim {

inline constexpr unsigned kMaxTrafficCount = 100000;
inline constexpr unsigned kMaxTrafficSeconds = 3600;
inline constexpr unsigned kMinTrafficEveryMs = 10;

struct TrafficPlan {
    unsigned count = 60;     // datagrams to each destination, at most
    unsigned every_ms = 1000;
    unsigned for_s = 60;     // and for no longer than this
    unsigned short port = 9; // discard, closed on the router
    pid_t owner = 0;         // stop when this process is gone (0: no owner)
};

// "" or why the plan is out of its bounds.
std::string traffic_plan_error(const TrafficPlan &plan);

// Sends the plan's datagrams to each numeric destination ("192.168.1.1",
// "fd00:1::1", "fe80::1%lan0"), from this process's network namespace, which
// must be one the sandbox made (sandbox_check.h). A datagram the kernel
// cannot send now (a link down) is skipped, not retried. false with why for a
// bad plan, destination or namespace.
bool send_traffic(const TrafficPlan &plan, const std::vector<std::string> &destinations,
                  std::string &error);

} // namespace hgw::sim
