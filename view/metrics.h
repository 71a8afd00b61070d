// SPDX-License-Identifier: MIT
// The host view and the agents as Prometheus text exposition, for a node
// exporter's textfile collector or a scrape through the web server: counts
// of hosts by medium, each agent's clients and age, and, when asked, one
// series per host (costly to a time-series store, so not by default).
#pragma once

#include <cstddef>

#include "buffer.h"
#include "host_record.h"
#include "station_info.h"

namespace hgwcli {

struct MetricsInput {
    const HostContext *hosts;
    const Agents *agents;     // null: no station info directory
    bool per_host = false;
};

// Every series with its HELP and TYPE lines:
//   hgwlan_hosts{medium}, hgwlan_hosts_active{medium} (medium: wired,
//   wireless, or unknown for a host the table does not know; the active
//   counts only when the kernel could be read, since presence is unknown
//   otherwise), hgwlan_agent_clients{agent} (agents whose document is ok or
//   stale), hgwlan_agent_age_seconds{agent};
//   with per_host: hgwlan_host_info{mac,name,ip,ifname,medium} 1,
//   hgwlan_host_active{mac} (presence known only) and
//   hgwlan_host_last_seen_seconds{mac} (when the kernel saw the host).
void metrics_text(const MetricsInput &in, Text &out);

// A label value between its quotes: valid UTF-8 (U+FFFD for each invalid
// sequence), and backslash, double quote and line feed escaped as the
// format wants. Names come from clients and agents.
void append_label_value(Text &out, const char *text, size_t len);

} // namespace hgwcli
