// SPDX-License-Identifier: MIT
// The device views of the LAN: every host as a device record, and the wired
// ones alone. Both read the host table once, making the records from its
// pieces while it is locked, and then join one lease snapshot to them.
#pragma once

#include <span>

#include "common/diagnostics.h"
#include "hgwlan.h"

namespace hgw {

struct ViewResult {
    bool ok = false; // false: no host table
    int count = 0;   // records made
    LineSet lines = 0; // the interface's lines of the loads beneath
};

// Every host of the table, in its order, as far as out reaches; the rest of
// out is cleared (all of it without a table). Failed lock calls on the
// table go to on_lock_failure.
[[nodiscard]] ViewResult device_list(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept;

// The wired hosts of the whole table, as far as out reaches; the rest of out
// is left as it was.
[[nodiscard]] ViewResult wired_clients(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept;

// The wired list's lines when it has no table (the device list's, then its
// own).
inline constexpr LineSet kWiredListFailed =
    line_bit(Line::kDeviceListNoTable) | line_bit(Line::kWiredListNoTable);

} // namespace hgw
