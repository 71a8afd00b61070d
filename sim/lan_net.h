// SPDX-License-Identifier: MIT
// The simulated router's real LAN, built with iproute2 in the sandbox's
// network namespace (which plays the router):
//
//   br-lan 192.168.1.1/24 fd00:1::1/64 fe80::1/64
//     |-- eth0 ... wl1   one port per interface name of the config; behind
//     |                  each, a segment namespace with a bridge of its own,
//     |                  where that name's clients are plugged in
//     '-- lan-spare      a port that never goes down: when a bridge's last
//                        port goes down the kernel flushes its neighbours
//   wan0 203.0.113.1/24  outside br-lan, to a gateway namespace at
//                        203.0.113.254 (the router holds its neighbour entry)
//
// Each present host (every host and client line of the config) is a network
// namespace of its own, kept by a process that lives as long as the owner
// (the process that built the LAN) and no longer, with one link lan0: the
// host's MAC, its IPv4 address /24, the link-local address the kernel makes
// from the MAC, and fd00:1::N/64 where N is the IPv4 address's last number
// written in digits (192.168.1.10 is fd00:1::10). Duplicate address detection
// is off, so no address is ever tentative. Nothing is joined to a namespace
// the sandbox did not make, and no client has a route beyond its /24 and /64.
//
// What was built is recorded under /var/run/lan-net/, so that later calls,
// from this process or another (the command lan-net), find the namespaces.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "lan_config.h"
#include "lan_traffic.h"

namespace hgw::sim {

inline constexpr char kLanNetDir[] = "/var/run/lan-net";
inline constexpr char kLanBridge[] = "br-lan";
inline constexpr char kSparePort[] = "lan-spare";
inline constexpr char kClientLink[] = "lan0";
inline constexpr char kRouterIpv4[] = "192.168.1.1";
inline constexpr char kRouterIpv6[] = "fd00:1::1";
inline constexpr char kRouterLinkLocal[] = "fe80::1";
inline constexpr char kWanPort[] = "wan0";
inline constexpr char kWanRouter[] = "203.0.113.1";
inline constexpr char kWanGateway[] = "203.0.113.254";

struct LanClient {
    std::string key;  // the MAC's twelve hex digits; names its link on the segment ("c" KEY)
    std::string mac;  // aa:bb:cc:dd:ee:ff
    std::string ipv4; // "" for none
    std::string ipv6; // its fd00:1::/64 address, "" for none
    std::string port; // the router's port it is behind
    std::string name; // the config's name, for finding it; may be "" or shared
    pid_t ns = 0;     // the process that keeps its network namespace
    pid_t sender = 0; // its traffic, while that runs
    bool link_up = true;
};

struct LanPort {
    std::string name;
    pid_t ns = 0; // the segment's namespace
};

struct LanNet {
    pid_t owner = 0;
    pid_t gateway = 0;
    std::vector<LanPort> ports;
    std::vector<LanClient> clients;
};

// "" when this process may build the LAN here (inside the sandbox's network
// namespace, with network namespaces, veth pairs and bridges to be had and
// iproute2 installed), else why not.
std::string lan_unavailable();

// Builds the LAN of the config's present hosts (its host and client lines),
// owned by owner: its namespaces end when that process does. Replaces a LAN
// built before. false with why (and nothing left up).
bool lan_up(const LanConfig &config, pid_t owner, std::string &error);
// Ends the clients' traffic and namespaces and removes the router's links;
// true when nothing is left, also when nothing was up.
bool lan_down(std::string &error);
// The LAN as recorded; false with why when none is up.
bool lan_load(LanNet &net, std::string &error);

// A client by its MAC (any form of lan_config.h) or by a name only it has.
const LanClient *find_client(const LanNet &net, const std::string &which);

// Starts the client's traffic to the router (192.168.1.1, fd00:1::1 and
// fe80::1 on lan0) in the background, in its namespace, replacing traffic it
// sends already; the plan's owner is the LAN's.
bool lan_send(const std::string &which, const TrafficPlan &plan, std::string &error);
// The client stops sending: it goes quiet, its link stays up.
bool lan_quiet(const std::string &which, std::string &error);
// The client leaves: quiet, then its link goes down. Its port's link goes down
// too when no other client behind it has its link up, as a switch port loses
// its carrier when the cable is pulled.
bool lan_leave(const std::string &which, std::string &error);
// It comes back: its link and its port's link up again (quiet until sent).
bool lan_back(const std::string &which, std::string &error);
// Its link moves to the segment behind another port (made when the router
// has none of that name); its traffic goes on.
bool lan_move(const std::string &which, const std::string &port, std::string &error);
// Runs argv in the client's network namespace and waits: its wait status, or
// -1 with why.
int lan_exec(const std::string &which, const std::vector<std::string> &argv, std::string &error);

} // namespace hgw::sim
