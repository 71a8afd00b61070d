// SPDX-License-Identifier: MIT
// The Multi-AP controller's view of its mesh: this router's own wired
// clients and those every agent reported in the documents its receiver
// stored, as rows of JSON objects. The front-ends print the rows as they
// are (--json), as a table or as a graph, so all of them agree.
#pragma once

#include <cjson/cJSON.h>

#include "buffer.h"
#include "json_out.h"
#include "station_info.h"

namespace hgwcli {

// How this router's own rows are shown in the AGENT column and the graph.
// In JSON they are "local": true with a null "agent", so no agent's name,
// which comes from the network, can pass for them.
inline constexpr char kThisRouter[] = "(this router)";

// An agent whose station info file was last written longer ago than this is
// stale: three missed 60-second topology rounds.
inline constexpr uint32_t kDefaultStaleAfter = 180;

// Whether an agent's name reads as kThisRouter once blanks around it are
// trimmed and ASCII case is folded.
bool reads_as_this_router(const char *agent);
// The agent's name safe on a terminal, quoted when it reads as kThisRouter,
// so that it differs from this router's rows.
void append_agent_name(Text &out, const char *agent);

// Agents that are ok but whose files are older than stale_after seconds
// become kStale.
void mark_stale(Agents &agents, uint32_t stale_after);

// {"agent", "device_name", "ip", "clients", "age", "state"} of each file, and
// "size" of one that is too large.
cJSON *agent_rows(const Agents &agents);

// The string member key of a row, or null.
const char *text_of(const cJSON *object, const char *key);
bool is_true(const cJSON *object, const char *key);

// Rows of {"local", "agent", "name", "name_source", "host_name", "ip", "mac",
// "ifname", "conn_time", "tx_rate", "rx_rate", "dup", "stale"}.
struct Mesh {
    Agents agents;
    bool have_agents = false;   // the station info directory was read
    int directory_error = 0;    // errno, when it was not (0: refused)
    const char *directory_problem = nullptr; // why it was not
    Json clients{cJSON_CreateArray()};
};

// This router's wired clients, named by the best name (their leases read
// once); false when the LAN host table cannot be read (no rows then).
bool add_router_clients(Mesh &mesh);
// Reads the station info directory and adds the clients of every agent
// whose file is ok or stale; then marks every MAC behind two agents or
// more (this router counts as one).
void add_agent_clients(Mesh &mesh, uint32_t stale_after);
// The MACs behind more than one agent.
size_t duplicate_macs(const Mesh &mesh);

} // namespace hgwcli
