// SPDX-License-Identifier: MIT
// hgwlan hosts --json against its floor, in the same run: the library's
// device list plus the two raw netlink dumps (neighbours, bridge entries)
// that the command cannot do without, over a LAN whose kernel tables hold
// as many entries as the host table has hosts (sim_kernel.h).
#pragma once

namespace hgw::bench {

inline constexpr int kHostsSizes[] = {1000, 10000};
inline constexpr char kHostsFloor[] = "floor:device_list+neigh_dump+fdb_dump";
inline constexpr char kHostsCommand[] = "command:hgwlan_hosts_json";

// The sizes up to max_hosts.
void register_hosts_benchmarks(int max_hosts);

} // namespace hgw::bench
