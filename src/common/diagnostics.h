// SPDX-License-Identifier: MIT
// The interface's diagnostic lines, all in one table (diagnostics.cpp): the
// function each line names, its number, its text and its stream. The
// exported functions print them; the layers below only say which apply.
#pragma once

#include <cstdint>

namespace hgw {

// One entry each. The first ones take no argument and can be collected in a
// LineSet; they are printed in this order, which is the order in which a
// call meets them (the table's read, its failure, the views' failures, the
// lease file's).
enum class Line : unsigned char {
    kReadShort,          // read_data_from_file: bytes are missing
    kTableReadError,     // get_lan_net_info: the table's read failed outright
    kDeviceListNoTable,  // the device list (and the wired list) without a table
    kWiredListNoTable,   // the wired list without a table
    kL2ListNoTable,      // the L2 list without a table
    kVendorNoClients,    // the vendor data builder without the wired list
    kPidFileUnreadable,  // the pid file could not be opened (standard error)
    kLeaseReadNothing,   // the lease file's read delivered no byte
    // Lines with an argument.
    kSetLockInvalid,     // hgw_set_lock: an unknown code (no argument, but never collected)
    kRecordLockFailed,   // flock_set, and the table's failed lock calls: the lock type
    kL2ListFlag,         // the L2 list's flag, after its failure line
    kStaInfoOpenError,   // a station info file that could not be opened: its path
    kCount,
};

// Lines collected by a layer for the exported function to print.
using LineSet = uint32_t;

[[nodiscard]] constexpr LineSet line_bit(Line line) noexcept
{
    return LineSet{1} << static_cast<unsigned>(line);
}

static_assert(static_cast<unsigned>(Line::kCount) <= 32);

// Prints one line of the table; arg is its argument, where it has one.
void say(Line line) noexcept;
void say(Line line, int arg) noexcept;
void say(Line line, const char *arg) noexcept;

// Prints every line of lines in the table's order.
void say_all(LineSet lines) noexcept;

// Hook for failed lock calls: lines printed while a wait goes on.
using FailureHook = void (*)() noexcept;

} // namespace hgw
