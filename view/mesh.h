// SPDX-License-Identifier: MIT
// The Multi-AP controller's view of its mesh: this router's own wired
// clients and those every agent reported in the documents its receiver
// stored, as rows of JSON objects. The front-ends print the rows as they
// are (--json), as a table or as a graph, so all of them agree.
#pragma once

#include <cjson/cJSON.h>

#include "json_out.h"
#include "station_info.h"

namespace hgwcli {

// The agent column of this router's own clients.
inline constexpr char kThisRouter[] = "(this router)";

// {"agent", "device_name", "ip", "clients", "age_s", "state"} of each file, and
// "size" of one too large.
cJSON *agent_rows(const Agents &agents);

// The string member key of a row, or null.
const char *text_of(const cJSON *object, const char *key);

// Rows of {"agent", "name", "ip", "mac", "ifname", "conn_time", "tx_rate",
// "rx_rate", "duplicate"}.
struct Mesh {
    Agents agents;
    bool have_agents = false;   // the station info directory was read
    int directory_error = 0;    // errno, when it was not (0: refused)
    const char *directory_problem = nullptr; // why it was not
    Json clients{cJSON_CreateArray()};
};

// This router's wired clients; false when the LAN host table cannot be
// read (no rows then).
bool add_router_clients(Mesh &mesh);
// Reads the station info directory and adds the clients of every agent
// whose file is ok; then marks every MAC behind two agents or more.
void add_agent_clients(Mesh &mesh);

} // namespace hgwcli
