// SPDX-License-Identifier: MIT
// Whether this process runs inside the project's sandbox: a private mount
// namespace whose /var is a fresh tmpfs (scripts/sandbox).
#pragma once

namespace hgw::sim {

// The /var of the sandbox, never the machine's own.
bool in_sandbox() noexcept;

// Exits with a one-line message when not in the sandbox.
void require_sandbox(const char *program) noexcept;

} // namespace hgw::sim
