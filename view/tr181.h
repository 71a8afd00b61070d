// SPDX-License-Identifier: MIT
// The host view in the names of the standard data model of a gateway's LAN
// hosts (Device.Hosts.): HostNumberOfEntries once, every Host.{i} parameter
// of every host, one IPv4Address.{i}/IPv6Address.{i} row per address, with
// instance numbers from 1 in the order of the view.
//
// Values as the model encodes them: Active "true" or "false" (the model's
// Active is a boolean, so a host whose presence is unknown, for want of
// kernel data, says "false"; hosts' own text and JSON keep the unknown);
// ActiveLastChange in whole seconds, "2026-12-24T13:40:27Z", or the unknown
// time "0001-01-01T00:00:00Z"; HostName the best name when the table or a
// lease gave it, empty when it would be the MAC, cut to 64 bytes at a
// character boundary after it was made safe; references this router does
// not model (DHCPClient, AssociatedDevice, Layer1Interface,
// Layer3Interface) empty.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "hgwlan.h"
#include "lan_hosts.h"

namespace hgwcli {

// The view and the device list and lease slots it was merged from (its
// hosts' device and lease indexes point into them).
struct Tr181Input {
    const LanView *view;
    const Array<LanDevInfo> *devices;
    const Array<DhcpClientEntry> *leases;
    // Per host of the view, when Active last changed (ms since the epoch);
    // null in a one-shot listing, where it is the model's unknown time.
    const int64_t *active_last_change_ms = nullptr;
};

// "PATH\tVALUE\n" per parameter; values sanitized as text output is, a tab
// or a newline becoming '?' (append_terminal), so that a name cannot split a
// line.
void tr181_lines(const Tr181Input &in, Text &out);
// {"PATH": "VALUE", ...} in the same order; the values as the model encodes
// them, all strings; a name keeps its own characters (repaired to UTF-8,
// json_text escapes the controls).
cJSON *tr181_object(const Tr181Input &in);

// The length of the longest start of text (len bytes of valid UTF-8) that
// is at most limit bytes and ends at a character boundary.
size_t utf8_cut(const char *text, size_t len, size_t limit);

} // namespace hgwcli
