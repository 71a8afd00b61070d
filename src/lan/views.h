// SPDX-License-Identifier: MIT
// The views of the LAN host table: every host as a device record, the wired
// ones alone (device_views.cpp), and port, MAC and interface of every host
// (l2_list.cpp). The device views read the table once, making the records
// from its pieces while it is locked, and then join one lease snapshot to
// them.
#pragma once

#include <span>

#include "common/file_lock.h"
#include "diagnostics.h"
#include "hgwlan.h"

namespace hgw {

// What a view made.
struct ViewResult {
    bool ok = false;   // false: no host table
    int count = 0;     // records made
    LineSet lines = 0; // the interface's lines of the loads beneath
};

// Every host of the table, in its order, as far as out reaches; the rest of
// out is cleared (all of it without a table). Failed lock calls on the
// table go to on_lock_failure.
[[nodiscard]] ViewResult device_list(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept;

// The wired hosts of the whole table, as far as out reaches; the rest of out
// is left as it was.
[[nodiscard]] ViewResult wired_clients(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept;

// Every host's L2 entry, as far as out reaches; the rest of out is cleared
// (all of it without a table).
[[nodiscard]] ViewResult l2_list(std::span<L2Entry> out, FailureHook on_lock_failure) noexcept;

} // namespace hgw
