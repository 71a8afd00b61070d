// SPDX-License-Identifier: MIT
// One host of the merged view (lan_hosts.h) as the command prints it: the
// JSON object of `hosts --json` (the keys of a device, then the kernel's
// facts and the presence) and the row of its table.
#pragma once

#include <cstdint>
#include <cstdio>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "hgwlan.h"
#include "json_out.h"
#include "lan_hosts.h"
#include "table.h"

namespace hgwcli {

// What a record is made from: the merge's inputs and its result.
struct HostContext {
    const LanView *view;
    const Array<LanDevInfo> *devices;
    const Array<DhcpClientEntry> *leases;
    const KernelTables *kernel;   // null: not read
    LeaseClock clock;
    int64_t at_ms;                // when the tables were read: last_seen_at counts back from it
};

// The table's record and the lease of a host, or null.
const LanDevInfo *host_device(const HostContext &c, const LanHost &h);
const DhcpClientEntry *host_lease(const HostContext &c, const LanHost &h);

// The best name as `devices` makes it (the table's, the lease's, the MAC);
// its source ("table", "lease", "mac") is returned.
const char *host_name(const HostContext &c, const LanHost &h, Text &name);

// The hosts of c.view as the JSON array of `hosts --json`, written into
// out as json_text prints it for a member of the envelope. Each host is
// {"name","name_source","host_name","ip","mac","wired","ifname","port",
//  "lease","conn_time","tx_rate","rx_rate","ipv4","ipv6","bridge_port",
//  "vlan","sources","last_seen","last_seen_at","active","active_reason"}:
// what the table does not know is null for a host it lacks, "ip" is null
// without any IPv4 address. With f, what out holds (what it held before
// too) is written to f as the records are made, and the rest stays in out.
void hosts_json_text(const HostContext &c, Text &out, FILE *f = nullptr);
// One host's record as a tree (for a publisher that sends each on its
// own), read back from the same writer so that it cannot differ; null when
// out of memory.
cJSON *host_json(const HostContext &c, const LanHost &h);

// NAME, IP, IPV6 (the count, or the address when there is one), MAC, IFACE,
// BRIDGE PORT, ACTIVE (yes, no, -), SEEN (age; raw seconds when raw),
// SOURCES (a comma list).
void host_columns(Table &table);
void host_row(Table &table, const HostContext &c, const LanHost &h, bool raw);

// "yes", "no", "-"
const char *active_text(Active a);

} // namespace hgwcli
