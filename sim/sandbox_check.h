// SPDX-License-Identifier: MIT
// Whether this process runs inside the project's sandbox: a private mount
// namespace whose /var is a fresh tmpfs (scripts/sandbox).
#pragma once

#include <string>

namespace hgw::sim {

// The /var of the sandbox, never the machine's own.
bool in_sandbox() noexcept;

// Exits with a one-line message when not in the sandbox.
void require_sandbox(const char *program) noexcept;

// Whether this process's network namespace is one the sandbox made, never
// the one it was started from (HGWLAN_OUTER_NETNS, which scripts/sandbox
// sets) nor PID 1's where that can be read: the simulated LAN's links and
// packets go only there. false with why.
bool in_sandbox_network(std::string &why);

} // namespace hgw::sim
