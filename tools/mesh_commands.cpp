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
        return fail_as(kNoData, "station_info_dir_refused", "station info directory %s refused: %s",
                       kStaInfoDir, problem);
    return fail_as(kNoData, "no_station_info_dir", "no station info directory %s (%s)", kStaInfoDir,
                   error == ENOENT ? "the controller creates it" : problem);
}

// An agent's name that could pass for this router's rows is shown quoted.
void note_marker_names(const Agents &agents)
{
    for (const Agent &a : agents.list) {
        if (!reads_as_this_router(a.name))
            continue;
        Text name;
        append_terminal(name, a.name, strlen(a.name));
        note("agent '%s' is named like this router's own rows; the table shows it quoted",
             name.c_str());
    }
}

void note_states(const Agents &agents)
{
    for (const Agent &agent : agents.list) {
        if (agent.state != AgentState::kOk) {
            Text name;
            append_terminal(name, agent.name, strlen(agent.name));
            note("agent '%s': %s", name.c_str(), state_text(agent.state));
        }
    }
}

// This router's wired clients and every agent's; the agents' file problems
// are warnings here. kOk, or the exit code when the LAN host table cannot
// be read and required says it must.
int load_mesh(Mesh &mesh, bool required, uint32_t stale_after)
{
    if (!add_router_clients(mesh)) {
        const Message problem = host_table_problem();
        if (required)
            return fail_as(kNoData, problem.code, "%s", problem.text);
        note("%s", problem.text);
    }
    add_agent_clients(mesh, stale_after);
    note_marker_names(mesh.agents);
    if (!required)
        return kOk;
    if (!mesh.have_agents && mesh.directory_error != ENOENT)
        return no_directory(mesh.directory_error, mesh.directory_problem);
    if (!mesh.have_agents)
        note("no station info directory %s: no agents", kStaInfoDir);
    note_states(mesh.agents);
    return kOk;
}

// A table column from a member of the rows.
struct Column {
    const char *title, *key;
    enum Kind : unsigned char { kText, kNumber, kDuration, kFlag, kAgent } kind;
};

constexpr Column kAgentColumns[] = {
    {"AGENT", "agent", Column::kAgent},       {"DEVICE", "device_name", Column::kText},
    {"IP", "ip", Column::kText},              {"CLIENTS", "clients", Column::kNumber},
    {"AGE", "age", Column::kDuration},        {"STATE", "state", Column::kText},
};
// The mesh's columns; an agent's are those between the first and the last
// two.
constexpr Column kClientColumns[] = {
    {"AGENT", "agent", Column::kAgent},         {"NAME", "name", Column::kText},
    {"IP", "ip", Column::kText},                {"MAC", "mac", Column::kText},
    {"IFACE", "ifname", Column::kText},         {"CONNECTED", "conn_time", Column::kDuration},
    {"TX RATE", "tx_rate", Column::kNumber},    {"RX RATE", "rx_rate", Column::kNumber},
    {"DUP", "dup", Column::kFlag},              {"STALE", "stale", Column::kFlag},
};

// The rows as a table of the columns; none says why there are no rows, and
// the mesh, when given, is counted in the last line.
int print_rows(const Args &args, const cJSON *rows, const Column *columns, size_t count,
               const char *none, const Mesh *counted = nullptr)
{
    Table table;
    for (size_t c = 0; c < count; c++)
        table.column(columns[c].title, columns[c].kind == Column::kNumber ||
                                           columns[c].kind == Column::kDuration);
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, rows)
    {
        for (size_t c = 0; c < count; c++) {
            const cJSON *item = cJSON_GetObjectItemCaseSensitive(row, columns[c].key);
            if (columns[c].kind == Column::kAgent) {
                if (is_true(row, "local")) {
                    table.cell(kThisRouter);
                } else {
                    Text name;
                    append_agent_name(name, item->valuestring);
                    table.cell(name.c_str());
                }
            } else if (columns[c].kind == Column::kFlag)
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
    if (counted != nullptr) {
        const size_t dup = duplicate_macs(*counted);
        table.summary("%d wired clients, %zu MAC%s behind more than one agent",
                      cJSON_GetArraySize(rows), dup, dup == 1 ? "" : "s");
    }
    return print_table(args, table, none);
}

// Text inside a quoted Graphviz string: terminal-safe, '"' and '\' escaped.
void append_escaped(Text &dot, const char *text)
{
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"' || *p == '\\')
            dot.push('\\');
        dot.push(*p);
    }
}

// A node's label: the row's members, one line each; an agent's name as the
// table shows it.
void append_label(Text &dot, const cJSON *row, bool client)
{
    static const char *const kAgentLines[] = {"agent", "device_name", "ip", "state"};
    static const char *const kClientLines[] = {"name", "ip", "mac", "ifname"};
    dot.append(" [label=\"");
    bool first = true;
    for (const char *key : client ? kClientLines : kAgentLines) {
        const char *text = text_of(row, key);
        if (text == nullptr)
            continue;
        Text shown;
        if (!client && strcmp(key, "agent") == 0)
            append_agent_name(shown, text);
        else
            append_terminal(shown, text, strlen(text));
        dot.append(first ? "" : "\\n");
        append_escaped(dot, shown.c_str());
        first = false;
    }
    dot.push('"');
}

// The index of the row's agent in the list, or -1 for this router's.
long agent_index(const Mesh &mesh, const cJSON *row)
{
    const char *agent = text_of(row, "agent");
    if (agent == nullptr)
        return -1;
    for (size_t i = 0; i < mesh.agents.list.size(); i++)
        if (strcmp(mesh.agents.list[i].name, agent) == 0)
            return static_cast<long>(i);
    return -1;
}

void append_agent_id(Text &dot, long agent)
{
    if (agent < 0)
        dot.append("router");
    else
        dot.appendf("a%ld", agent);
}

// The router, its agents and every client as one Graphviz digraph. Node
// names are made here (router, aN, cN), never taken from the data. A client
// node stands for its MAC, so a MAC behind several agents is one node with
// an edge from each, drawn red, and labelled as its first row says.
int show_dot(const Mesh &mesh)
{
    Text dot;
    dot.append("digraph mesh {\n  rankdir=LR;\n  node [shape=box, fontsize=10];\n  router "
               "[label=\"");
    dot.append(kThisRouter);
    dot.append("\", shape=doubleoctagon];\n");
    const Json agents(agent_rows(mesh.agents));
    const cJSON *row = nullptr;
    long a = 0;
    cJSON_ArrayForEach(row, agents.get())
    {
        const char *state = text_of(row, "state");
        dot.appendf("  a%ld", a);
        append_label(dot, row, false);
        dot.appendf(", shape=ellipse%s];\n  router -> a%ld;\n",
                    strcmp(state, "ok") == 0 ? "" : ", style=dashed", a);
        a++;
    }
    // Each client's node: the first row of its MAC (rows without a MAC are
    // nodes of their own).
    const cJSON *rows = mesh.clients.get();
    Array<const cJSON *> all;
    cJSON_ArrayForEach(row, rows)
        all.push(row);
    Array<size_t> node;
    for (size_t i = 0; i < all.size(); i++) {
        const char *mac = text_of(all[i], "mac");
        size_t first = i;
        for (size_t j = 0; mac != nullptr && mac[0] != '\0' && j < i; j++) {
            const char *other = text_of(all[j], "mac");
            if (other != nullptr && strcmp(other, mac) == 0) {
                first = node[j];
                break;
            }
        }
        node.push(first);
        if (first != i)
            continue;
        dot.appendf("  c%zu", i);
        append_label(dot, all[i], true);
        dot.appendf("%s];\n", is_true(all[i], "dup") ? ", color=red" : "");
    }
    for (size_t i = 0; i < all.size(); i++) {
        dot.append("  ");
        append_agent_id(dot, agent_index(mesh, all[i]));
        dot.appendf(" -> c%zu;\n", node[i]);
    }
    dot.append("}\n");
    fputs(dot.c_str(), out());
    return kOk;
}

} // namespace

bool stale_after(const Args &args, uint32_t &seconds)
{
    seconds = kDefaultStaleAfter;
    if (!args.has(kOptStaleAfter))
        return true;
    const char *text = args.value(kOptStaleAfter);
    char *end = nullptr;
    errno = 0;
    const unsigned long n = strtoul(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || n > 0xffffffffUL) {
        fail(kUsage, "--stale-after wants a whole number of seconds");
        return false;
    }
    seconds = static_cast<uint32_t>(n);
    return true;
}

int cmd_agents(const Args &args)
{
    uint32_t stale;
    if (!stale_after(args, stale))
        return kUsage;
    Agents agents;
    const char *problem = nullptr;
    int error = 0;
    if (!read_agents(agents, problem, error))
        return no_directory(error, problem);
    mark_stale(agents, stale);
    note_marker_names(agents);
    Json rows(agent_rows(agents));
    if (args.json())
        return print_result(rows.release());
    Text none;
    none.appendf("no agents in %s", kStaInfoDir);
    return print_rows(args, rows.get(), kAgentColumns, std::size(kAgentColumns), none.c_str());
}

int cmd_agent(const Args &args)
{
    uint32_t stale;
    if (!stale_after(args, stale))
        return kUsage;
    const char *name = args.operands[0];
    Mesh mesh;
    load_mesh(mesh, false, stale);
    if (!mesh.have_agents)
        return no_directory(mesh.directory_error, mesh.directory_problem);
    Text shown;
    append_terminal(shown, name, strlen(name));
    for (size_t i = 0; i < mesh.agents.list.size(); i++) {
        const Agent &a = mesh.agents.list[i];
        if (strcmp(a.name, name) != 0)
            continue;
        if (a.state == AgentState::kStale)
            note("agent '%s': stale (its file was last written %u s ago)", shown.c_str(),
                 a.age_s);
        else if (a.state != AgentState::kOk)
            return fail_as(kNoData, "agent_file_not_ok", "agent '%s': %s", shown.c_str(),
                           state_text(a.state));
        // Its rows out of the mesh's, duplicates marked across the mesh.
        cJSON *rows = mesh.clients.get();
        for (cJSON *row = rows->child, *next; row != nullptr; row = next) {
            next = row->next;
            const char *agent = text_of(row, "agent");
            if (agent == nullptr || strcmp(agent, name) != 0)
                cJSON_Delete(cJSON_DetachItemViaPointer(rows, row));
        }
        if (args.json()) {
            Json agents(agent_rows(mesh.agents));
            g_envelope.add("clients", mesh.clients.release());
            cJSON *row = cJSON_DetachItemFromArray(agents.get(), static_cast<int>(i));
            return print_result(row);
        }
        return print_rows(args, rows, kClientColumns + 1, std::size(kClientColumns) - 3,
                          "no wired clients behind this agent");
    }
    return fail_as(kNothing, "no_such_agent", "no agent '%s' in %s", shown.c_str(), kStaInfoDir);
}

int cmd_mesh(const Args &args)
{
    uint32_t stale;
    if (!stale_after(args, stale))
        return kUsage;
    Mesh mesh;
    g_envelope.add("dhcp_server", dhcp_server_json(dhcp_server()));
    const int code = load_mesh(mesh, true, stale);
    if (code != kOk)
        return code;
    if (args.has(kOptDot))
        return show_dot(mesh);
    if (args.json())
        return print_result(mesh.clients.release());
    return print_rows(args, mesh.clients.get(), kClientColumns, std::size(kClientColumns),
                      "no wired clients in the mesh", &mesh);
}

} // namespace hgwcli
