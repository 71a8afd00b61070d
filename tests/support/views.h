// SPDX-License-Identifier: MIT
// What the tests of the views over the LAN host table (device list, wired
// list, L2 list) share: numbered hosts, untouched-memory checks, and the
// table made unavailable in the two ways the views must survive.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hgwlan.h"

namespace hgw::test {

// Output arrays start out filled with this, so that any byte a call writes
// shows.
inline constexpr unsigned char kFill = 0xAA;

bool all_bytes(const void *p, size_t n, unsigned char value);

// 02:00:00:00:HH:LL, HHLL being i: a record can be traced back to its host.
std::string numbered_mac(int i);
// Host i of a test table: numbered_mac(i), named "host<i>", on eth0 port 1.
LanNetInfoEntry numbered_host(int i, bool wired = true);
std::vector<LanNetInfoEntry> numbered_hosts(int n, const std::function<bool(int)> &wired);

enum class TableFault {
    kNoTable,     // no /var/lannetinfo at all
    kLockBudget,  // a table whose lock calls all fail until the loader gives up
    kDirectory,   // a directory in its place: it opens, and its read fails
    kUnreadable,  // a regular file whose read fails outright
    kFifo,        // a FIFO with no writer in its place, which would hang an open
};
// "no_table", "lock_budget", ...: for the names of parameterised tests.
const char *name_of(TableFault fault);
inline void PrintTo(TableFault fault, std::ostream *os)
{
    *os << name_of(fault);
}

// Runs call while the table cannot be had, and returns what it printed after
// the loader's own lines: "Lock failed" lines (kLockBudget, at least one),
// the read's failure and the loader's (kDirectory, kUnreadable), nothing
// (kNoTable, kFifo).
std::string output_without_table(TableFault fault, const std::function<void()> &call);

} // namespace hgw::test
