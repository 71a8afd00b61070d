// SPDX-License-Identifier: MIT
// The agent's side of the vendor data: its wired clients as one compact JSON
// document for the topology response.
#pragma once

#include "common/file_lock.h"
#include "diagnostics.h"
#include "multiap/json_tree.h"

namespace hgw {

struct VendorData {
    JsonText text;           // null: no document (see below)
    bool no_table = false;   // the wired list had no host table
    LineSet lines = 0;       // the interface's lines of the wired list
};

// The document of this device (ip, name) and at most kMaxVendorClients of
// its wired clients, with every string made valid UTF-8. No text when the
// wired list fails, there is no wired client, or no memory. Failed lock
// calls on the table go to on_lock_failure.
[[nodiscard]] VendorData vendor_data(const char *ip, const char *name, FailureHook on_lock_failure) noexcept;

inline constexpr int kMaxVendorClients = 64;

} // namespace hgw
