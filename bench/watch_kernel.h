// SPDX-License-Identifier: MIT
// hgwlan watch against the kernel's tables, in a network namespace of the
// benchmark's own: from a bridge or neighbour entry's change to its line
// (less the settle), how late an inactive line comes after its deadline
// (each the median of a run's samples), and the command's share of a CPU
// while 10,000 neighbour and bridge entries churn.
#pragma once

#include <benchmark/benchmark.h>

namespace hgw::bench {

inline constexpr char kWatchFdbToLine[] = "watch:kernel_fdb_to_line_less_settle";
inline constexpr char kWatchNeighToLine[] = "watch:kernel_neigh_to_line_less_settle";
inline constexpr char kWatchInactiveLate[] = "watch:inactive_after_its_deadline";
inline constexpr char kWatchChurnCpu[] = "watch:cpu_10000_entries_churning";
// The churn: this many neighbour and as many bridge changes a second.
inline constexpr int kChurnPerSecond = 1000;
inline constexpr int kChurnEntries = 10000;
inline constexpr int kChurnSeconds = 3;

void register_watch_kernel_benchmarks();

} // namespace hgw::bench
