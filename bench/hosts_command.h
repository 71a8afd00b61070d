// SPDX-License-Identifier: MIT
// hgwlan hosts --json and hgwlan hosts (text) against their floor, in the
// same run: the library's device list plus the two raw netlink dumps
// (neighbours, bridge entries) that the command cannot do without, done by
// a program of their own (floor/hosts_floor.cpp), over a LAN whose kernel
// tables hold as many entries as the host table has hosts (sim_kernel.h).
// The same three calls inside the benchmark's process are shown beside it:
// what a process's start and fresh memory add.
#pragma once

namespace hgw::bench {

inline constexpr int kHostsSizes[] = {1000, 10000};
inline constexpr char kHostsFloor[] = "floor:device_list+neigh_dump+fdb_dump";
inline constexpr char kHostsFloorInProcess[] = "floor:device_list+neigh_dump+fdb_dump_in_process";
inline constexpr char kHostsCommand[] = "command:hgwlan_hosts_json";
// The same table as text (`hgwlan hosts`), against the same floor.
inline constexpr char kHostsTextCommand[] = "command:hgwlan_hosts_text";

// The sizes up to max_hosts.
void register_hosts_benchmarks(int max_hosts);

} // namespace hgw::bench
