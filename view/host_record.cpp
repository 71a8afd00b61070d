// SPDX-License-Identifier: MIT
#include "host_record.h"

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/mac_text.h"
#include "envelope.h"
#include "format.h"

namespace hgwcli {

namespace {

struct AddressText {
    char text[INET6_ADDRSTRLEN];
};

AddressText address_text(const HostAddress &a)
{
    AddressText t{};
    if (inet_ntop(a.family, a.address, t.text, sizeof t.text) == nullptr)
        t.text[0] = '\0';
    return t;
}

void sources_text(uint8_t sources, Text &out)
{
    for (size_t i = 0; i < sizeof kHostSourceNames / sizeof kHostSourceNames[0]; i++) {
        if ((sources >> i & 1) == 0)
            continue;
        if (!out.empty())
            out.push(',');
        out.append(kHostSourceNames[i]);
    }
}

const char *port_name(const HostContext &c, const LanHost &h)
{
    if (c.kernel == nullptr || h.bridge_port == 0)
        return nullptr;
    return link_name(*c.kernel, h.bridge_port);
}

} // namespace

const LanDevInfo *host_device(const HostContext &c, const LanHost &h)
{
    return h.device >= 0 ? &(*c.devices)[static_cast<size_t>(h.device)] : nullptr;
}

const DhcpClientEntry *host_lease(const HostContext &c, const LanHost &h)
{
    return h.lease >= 0 ? &(*c.leases)[static_cast<size_t>(h.lease)] : nullptr;
}

const char *host_name(const HostContext &c, const LanHost &h, Text &name)
{
    static const char kNone[64] = {};
    const LanDevInfo *d = host_device(c, h);
    return best_name(d != nullptr ? d->dev_name : kNone, h.mac, host_lease(c, h), name);
}

const char *active_text(Active a)
{
    return a == Active::kYes ? "yes" : a == Active::kNo ? "no" : "-";
}

cJSON *sources_json(uint8_t sources)
{
    cJSON *list = cJSON_CreateArray();
    for (size_t i = 0; i < sizeof kHostSourceNames / sizeof kHostSourceNames[0]; i++)
        if ((sources >> i & 1) != 0)
            cJSON_AddItemToArray(list, cJSON_CreateString(kHostSourceNames[i]));
    return list;
}

cJSON *host_json(const HostContext &c, const LanHost &h)
{
    const LanDevInfo *d = host_device(c, h);
    const DhcpClientEntry *lease = host_lease(c, h);
    cJSON *o = cJSON_CreateObject();
    Text name;
    const char *source = host_name(c, h, name);
    add_text(o, "name", name.c_str(), name.size());
    add_text(o, "name_source", source);
    if (lease != nullptr)
        add_text_or_null(o, "host_name", lease->host_name, field_len(lease->host_name));
    else
        add_null(o, "host_name");
    if (h.ip != 0)
        add_text(o, "ip", ipv4_text(h.ip).text);
    else
        add_null(o, "ip");
    add_text(o, "mac", hgw::mac_colon_lower(h.mac).text);
    if (d != nullptr) {
        add_bool(o, "wired", d->conn_type == 1);
        add_text(o, "ifname", d->conn_ifname, field_len(d->conn_ifname));
        add_number(o, "port", d->port);
    } else {
        add_null(o, "wired");
        add_null(o, "ifname");
        add_null(o, "port");
    }
    cJSON_AddItemToObject(o, "lease", lease_object(lease, c.clock));
    if (d != nullptr) {
        add_number(o, "conn_time", d->conn_time);
        add_number(o, "tx_rate", d->cur_tx_rate);
        add_number(o, "rx_rate", d->cur_rx_rate);
    } else {
        add_null(o, "conn_time");
        add_null(o, "tx_rate");
        add_null(o, "rx_rate");
    }

    cJSON *v4 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv4_count; i++)
        cJSON_AddItemToArray(v4, cJSON_CreateString(address_text(c.view->ipv4(h)[i]).text));
    cJSON_AddItemToObject(o, "ipv4", v4);
    cJSON *v6 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv6_count; i++) {
        const HostAddress &a = c.view->ipv6(h)[i];
        cJSON *entry = cJSON_CreateObject();
        add_text(entry, "address", address_text(a).text);
        const char *state = neigh_state_name(a.state);
        if (state != nullptr)
            add_text(entry, "state", state);
        else
            add_null(entry, "state");
        cJSON_AddItemToArray(v6, entry);
    }
    cJSON_AddItemToObject(o, "ipv6", v6);
    const char *port = port_name(c, h);
    if (port != nullptr)
        add_text(o, "bridge_port", port);
    else
        add_null(o, "bridge_port");
    if (h.has_vlan)
        add_number(o, "vlan", h.vlan);
    else
        add_null(o, "vlan");
    cJSON_AddItemToObject(o, "sources", sources_json(h.sources));
    if (h.has_last_seen) {
        add_number(o, "last_seen", h.last_seen_cs / 100);
        add_text(o, "last_seen_at", time_text(c.at_ms - int64_t{h.last_seen_cs} * 10).text);
    } else {
        add_null(o, "last_seen");
        add_null(o, "last_seen_at");
    }
    if (h.active == Active::kUnknown)
        add_null(o, "active");
    else
        add_bool(o, "active", h.active == Active::kYes);
    add_text(o, "active_reason", reason_name(h.reason));
    return o;
}

void host_columns(Table &table)
{
    table.column("NAME");
    table.column("IP");
    table.column("IPV6");
    table.column("MAC");
    table.column("IFACE");
    table.column("BRIDGE PORT");
    table.column("ACTIVE");
    table.column("SEEN", true);
    table.column("SOURCES");
}

void host_row(Table &table, const HostContext &c, const LanHost &h, bool raw)
{
    Text name;
    host_name(c, h, name);
    table.router_cell(name.c_str(), name.size());
    table.cell(h.ip != 0 ? ipv4_text(h.ip).text : "-");
    if (h.ipv6_count == 1)
        table.cell(address_text(c.view->ipv6(h)[0]).text);
    else
        table.cell(h.ipv6_count == 0 ? "-" : number_text(h.ipv6_count).text);
    table.cell(hgw::mac_colon_lower(h.mac).text);
    const LanDevInfo *d = host_device(c, h);
    if (d != nullptr && d->conn_ifname[0] != '\0')
        table.router_cell(d->conn_ifname, field_len(d->conn_ifname));
    else
        table.cell("-");
    const char *port = port_name(c, h);
    if (port != nullptr)
        table.router_cell(port, strlen(port));
    else
        table.cell("-");
    table.cell(active_text(h.active));
    if (!h.has_last_seen) {
        table.cell("-");
    } else {
        const uint32_t s = h.last_seen_cs / 100;
        table.cell(raw ? number_text(s).text : duration_text(s).text);
    }
    Text sources;
    sources_text(h.sources, sources);
    table.cell(sources.c_str());
}

} // namespace hgwcli
