// agents, agent NAME, mesh: the Multi-AP controller's view of its mesh,
// from the documents its receiver stored for each agent and this router's
// own wired clients.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "fetch_all.h"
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
constexpr int kRouter = -1;   // Client::agent of this router's own clients

// Text of the router or a peer; p is null when it is absent.
struct Span {
    const char *p;
    size_t n;
};

Span string_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item))
        return {nullptr, 0};
    return {item->valuestring, strlen(item->valuestring)};
}

// A number of a document, when a u32 holds it exactly.
struct Count {
    bool has;
    uint32_t value;
};

Count number_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsNumber(item))
        return {false, 0};
    const double v = item->valuedouble;
    if (!(v >= 0 && v <= 4294967295.0) || v != static_cast<double>(static_cast<uint32_t>(v)))
        return {false, 0};
    return {true, static_cast<uint32_t>(v)};
}

struct Client {
    int agent;              // index into the agents, or kRouter
    Span name, ip, ifname;
    Span mac_given;         // the document's text, when it is no MAC
    bool mac_known;
    unsigned char mac[6];
    Count conn, tx, rx;
    bool duplicate;         // its MAC is also behind another agent
    size_t group;           // the first client of its MAC
};

// Everything the three commands show, and what the spans point into.
struct Mesh {
    Agents agents;
    bool have_agents = false;   // the station info directory was read
    int directory_error = 0;    // errno, when it was not
    Array<LanDevInfo> wired;
    Array<Ipv4Text> wired_ips;
    Array<Client> clients;

    const char *agent_name(const Client &c) const
    {
        return c.agent == kRouter ? kThisRouter : agents.list[static_cast<size_t>(c.agent)].name;
    }
};

// Orders clients by MAC: parsed ones by their bytes, others by their text.
int by_mac(const void *a, const void *b)
{
    const Client &x = **static_cast<const Client *const *>(a);
    const Client &y = **static_cast<const Client *const *>(b);
    if (x.mac_known != y.mac_known)
        return x.mac_known ? -1 : 1;
    if (x.mac_known)
        return memcmp(x.mac, y.mac, 6);
    if (x.mac_given.n != y.mac_given.n)
        return x.mac_given.n < y.mac_given.n ? -1 : 1;
    return x.mac_given.n == 0 ? 0 : memcmp(x.mac_given.p, y.mac_given.p, x.mac_given.n);
}

// Marks every MAC that is behind two agents or more ("(this router)" is
// one), sorting rather than comparing each pair: a LAN may be large.
void mark_duplicates(Array<Client> &clients)
{
    Array<Client *> sorted;
    for (Client &c : clients) {
        c.group = static_cast<size_t>(&c - clients.begin());
        sorted.push(&c);
    }
    if (sorted.empty())
        return;
    qsort(sorted.data(), sorted.size(), sizeof(Client *), by_mac);
    for (size_t first = 0, end; first < sorted.size(); first = end) {
        bool several = false;
        size_t group = sorted[first]->group;
        for (end = first + 1; end < sorted.size() && by_mac(&sorted[first], &sorted[end]) == 0;
             end++) {
            several |= sorted[end]->agent != sorted[first]->agent;
            group = sorted[end]->group < group ? sorted[end]->group : group;
        }
        // A client without a MAC is no one's duplicate.
        const bool mac = sorted[first]->mac_known || sorted[first]->mac_given.n > 0;
        for (size_t i = first; i < end; i++) {
            sorted[i]->duplicate = several && mac;
            sorted[i]->group = mac ? group : sorted[i]->group;
        }
    }
}

void add_router_clients(Mesh &mesh)
{
    for (const LanDevInfo &d : mesh.wired)
        mesh.wired_ips.push(ipv4_text(d.ip_addr));
    for (size_t i = 0; i < mesh.wired.size(); i++) {
        const LanDevInfo &d = mesh.wired[i];
        Client c = {};
        c.agent = kRouter;
        c.name = {d.dev_name, field_len(d.dev_name)};
        c.ip = {mesh.wired_ips[i].text, strlen(mesh.wired_ips[i].text)};
        c.ifname = {d.conn_ifname, field_len(d.conn_ifname)};
        c.mac_known = true;
        memcpy(c.mac, d.mac, 6);
        c.conn = {true, d.conn_time};
        c.tx = {true, d.cur_tx_rate};
        c.rx = {true, d.cur_rx_rate};
        mesh.clients.push(c);
    }
}

void add_agent_clients(Mesh &mesh, size_t index)
{
    const Agent &agent = mesh.agents.list[index];
    const cJSON *device = nullptr;
    cJSON_ArrayForEach(device, agent.devices)
    {
        Client c = {};
        c.agent = static_cast<int>(index);
        c.name = string_of(device, "DevName");
        c.ip = string_of(device, "IPAddress");
        c.ifname = string_of(device, "ConnIfname");
        c.mac_given = string_of(device, "MacAddress");
        c.mac_known = c.mac_given.p != nullptr && parse_mac(c.mac_given.p, c.mac);
        c.conn = number_of(device, "ConnTime");
        c.tx = number_of(device, "CurTxRate");
        c.rx = number_of(device, "CurRxRate");
        mesh.clients.push(c);
    }
}

int no_directory(int error)
{
    if (error == ENOENT)
        return fail(kNoData, "no station info directory %s (the controller creates it)",
                    kStaInfoDir);
    return fail(kNoData, "cannot read the station info directory %s: %s", kStaInfoDir,
                strerror(error));
}

// This router's wired clients and every agent's; the agents' file problems
// are warnings here. kOk, or the exit code when the LAN host table cannot
// be read and required says it must.
int load_mesh(Mesh &mesh, bool required)
{
    const int status = fetch_all(mesh.wired, records_in(kHostTablePath, kHostRecordSize),
                                 [](LanDevInfo *list, int cap, int *n) {
                                     return hgw_lan_get_wired_client_info(list, cap, n);
                                 });
    if (status != 0 && required)
        return fail(kNoData, "%s", host_table_problem().text);
    if (status != 0)
        note("%s, so \"duplicate\" leaves this router's clients out",
             host_table_problem().text);
    else
        note_partial_host_record();
    add_router_clients(mesh);
    mesh.have_agents = read_agents(mesh.agents);
    mesh.directory_error = mesh.have_agents ? 0 : errno;
    if (!mesh.have_agents && required)
        note("no readable station info directory %s (%s), so only this router's clients are "
             "shown",
             kStaInfoDir, strerror(mesh.directory_error));
    for (size_t i = 0; i < mesh.agents.list.size(); i++) {
        const Agent &agent = mesh.agents.list[i];
        if (agent.state == AgentState::kOk) {
            add_agent_clients(mesh, i);
        } else if (required) {
            Text name;
            append_terminal(name, agent.name, strlen(agent.name));
            note("agent '%s': %s, so its clients are not shown", name.c_str(),
                 state_text(agent.state));
        }
    }
    mark_duplicates(mesh.clients);
    return kOk;
}

void span_cell(Table &table, Span s)
{
    if (s.p != nullptr)
        table.router_cell(s.p, s.n);
    else
        table.cell("-");
}

void count_cell(Table &table, Count c, bool duration, bool raw)
{
    if (!c.has)
        table.cell("-");
    else if (duration && !raw)
        table.cell(duration_text(c.value).text);
    else
        table.cell(number_text(c.value).text);
}

void add_span(cJSON *o, const char *key, Span s)
{
    if (s.p != nullptr)
        add_text(o, key, s.p, s.n);
    else
        add_null(o, key);
}

void add_count(cJSON *o, const char *key, Count c)
{
    if (c.has)
        add_number(o, key, c.value);
    else
        add_null(o, key);
}

void add_mac(cJSON *o, const Client &c)
{
    if (c.mac_known)
        add_text(o, "mac", mac_text(c.mac).text);
    else
        add_span(o, "mac", c.mac_given);
}

void mac_cell(Table &table, const Client &c)
{
    if (c.mac_known)
        table.cell(mac_text(c.mac).text);
    else
        span_cell(table, c.mac_given);
}

// The clients of one agent (agent >= 0, or kRouter) or, with every, all.
int show_clients(const Args &args, const Mesh &mesh, bool every, int agent)
{
    Array<const Client *> shown;
    for (const Client &c : mesh.clients)
        if (every || c.agent == agent)
            shown.push(&c);
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const Client *c : shown) {
            cJSON *o = cJSON_CreateObject();
            add_text(o, "agent", mesh.agent_name(*c));
            add_span(o, "name", c->name);
            add_span(o, "ip", c->ip);
            add_mac(o, *c);
            add_span(o, "ifname", c->ifname);
            add_count(o, "conn_time", c->conn);
            add_count(o, "tx_rate", c->tx);
            add_count(o, "rx_rate", c->rx);
            add_bool(o, "duplicate", c->duplicate);
            cJSON_AddItemToArray(items, o);
        }
        const Json document(items);
        return print_document(document.get());
    }
    if (shown.empty()) {
        fputs(every ? "no wired clients in the mesh\n" : "no wired clients behind this agent\n",
              out());
        return kOk;
    }
    Table table;
    if (every)
        table.column("AGENT");
    table.column("NAME");
    table.column("IP");
    table.column("MAC");
    table.column("IFACE");
    table.column("CONNECTED", true);
    table.column("TX RATE", true);
    table.column("RX RATE", true);
    if (every)
        table.column("DUP");
    size_t duplicates = 0;
    for (const Client *c : shown) {
        if (every) {
            const char *name = mesh.agent_name(*c);
            table.router_cell(name, strlen(name));
        }
        span_cell(table, c->name);
        span_cell(table, c->ip);
        mac_cell(table, *c);
        span_cell(table, c->ifname);
        count_cell(table, c->conn, true, args.seconds());
        count_cell(table, c->tx, false, false);
        count_cell(table, c->rx, false, false);
        if (every)
            table.cell(c->duplicate ? "yes" : "-");
        duplicates += c->duplicate;
    }
    table.print(out());
    const size_t n = shown.size();
    if (every)
        fprintf(out(), "%zu wired client%s, %zu with a MAC that is behind another agent too\n", n,
                n == 1 ? "" : "s", duplicates);
    return kOk;
}

// Text for a quoted Graphviz string: terminal-safe, '"' and '\' escaped.
void append_dot(Text &out, Span s)
{
    Text safe;
    if (s.p != nullptr)
        append_terminal(safe, s.p, s.n);
    else
        safe.push('-');
    for (size_t i = 0; i < safe.size(); i++) {
        const char c = safe.c_str()[i];
        if (c == '"' || c == '\\')
            out.push('\\');
        out.push(c);
    }
}

Span span_of(const char *s)
{
    return {s, s != nullptr ? strlen(s) : 0};
}

// The router, its agents and every client as one Graphviz digraph; a MAC
// behind several agents is one node with an edge from each, drawn red.
int show_dot(const Mesh &mesh)
{
    Text dot;
    dot.append("digraph mesh {\n"
               "  rankdir=LR;\n"
               "  node [shape=box, fontsize=10];\n"
               "  router [label=\"(this router)\", shape=doubleoctagon];\n");
    for (size_t i = 0; i < mesh.agents.list.size(); i++) {
        const Agent &a = mesh.agents.list[i];
        dot.appendf("  a%zu [shape=ellipse, label=\"", i);
        append_dot(dot, span_of(a.name));
        if (a.state == AgentState::kOk) {
            dot.append("\\n");
            append_dot(dot, string_of(a.document, "DeviceName"));
            dot.append("\\n");
            append_dot(dot, string_of(a.document, "IpAddr"));
            dot.append("\"];\n");
        } else {
            dot.appendf("\\n(%s)\", style=dashed];\n", state_text(a.state));
        }
        dot.appendf("  router -> a%zu;\n", i);
    }
    for (size_t i = 0; i < mesh.clients.size(); i++) {
        const Client &c = mesh.clients[i];
        if (c.group == i) {
            dot.appendf("  c%zu [label=\"", i);
            append_dot(dot, c.name);
            dot.append("\\n");
            append_dot(dot, c.ip);
            dot.append("\\n");
            if (c.mac_known)
                dot.append(mac_text(c.mac).text);
            else
                append_dot(dot, c.mac_given);
            dot.append(c.duplicate ? "\", color=red];\n" : "\"];\n");
        }
        if (c.agent == kRouter)
            dot.appendf("  router -> c%zu;\n", c.group);
        else
            dot.appendf("  a%d -> c%zu;\n", c.agent, c.group);
    }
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
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const Agent &a : agents.list) {
            const bool ok = a.state == AgentState::kOk;
            cJSON *o = cJSON_CreateObject();
            add_text(o, "agent", a.name);
            add_span(o, "device_name", ok ? string_of(a.document, "DeviceName") : Span{});
            add_span(o, "ip", ok ? string_of(a.document, "IpAddr") : Span{});
            add_count(o, "clients",
                      {ok, ok ? static_cast<uint32_t>(cJSON_GetArraySize(a.devices)) : 0});
            add_count(o, "age_s", {a.has_age, a.age_s});
            add_text(o, "state", state_text(a.state));
            cJSON_AddItemToArray(items, o);
        }
        const Json document(items);
        return print_document(document.get());
    }
    if (agents.list.empty()) {
        fprintf(out(), "no agents in %s\n", kStaInfoDir);
        return kOk;
    }
    Table table;
    table.column("AGENT");
    table.column("DEVICE");
    table.column("IP");
    table.column("CLIENTS", true);
    table.column("AGE", true);
    table.column("STATE");
    for (const Agent &a : agents.list) {
        const bool ok = a.state == AgentState::kOk;
        table.router_cell(a.name, strlen(a.name));
        span_cell(table, ok ? string_of(a.document, "DeviceName") : Span{});
        span_cell(table, ok ? string_of(a.document, "IpAddr") : Span{});
        count_cell(table, {ok, ok ? static_cast<uint32_t>(cJSON_GetArraySize(a.devices)) : 0},
                   false, false);
        count_cell(table, {a.has_age, a.age_s}, true, args.seconds());
        table.cell(state_text(a.state));
    }
    table.print(out());
    return kOk;
}

int cmd_agent(const Args &args)
{
    const char *name = args.operands[0];
    Mesh mesh;
    load_mesh(mesh, false);
    Text shown;
    append_terminal(shown, name, strlen(name));
    if (!mesh.have_agents)
        return no_directory(mesh.directory_error);
    for (size_t i = 0; i < mesh.agents.list.size(); i++) {
        const Agent &a = mesh.agents.list[i];
        if (strcmp(a.name, name) != 0)
            continue;
        if (a.state != AgentState::kOk)
            return fail(kNoData, "the station info file of agent '%s' is %s", shown.c_str(),
                        state_text(a.state));
        return show_clients(args, mesh, false, static_cast<int>(i));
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
    return args.has(kOptDot) ? show_dot(mesh) : show_clients(args, mesh, true, 0);
}

} // namespace hgwcli
