// SPDX-License-Identifier: MIT
// agents, agent NAME, mesh: the Multi-AP controller's view of its mesh
// (mesh.h), printed: the rows as the --json document, as a table, or as a
// Graphviz graph, so all of them agree.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "buffer.h"
#include "cli.h"
#include "format.h"
#include "json_out.h"
#include "mesh.h"
#include "run_file_checks.h"
#include "station_info.h"
#include "table.h"

namespace hgwcli {
namespace {

// A missing directory, one that cannot be opened, or one the receiver
// would not trust (a link, another user's), which no reader trusts either.
int no_directory(int error, const char *problem)
{
    if (error == 0)
        return fail(kNoData, "station info directory %s refused: %s", kStaInfoDir, problem);
    return fail(kNoData, "no station info directory %s (%s)", kStaInfoDir,
                error == ENOENT ? "the controller creates it" : problem);
}

// This router's wired clients and every agent's; the agents' file problems
// are warnings here. kOk, or the exit code when the LAN host table cannot
// be read and required says it must.
int load_mesh(Mesh &mesh, bool required)
{
    if (!add_router_clients(mesh)) {
        if (required)
            return fail(kNoData, "%s", host_table_problem().text);
        note("%s", host_table_problem().text);
    }
    add_agent_clients(mesh);
    if (!required)
        return kOk;
    if (!mesh.have_agents && mesh.directory_error != ENOENT)
        return no_directory(mesh.directory_error, mesh.directory_problem);
    if (!mesh.have_agents)
        note("no station info directory %s: no agents", kStaInfoDir);
    for (const Agent &agent : mesh.agents.list) {
        if (agent.state != AgentState::kOk) {
            Text name;
            append_terminal(name, agent.name, strlen(agent.name));
            note("agent '%s': %s", name.c_str(), state_text(agent.state));
        }
    }
    return kOk;
}

// A table column from a member of the rows.
struct Column {
    const char *title, *key;
    enum Kind : unsigned char { kText, kNumber, kDuration, kFlag } kind;
};

constexpr Column kAgentColumns[] = {
    {"AGENT", "agent", Column::kText},        {"DEVICE", "device_name", Column::kText},
    {"IP", "ip", Column::kText},              {"CLIENTS", "clients", Column::kNumber},
    {"AGE", "age_s", Column::kDuration},      {"STATE", "state", Column::kText},
};
// The mesh's columns; an agent's are those between the first and the last.
constexpr Column kClientColumns[] = {
    {"AGENT", "agent", Column::kText},          {"NAME", "name", Column::kText},
    {"IP", "ip", Column::kText},                {"MAC", "mac", Column::kText},
    {"IFACE", "ifname", Column::kText},         {"CONNECTED", "conn_time", Column::kDuration},
    {"TX RATE", "tx_rate", Column::kNumber},    {"RX RATE", "rx_rate", Column::kNumber},
    {"DUP", "duplicate", Column::kFlag},
};

// The rows as the --json document, or as a table of the columns; none says
// why there are no rows, and summary, when given, counts them.
int print_rows(const Args &args, const cJSON *rows, const Column *columns, size_t count,
               const char *none, void (*summary)(Table &, const cJSON *) = nullptr)
{
    if (args.json())
        return print_document(rows);
    Table table;
    for (size_t c = 0; c < count; c++)
        table.column(columns[c].title, columns[c].kind == Column::kNumber ||
                                           columns[c].kind == Column::kDuration);
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, rows)
    {
        for (size_t c = 0; c < count; c++) {
            const cJSON *item = cJSON_GetObjectItemCaseSensitive(row, columns[c].key);
            if (columns[c].kind == Column::kFlag)
                table.cell(cJSON_IsTrue(item) ? "yes" : "-");
            else if (cJSON_IsString(item))
                table.router_cell(item->valuestring, strlen(item->valuestring));
            else if (!cJSON_IsNumber(item))
                table.cell("-");
            else if (columns[c].kind == Column::kDuration && !args.seconds())
                table.cell(duration_text(static_cast<uint32_t>(item->valuedouble)).text);
            else
                table.cell(number_text(static_cast<uint32_t>(item->valuedouble)).text);
        }
    }
    if (summary != nullptr)
        summary(table, rows);
    return print_table(args, table, none);
}

// The mesh's last line: how many clients, and how many of them are seen
// behind another agent too.
void mesh_summary(Table &table, const cJSON *rows)
{
    size_t n = 0, duplicates = 0;
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, rows)
    {
        n++;
        duplicates += cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(row, "duplicate"));
    }
    table.summary("%zu wired clients, %zu with a MAC behind another agent too", n, duplicates);
}

// Text inside a quoted Graphviz string: terminal-safe, '"' and '\' escaped.
void append_escaped(Text &dot, const char *text)
{
    Text safe;
    append_terminal(safe, text, strlen(text));
    for (const char *p = safe.c_str(); *p != '\0'; p++) {
        if (*p == '"' || *p == '\\')
            dot.push('\\');
        dot.push(*p);
    }
}

// A node's name: "agent NAME", "client MAC" or "client N" for a client
// without a MAC; the router's is router.
void append_id(Text &dot, const cJSON *row, bool client, size_t n)
{
    const char *agent = text_of(row, "agent");
    const char *mac = text_of(row, "mac");
    if (!client && strcmp(agent, kThisRouter) == 0) {
        dot.append("router");
        return;
    }
    dot.append(client ? "\"client " : "\"agent ");
    if (!client)
        append_escaped(dot, agent);
    else if (mac != nullptr && mac[0] != '\0')
        append_escaped(dot, mac);
    else
        dot.appendf("%zu", n);
    dot.push('"');
}

// A node: its name, and a label of the row's members, one line each.
void append_node(Text &dot, const cJSON *row, bool client, size_t n, const char *extra)
{
    static const char *const kAgentLines[] = {"agent", "device_name", "ip", "state"};
    static const char *const kClientLines[] = {"name", "ip", "mac", "ifname"};
    dot.append("  ");
    append_id(dot, row, client, n);
    dot.append(" [label=\"");
    bool first = true;
    for (const char *key : client ? kClientLines : kAgentLines) {
        const char *text = text_of(row, key);
        if (text == nullptr)
            continue;
        dot.append(first ? "" : "\\n");
        append_escaped(dot, text);
        first = false;
    }
    dot.appendf("\"%s];\n", extra);
}

void append_edge(Text &dot, const cJSON *row, bool client, size_t n)
{
    dot.append("  ");
    if (client) {
        append_id(dot, row, false, 0);
    } else {
        dot.append("router");
    }
    dot.append(" -> ");
    append_id(dot, row, client, n);
    dot.append(";\n");
}

// The router, its agents and every client as one Graphviz digraph. A client
// node is named by its MAC, so a MAC behind several agents is one node
// with an edge from each, drawn red, and labelled as its first row says.
int show_dot(const Mesh &mesh)
{
    Text dot;
    dot.append("digraph mesh {\n  rankdir=LR;\n  node [shape=box, fontsize=10];\n"
               "  router [label=\"(this router)\", shape=doubleoctagon];\n");
    const Json agents(agent_rows(mesh.agents));
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, agents.get())
    {
        const bool ok = strcmp(text_of(row, "state"), "ok") == 0;
        append_node(dot, row, false, 0, ok ? ", shape=ellipse" : ", shape=ellipse, style=dashed");
        append_edge(dot, row, false, 0);
    }
    const cJSON *rows = mesh.clients.get();
    size_t n = static_cast<size_t>(cJSON_GetArraySize(rows));
    // Last row first: of the declarations of one node, the last one wins.
    for (row = rows->child != nullptr ? rows->child->prev : nullptr; n > 0; row = row->prev) {
        const bool dup = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(row, "duplicate"));
        append_node(dot, row, true, --n, dup ? ", color=red" : "");
    }
    cJSON_ArrayForEach(row, rows)
        append_edge(dot, row, true, n++);
    dot.append("}\n");
    fputs(dot.c_str(), out());
    return kOk;
}

} // namespace

int cmd_agents(const Args &args)
{
    Agents agents;
    const char *problem = nullptr;
    int error = 0;
    if (!read_agents(agents, problem, error))
        return no_directory(error, problem);
    const Json rows(agent_rows(agents));
    Text none;
    none.appendf("no agents in %s", kStaInfoDir);
    return print_rows(args, rows.get(), kAgentColumns, std::size(kAgentColumns), none.c_str());
}

int cmd_agent(const Args &args)
{
    const char *name = args.operands[0];
    Mesh mesh;
    load_mesh(mesh, false);
    if (!mesh.have_agents)
        return no_directory(mesh.directory_error, mesh.directory_problem);
    Text shown;
    append_terminal(shown, name, strlen(name));
    for (const Agent &a : mesh.agents.list) {
        if (strcmp(a.name, name) != 0)
            continue;
        if (a.state != AgentState::kOk)
            return fail(kNoData, "agent '%s': %s", shown.c_str(), state_text(a.state));
        // Its rows out of the mesh's, duplicates marked across the mesh.
        cJSON *rows = mesh.clients.get();
        for (cJSON *row = rows->child, *next; row != nullptr; row = next) {
            next = row->next;
            if (strcmp(text_of(row, "agent"), name) != 0)
                cJSON_Delete(cJSON_DetachItemViaPointer(rows, row));
        }
        return print_rows(args, rows, kClientColumns + 1, std::size(kClientColumns) - 2,
                          "no wired clients behind this agent");
    }
    return fail(kNothing, "no agent '%s' in %s", shown.c_str(), kStaInfoDir);
}

int cmd_mesh(const Args &args)
{
    Mesh mesh;
    const int code = load_mesh(mesh, true);
    if (code != kOk)
        return code;
    if (args.has(kOptDot))
        return show_dot(mesh);
    return print_rows(args, mesh.clients.get(), kClientColumns, std::size(kClientColumns),
                      "no wired clients in the mesh", mesh_summary);
}

} // namespace hgwcli
