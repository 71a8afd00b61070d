// SPDX-License-Identifier: MIT
// The benchmarked calls: every exported function at each LAN size, the
// floors they are measured against, and one call of each for the memory
// probe.
#pragma once

#include <functional>
#include <vector>

namespace hgw::bench {

// Hosts in the LAN host table.
inline constexpr int kSizes[] = {64, 1000, 10000};

// Names of the references, as they appear in the results.
inline constexpr char kUsleepFloor[] = "floor:usleep(1000)";
inline constexpr char kTableFloor[] = "floor:locked_table_load";
inline constexpr char kLeaseFloor[] = "floor:locked_lease_load";
inline constexpr char kMemcpyFloor[] = "floor:memcpy_of_table";
inline constexpr char kPerDevice[] = "ref:64x_hgw_get_dhcp_info_by_mac";

// The exported functions, in the order of the interface.
extern const char *const kExported[13];

// Registers everything with Google Benchmark, grouped by LAN size so that
// the simulated router changes its files only twice.
void register_benchmarks();

struct MemoryCase {
    const char *name;
    // One call; returns what the caller must free (or null).
    std::function<void *()> call;
};

// One call of each exported function over the current LAN.
std::vector<MemoryCase> memory_cases();

} // namespace hgw::bench
