// SPDX-License-Identifier: MIT
// agents, agent NAME, mesh: the Multi-AP controller's view of its mesh,
// from the documents its receiver stored for each agent and this router's
// own wired clients. Each command builds its --json rows; the table, and
// the Graphviz graph, are printed from those rows, so both always agree.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "devices.h"
#include "format.h"
#include "hgwlan.h"
#include "json_out.h"
#include "mac.h"
#include "run_files.h"
#include "station_info.h"
#include "table.h"

namespace hgwcli {
namespace {

constexpr char kThisRouter[] = "(this router)";

const char *text_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

void add_text_or_null(cJSON *o, const char *key, const char *text)
{
    if (text != nullptr)
        add_text(o, key, text);
    else
        add_null(o, key);
}

// A number of a document, when a u32 holds it exactly; null otherwise.
void add_count(cJSON *o, const char *key, const cJSON *item)
{
    const double v = cJSON_IsNumber(item) ? item->valuedouble : -1;
    if (v >= 0 && v <= 4294967295.0 && v == static_cast<double>(static_cast<uint32_t>(v)))
        add_number(o, key, static_cast<uint32_t>(v));
    else
        add_null(o, key);
}

// {"agent", "device_name", "ip", "clients", "age_s", "state"} of each file.
cJSON *agent_rows(const Agents &agents)
{
    cJSON *rows = cJSON_CreateArray();
    for (const Agent &a : agents.list) {
        const bool ok = a.state == AgentState::kOk;
        cJSON *o = cJSON_CreateObject();
        add_text(o, "agent", a.name);
        add_text_or_null(o, "device_name", ok ? text_of(a.document, "DeviceName") : nullptr);
        add_text_or_null(o, "ip", ok ? text_of(a.document, "IpAddr") : nullptr);
        if (ok)
            add_number(o, "clients", static_cast<uint32_t>(cJSON_GetArraySize(a.devices)));
        else
            add_null(o, "clients");
        if (a.has_age)
            add_number(o, "age_s", a.age_s);
        else
            add_null(o, "age_s");
        add_text(o, "state", state_text(a.state));
        cJSON_AddItemToArray(rows, o);
    }
    return rows;
}

cJSON *client_row(cJSON *rows, const char *agent)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "agent", agent);
    cJSON_AddItemToArray(rows, o);
    return o;
}

void add_router_clients(cJSON *rows, const Array<LanDevInfo> &wired)
{
    for (const LanDevInfo &d : wired) {
        cJSON *o = client_row(rows, kThisRouter);
        add_text(o, "name", d.dev_name, field_len(d.dev_name));
        add_text(o, "ip", ipv4_text(d.ip_addr).text);
        add_text(o, "mac", mac_text(d.mac).text);
        add_text(o, "ifname", d.conn_ifname, field_len(d.conn_ifname));
        add_number(o, "conn_time", d.conn_time);
        add_number(o, "tx_rate", d.cur_tx_rate);
        add_number(o, "rx_rate", d.cur_rx_rate);
        add_bool(o, "duplicate", false);
    }
}

// The members of an agent's client that the rows carry, in their order.
struct Member {
    const char *row_key, *document_key;
    bool number;
};
constexpr Member kMembers[] = {
    {"name", "DevName", false},        {"ip", "IPAddress", false},
    {"mac", "MacAddress", false},      {"ifname", "ConnIfname", false},
    {"conn_time", "ConnTime", true},   {"tx_rate", "CurTxRate", true},
    {"rx_rate", "CurRxRate", true},
};

void add_agent_clients(cJSON *rows, const Agent &agent)
{
    const cJSON *device = nullptr;
    cJSON_ArrayForEach(device, agent.devices)
    {
        cJSON *o = client_row(rows, agent.name);
        for (const Member &m : kMembers) {
            const cJSON *item = cJSON_GetObjectItemCaseSensitive(device, m.document_key);
            unsigned char mac[6];
            if (m.number)
                add_count(o, m.row_key, item);
            else if (m.document_key[0] == 'M' && cJSON_IsString(item) &&
                     parse_mac(item->valuestring, mac))
                add_text(o, m.row_key, mac_text(mac).text);   // as this router's are written
            else
                add_text_or_null(o, m.row_key, cJSON_IsString(item) ? item->valuestring : nullptr);
        }
        add_bool(o, "duplicate", false);
    }
}

int by_mac(const void *a, const void *b)
{
    return strcmp(text_of(*static_cast<cJSON *const *>(a), "mac"),
                  text_of(*static_cast<cJSON *const *>(b), "mac"));
}

// Marks every MAC that is behind two agents or more ("(this router)" is
// one), sorting rather than comparing each pair: a LAN may be large. A
// client without a MAC is no one's duplicate.
void mark_duplicates(cJSON *rows)
{
    Array<cJSON *> sorted;
    cJSON *row = nullptr;
    cJSON_ArrayForEach(row, rows)
    {
        const char *mac = text_of(row, "mac");
        if (mac != nullptr && mac[0] != '\0')
            sorted.push(row);
    }
    if (sorted.empty())
        return;
    qsort(sorted.data(), sorted.size(), sizeof(cJSON *), by_mac);
    for (size_t first = 0, end; first < sorted.size(); first = end) {
        bool several = false;
        for (end = first + 1; end < sorted.size() && by_mac(&sorted[first], &sorted[end]) == 0;
             end++)
            several |= strcmp(text_of(sorted[first], "agent"), text_of(sorted[end], "agent")) != 0;
        for (size_t i = first; several && i < end; i++)
            cJSON_ReplaceItemInObjectCaseSensitive(sorted[i], "duplicate", cJSON_CreateTrue());
    }
}

int no_directory(int error)
{
    return fail(kNoData, "no station info directory %s (%s)", kStaInfoDir,
                error == ENOENT ? "the controller creates it" : strerror(error));
}

struct Mesh {
    Agents agents;
    bool have_agents = false;   // the station info directory was read
    int directory_error = 0;    // errno, when it was not
    Json clients{cJSON_CreateArray()};
};

// This router's wired clients and every agent's; the agents' file problems
// are warnings here. kOk, or the exit code when the LAN host table cannot
// be read and required says it must.
int load_mesh(Mesh &mesh, bool required)
{
    Array<LanDevInfo> wired;
    const int status = fetch_devices(wired, true);
    if (status != 0) {
        if (required)
            return fail(kNoData, "%s", host_table_problem().text);
        note("%s", host_table_problem().text);
    }
    add_router_clients(mesh.clients.get(), wired);
    mesh.have_agents = read_agents(mesh.agents);
    mesh.directory_error = mesh.have_agents ? 0 : errno;
    if (!mesh.have_agents && required)
        note("no station info directory %s: no agents", kStaInfoDir);
    for (const Agent &agent : mesh.agents.list) {
        if (agent.state == AgentState::kOk) {
            add_agent_clients(mesh.clients.get(), agent);
        } else if (required) {
            Text name;
            append_terminal(name, agent.name, strlen(agent.name));
            note("agent '%s': %s", name.c_str(), state_text(agent.state));
        }
    }
    mark_duplicates(mesh.clients.get());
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

// The rows as the --json document, or as a table of the columns (none when
// there are no rows).
int print_rows(const Args &args, const cJSON *rows, const Column *columns, size_t count,
               const char *none)
{
    if (args.json())
        return print_document(rows);
    if (cJSON_GetArraySize(rows) == 0) {
        fprintf(out(), "%s\n", none);
        return kOk;
    }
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
    table.print(out());
    return kOk;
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
    if (!read_agents(agents))
        return no_directory(errno);
    const Json rows(agent_rows(agents));
    Text none;
    none.appendf("no agents in %s", kStaInfoDir);
    return print_rows(args, rows.get(), kAgentColumns, 6, none.c_str());
}

int cmd_agent(const Args &args)
{
    const char *name = args.operands[0];
    Mesh mesh;
    load_mesh(mesh, false);
    if (!mesh.have_agents)
        return no_directory(mesh.directory_error);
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
        return print_rows(args, rows, kClientColumns + 1, 7, "no wired clients behind this agent");
    }
    return fail(kNothing, "no agent '%s' in %s", shown.c_str(), kStaInfoDir);
}

int cmd_mesh(const Args &args)
{
    if (args.json() && args.has(kOptDot))
        return fail(kUsage, "mesh: --json and --dot exclude each other");
    Mesh mesh;
    const int code = load_mesh(mesh, true);
    if (code != kOk)
        return code;
    if (args.has(kOptDot))
        return show_dot(mesh);
    const int printed =
        print_rows(args, mesh.clients.get(), kClientColumns, 9, "no wired clients in the mesh");
    size_t n = 0, duplicates = 0;
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, mesh.clients.get())
    {
        n++;
        duplicates += cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(row, "duplicate"));
    }
    if (printed == kOk && n > 0 && !args.json())
        fprintf(out(), "%zu wired clients, %zu with a MAC behind another agent too\n", n,
                duplicates);
    return printed;
}

} // namespace hgwcli
