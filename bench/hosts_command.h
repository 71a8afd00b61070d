// SPDX-License-Identifier: MIT
// hgwlan hosts --json and hgwlan hosts (text) against their floor, in the same run: the library's
// device list plus the two raw netlink dumps (neighbours, bridge entries)
// that the command cannot do without, over a LAN whose kernel tables hold
// as many entries as the host table has hosts (sim_kernel.h).
#pragma once

namespace hgw::bench {

inline constexpr int kHostsSizes[] = {1000, 10000};
inline constexpr char kHostsFloor[] = "floor:device_list+neigh_dump+fdb_dump";
inline constexpr char kHostsCommand[] = "command:hgwlan_hosts_json";
// The same table as text (`hgwlan hosts`), against the same floor.
inline constexpr char kHostsTextCommand[] = "command:hgwlan_hosts_text";

// The sizes up to max_hosts.
void register_hosts_benchmarks(int max_hosts);

} // namespace hgw::bench
