// SPDX-License-Identifier: MIT
// The live view's cost per agent update, with few and with many agents.
#pragma once

#include <benchmark/benchmark.h>

namespace hgw::bench {

inline constexpr int kWatchAgents[] = {100, 20000};
inline constexpr char kWatchAgentUpdate[] = "watch:agent_update_less_settle";

void register_watch_benchmarks();

} // namespace hgw::bench
