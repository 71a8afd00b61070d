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

cJSON *client_row(cJSON *rows, const char *agent)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "agent", agent);
    cJSON_AddItemToArray(rows, o);
    return o;
}

// The members of an agent's client that the rows carry, in their order.
struct Member {
    const char *row_key;
    hgw::DocField field;
};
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
            const hgw::DocMember &member = hgw::doc_member(m.field);
            const cJSON *item = cJSON_GetObjectItemCaseSensitive(device, member.key);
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

} // namespace

const char *text_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

cJSON *agent_rows(const Agents &agents)
{
    cJSON *rows = cJSON_CreateArray();
    for (const Agent &a : agents.list) {
        const bool ok = a.state == AgentState::kOk;
        cJSON *o = cJSON_CreateObject();
        add_text(o, "agent", a.name);
        add_text_or_null(o, "device_name", ok ? text_of(a.document, hgw::kDocDeviceName) : nullptr);
        add_text_or_null(o, "ip", ok ? text_of(a.document, hgw::kDocIpAddr) : nullptr);
        if (ok)
            add_number(o, "clients", static_cast<uint32_t>(cJSON_GetArraySize(a.devices)));
        else
            add_null(o, "clients");
        if (a.has_age)
            add_number(o, "age_s", a.age_s);
        else
            add_null(o, "age_s");
        add_text(o, "state", state_text(a.state));
        if (a.state == AgentState::kTooLarge)
            add_number(o, "size", a.size);
        cJSON_AddItemToArray(rows, o);
    }
    return rows;
}

bool add_router_clients(Mesh &mesh)
{
    Array<LanDevInfo> wired;
    const bool read = fetch_devices(wired, true) == 0;
    for (const LanDevInfo &d : wired) {
        cJSON *o = client_row(mesh.clients.get(), kThisRouter);
        add_text(o, "name", d.dev_name, field_len(d.dev_name));
        add_text(o, "ip", ipv4_text(d.ip_addr).text);
        add_text(o, "mac", hgw::mac_colon_lower(d.mac).text);
        add_text(o, "ifname", d.conn_ifname, field_len(d.conn_ifname));
        add_number(o, "conn_time", d.conn_time);
        add_number(o, "tx_rate", d.cur_tx_rate);
        add_number(o, "rx_rate", d.cur_rx_rate);
        add_bool(o, "duplicate", false);
    }
    return read;
}

void add_agent_clients(Mesh &mesh)
{
    mesh.have_agents = read_agents(mesh.agents, mesh.directory_problem, mesh.directory_error);
    for (const Agent &agent : mesh.agents.list)
        if (agent.state == AgentState::kOk)
            add_clients_of(mesh.clients.get(), agent);
    mark_duplicates(mesh.clients.get());
}

} // namespace hgwcli
