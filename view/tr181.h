// SPDX-License-Identifier: MIT
// The host view in the names of the standard data model of a gateway's LAN
// hosts (Device.Hosts.): HostNumberOfEntries once, every Host.{i} parameter
// of every host, one IPv4Address.{i}/IPv6Address.{i} row per address, with
// instance numbers from 1 in the order of the view.
#pragma once

#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "hgwlan.h"
#include "lan_hosts.h"

namespace hgwcli {

struct Tr181Input {
    const LanView *view;
    const Array<LanDevInfo> *devices;
    const Array<DhcpClientEntry> *leases;
    // Per host of the view, when Active last changed (ms since the epoch);
    // null in a one-shot listing, where it is the model's unknown time.
    const int64_t *active_last_change_ms = nullptr;
};

// "PATH\tVALUE\n" per parameter; values sanitized as text output is, a tab
// or a newline becoming '?'.
void tr181_lines(const Tr181Input &in, Text &out);
// {"PATH": "VALUE", ...} in the same order; the values as the model encodes
// them, all strings.
cJSON *tr181_object(const Tr181Input &in);

} // namespace hgwcli
