// SPDX-License-Identifier: MIT
#include "mesh.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "buffer.h"
#include "common/mac_text.h"
#include "common/run_files.h"
#include "format.h"
#include "hgwlan.h"
#include "lan_lists.h"

namespace hgwcli {
namespace {

// Gathers the clients of this router and of its agents into one array of JSON rows with the same
// members in the same order. add_router_clients appends the wired local hosts; add_agent_clients
// reads the agents, settles which are stale, appends their clients and then marks duplicates over
// all rows present. Router rows therefore have to be added first to take part in the marking.
// duplicate_macs counts from those marks, and agent_rows makes a separate summary with one row per
// agent.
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
    // The range is tested before the cast because converting a double outside it is undefined. 300
    // is kept; 1.5 becomes 1 in the cast, differs and ends as null, as do -3 and the string "7".
    if (v >= 0 && v <= 4294967295.0 && v == static_cast<double>(static_cast<uint32_t>(v)))
        add_number(o, key, static_cast<uint32_t>(v));
    else
        add_null(o, key);
}

// A row's first members: whose it is.
cJSON *client_row(cJSON *rows, const char *agent)
{
    cJSON *o = cJSON_CreateObject();
    add_bool(o, "local", agent == nullptr);
    add_text_or_null(o, "agent", agent);
    // The array owns the row from here on; callers go on filling it through the returned pointer
    // and must not delete it.
    cJSON_AddItemToArray(rows, o);
    return o;
}

// The rows' last members.
void end_row(cJSON *o, bool stale)
{
    // "dup" has to exist already, as mark_duplicates replaces the member and doesn't add one.
    add_bool(o, "dup", false);
    add_bool(o, "stale", stale);
}

// The members of an agent's client that the rows carry, in their order.
struct Member {
    const char *row_key;
    hgw::DocField field;
};
// The order here is the order in the row. The "ip" entry also brings in "name_source" and
// "host_name" ahead of it, so it has to stay right after "name" to match what add_names writes for
// local rows.
constexpr Member kMembers[] = {
    {"name", hgw::DocField::kDevName},         {"ip", hgw::DocField::kIpAddress},
    {"mac", hgw::DocField::kMacAddress},       {"ifname", hgw::DocField::kConnIfname},
    {"conn_time", hgw::DocField::kConnTime},   {"tx_rate", hgw::DocField::kCurTxRate},
    {"rx_rate", hgw::DocField::kCurRxRate},
};

void add_clients_of(cJSON *rows, const Agent &agent)
{
    const cJSON *device = nullptr;
    cJSON_ArrayForEach(device, agent.devices)
    {
        cJSON *o = client_row(rows, agent.name);
        for (const Member &m : kMembers) {
            if (m.field == hgw::DocField::kIpAddress) {
                // An agent's document names its clients by their own names.
                add_null(o, "name_source");
                add_null(o, "host_name");
            }
            const hgw::DocMember &member = hgw::doc_member(m.field);
            const cJSON *item = cJSON_GetObjectItemCaseSensitive(device, member.key);
            // MACs are rewritten in one form because rows are later matched by comparing this
            // text. One that doesn't parse is carried as the agent wrote it, and a missing or
            // wrongly typed member becomes null.
            unsigned char mac[hgw::kMacBytes];
            if (member.number)
                add_count(o, m.row_key, item);
            else if (m.field == hgw::DocField::kMacAddress && cJSON_IsString(item) &&
                     hgw::parse_mac(item->valuestring, mac))
                // As this router's are written.
                add_text(o, m.row_key, hgw::mac_colon_lower(mac).text);
            else
                add_text_or_null(o, m.row_key, cJSON_IsString(item) ? item->valuestring : nullptr);
        }
        end_row(o, agent.state == AgentState::kStale);
    }
}

// Takes pointers to array elements, as qsort passes them. Both rows need a string "mac", which
// sorted_by_mac ensures by leaving out the others.
int by_mac(const void *a, const void *b)
{
    return strcmp(text_of(*static_cast<cJSON *const *>(a), "mac"),
                  text_of(*static_cast<cJSON *const *>(b), "mac"));
}

// Whether two rows are behind the same agent (this router being one).
bool same_source(const cJSON *a, const cJSON *b)
{
    const char *x = text_of(a, "agent"), *y = text_of(b, "agent");
    // A null agent stands for this router, so two nulls are the same source and a null never
    // equals an agent, whatever its name.
    if (x == nullptr || y == nullptr)
        return x == y;
    return strcmp(x, y) == 0;
}

// The rows that carry a MAC, sorted by it.
void sorted_by_mac(const cJSON *rows, Array<cJSON *> &sorted)
{
    cJSON *row = nullptr;
    cJSON_ArrayForEach(row, rows)
    {
        const char *mac = text_of(row, "mac");
        if (mac != nullptr && mac[0] != '\0')
            sorted.push(row);
    }
    if (!sorted.empty())
        qsort(sorted.data(), sorted.size(), sizeof(cJSON *), by_mac);
}

// Marks every MAC that is behind two agents or more (this router is one),
// sorting rather than comparing each pair: a LAN may be large. A client
// without a MAC is no one's duplicate.
void mark_duplicates(cJSON *rows)
{
    // The array only borrows the rows; they stay in the tree, in their original order.
    Array<cJSON *> sorted;
    sorted_by_mac(rows, sorted);
    for (size_t first = 0, end; first < sorted.size(); first = end) {
        // Rows first to end - 1 share one MAC. Comparing each with the first is enough: for agents
        // A, A and this router the third differs, and all three are marked. The same MAC listed
        // twice by one agent is not.
        bool several = false;
        for (end = first + 1; end < sorted.size() && by_mac(&sorted[first], &sorted[end]) == 0;
             end++)
            several |= !same_source(sorted[first], sorted[end]);
        for (size_t i = first; several && i < end; i++)
            cJSON_ReplaceItemInObjectCaseSensitive(sorted[i], "dup", cJSON_CreateTrue());
    }
}

} // namespace

bool reads_as_this_router(const char *agent)
{
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t len = strlen(agent);
    while (len > 0 && blank(*agent)) {
        agent++;
        len--;
    }
    while (len > 0 && blank(agent[len - 1]))
        len--;
    // Equal lengths keep the loop below within both strings. Only the agent's letters are folded,
    // so kThisRouter has to be written without capitals.
    if (len != sizeof kThisRouter - 1)
        return false;
    for (size_t i = 0; i < len; i++) {
        const char c = agent[i] >= 'A' && agent[i] <= 'Z' ? static_cast<char>(agent[i] + 32)
                                                            : agent[i];
        if (c != kThisRouter[i])
            return false;
    }
    return true;
}

void append_agent_name(Text &out, const char *agent)
{
    const bool quote = reads_as_this_router(agent);
    // The quotes keep an agent whose name reads like this router's own label apart from the
    // router.
    if (quote)
        out.push('\'');
    append_terminal(out, agent, strlen(agent));
    if (quote)
        out.push('\'');
}

void mark_stale(Agents &agents, uint32_t stale_after)
{
    for (Agent &a : agents.list)
        if (a.state == AgentState::kOk && a.has_age && a.age_s > stale_after)
            a.state = AgentState::kStale;
}

bool is_true(const cJSON *object, const char *key)
{
    return cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(object, key));
}

size_t duplicate_macs(const Mesh &mesh)
{
    Array<cJSON *> sorted;
    sorted_by_mac(mesh.clients.get(), sorted);
    size_t n = 0;
    // Counts a MAC once, at the first row of its run; the whole run carries the same mark, so one
    // row tells. A MAC behind three agents adds 1, not 3. Before mark_duplicates has run the
    // result is 0.
    for (size_t i = 0; i < sorted.size(); i++)
        n += is_true(sorted[i], "dup") && (i == 0 || by_mac(&sorted[i - 1], &sorted[i]) != 0);
    return n;
}

// The text belongs to the tree and lasts no longer than its item. A missing member and one that
// isn't a string both give null.
const char *text_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

cJSON *agent_rows(const Agents &agents)
{
    cJSON *rows = cJSON_CreateArray();
    for (const Agent &a : agents.list) {
        // A stale agent's document is still the last it sent.
        const bool ok = a.state == AgentState::kOk || a.state == AgentState::kStale;
        cJSON *o = cJSON_CreateObject();
        add_text(o, "agent", a.name);
        add_text_or_null(o, "device_name", ok ? text_of(a.document, hgw::kDocDeviceName) : nullptr);
        add_text_or_null(o, "ip", ok ? text_of(a.document, hgw::kDocIpAddr) : nullptr);
        if (ok)
            add_number(o, "clients", static_cast<uint32_t>(cJSON_GetArraySize(a.devices)));
        else
            add_null(o, "clients");
        if (a.has_age)
            add_number(o, "age", a.age_s);
        else
            add_null(o, "age");
        add_text(o, "state", state_text(a.state));
        // "size" appears for this state alone, and bypasses add_number, whose parameter holds just
        // 32 bits.
        if (a.state == AgentState::kTooLarge)
            cJSON_AddItemToObject(o, "size", cJSON_CreateNumber(static_cast<double>(a.size)));
        cJSON_AddItemToArray(rows, o);
    }
    return rows;
}

bool add_router_clients(Mesh &mesh)
{
    Array<LanDevInfo> wired;
    const bool read = fetch_devices(wired, true) == 0;
    Array<DhcpClientEntry> leases;
    // Without wired clients the lease server isn't signalled for nothing. A failed lease read
    // leaves the slots empty and isn't reported: the rows then lack lease names, and the result
    // tells only of the device list.
    if (read && !wired.empty())
        fetch_leases(leases);
    for (const LanDevInfo &d : wired) {
        cJSON *o = client_row(mesh.clients.get(), nullptr);
        const long at = lease_slot(leases, d.mac);
        const DhcpClientEntry *lease = at >= 0 ? &leases[static_cast<size_t>(at)] : nullptr;
        add_names(o, d, lease);
        add_text(o, "ip", ipv4_text(d.ip_addr).text);
        add_text(o, "mac", hgw::mac_colon_lower(d.mac).text);
        add_text(o, "ifname", d.conn_ifname, field_len(d.conn_ifname));
        add_number(o, "conn_time", d.conn_time);
        add_number(o, "tx_rate", d.cur_tx_rate);
        add_number(o, "rx_rate", d.cur_rx_rate);
        end_row(o, false);
    }
    return read;
}

void add_agent_clients(Mesh &mesh, uint32_t stale_after)
{
    mesh.have_agents = read_agents(mesh.agents, mesh.directory_problem, mesh.directory_error);
    // Has to come before the rows are made, since each copies its "stale" from the agent's state.
    mark_stale(mesh.agents, stale_after);
    for (const Agent &agent : mesh.agents.list)
        if (agent.state == AgentState::kOk || agent.state == AgentState::kStale)
            add_clients_of(mesh.clients.get(), agent);
    mark_duplicates(mesh.clients.get());
}

} // namespace hgwcli
