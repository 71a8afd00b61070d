// SPDX-License-Identifier: MIT
// The interface's diagnostic lines, all in one list: each line's name, the
// function it names, its number, its text and its stream. The exported
// functions (hgwlan.cpp) print them; the layers below only say which apply.
#pragma once

#include <cstdint>

// X(name, function, number, format, to_stderr), in print order: the lines
// without an argument are printed in this order when a call collects
// several, which is the order in which a call meets them (the table's read,
// its failure, the views' failures, the lease file's). function is null
// where the line names none; the format then takes only the line's
// argument, else the function and the number first. The texts and numbers
// are the historical library's, typos included: firmware scripts match
// them.
#define HGW_DIAGNOSTIC_LINES(X)                                                                   \
    /* read_data_from_file: bytes are missing */                                                   \
    X(kReadShort, "read_data_from_file", 113, "(%s:%d),Read file data failed!\n", false)           \
    /* get_lan_net_info: the table's read failed outright */                                      \
    X(kTableReadError, "get_lan_net_info", 184, "(%s)%d read file error!\n", false)                \
    /* the device list (and the wired list) without a table */                                    \
    X(kDeviceListNoTable, "hgw_lan_get_lan_dev_info", 771, "(%s)%d  get lan net info faild!\n",    \
      false)                                                                                      \
    /* the wired list without a table */                                                           \
    X(kWiredListNoTable, "hgw_lan_get_wired_client_info", 890,                                    \
      "(%s)%d get lan net info failed!\n", false)                                                 \
    /* the L2 list without a table */                                                              \
    X(kL2ListNoTable, "hgw_ethernet_get_l2_list", 933, "(%s)%d  hgw get lan net info failed!\n",  \
      false)                                                                                      \
    /* the vendor data builder without the wired list */                                          \
    X(kVendorNoClients, "map_fill_topo_response_vendor_data", 1330,                               \
      "[%s %d] get lan client info error!\n", false)                                              \
    /* the pid file could not be opened */                                                         \
    X(kPidFileUnreadable, nullptr, 0, "Read pid file error!\n", true)                              \
    /* the lease file's read delivered no byte */                                                  \
    X(kLeaseReadNothing, nullptr, 0, "No bytes are read to the buffer!\n", false)                  \
    /* hgw_set_lock: an unknown code (no argument, but printed alone) */                          \
    X(kSetLockInvalid, "hgw_set_lock", 46, "\n%s:%d Invalid argument!!!\n", false)                 \
    /* Lines with an argument, never collected. */                                                 \
    /* flock_set, and the table's failed lock calls: the lock type */                             \
    X(kRecordLockFailed, nullptr, 0, "Lock failed:type = %d\n", false)                             \
    /* the L2 list's flag, after its failure line */                                               \
    X(kL2ListFlag, "hgw_ethernet_get_l2_list", 934, "[%s](%d) flag is %d\n", false)                \
    /* a station info file that could not be opened: its path */                                  \
    X(kStaInfoOpenError, nullptr, 0, "Error opening %s!\n", false)

namespace hgw {

enum class Line : unsigned char {
#define HGW_LINE_NAME(name, function, number, format, to_stderr) name,
    HGW_DIAGNOSTIC_LINES(HGW_LINE_NAME)
#undef HGW_LINE_NAME
    kCount,
};

// Lines collected by a layer for the exported function to print.
using LineSet = uint32_t;

[[nodiscard]] constexpr LineSet line_bit(Line line) noexcept
{
    return LineSet{1} << static_cast<unsigned>(line);
}

static_assert(static_cast<unsigned>(Line::kCount) <= 32);

// Prints one line of the list; arg is its argument, where it has one.
void say(Line line) noexcept;
void say(Line line, int arg) noexcept;
void say(Line line, const char *arg) noexcept;

// Prints every line of lines in the list's order.
void say_all(LineSet lines) noexcept;

} // namespace hgw
