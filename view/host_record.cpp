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

// A record is made per host, so its fixed parts are made without copies:
// the keys and the words are literals, referenced; the numbers are whole,
// printed here rather than by cJSON's round trip through a double.
void put(cJSON *o, const char *key, cJSON *item)
{
    cJSON_AddItemToObjectCS(o, key, item);
}

cJSON *word(const char *w)
{
    return cJSON_CreateStringReference(w);
}

cJSON *number(uint32_t v)
{
    return cJSON_CreateRaw(number_text(v).text);
}

cJSON *text_or_null(const char *t)
{
    return t != nullptr ? cJSON_CreateString(t) : cJSON_CreateNull();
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
            cJSON_AddItemToArray(list, word(kHostSourceNames[i]));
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
    put(o, "name_source", word(source));
    if (lease != nullptr)
        add_text_or_null(o, "host_name", lease->host_name, field_len(lease->host_name));
    else
        put(o, "host_name", cJSON_CreateNull());
    put(o, "ip", h.ip != 0 ? cJSON_CreateString(ipv4_text(h.ip).text) : cJSON_CreateNull());
    put(o, "mac", cJSON_CreateString(hgw::mac_colon_lower(h.mac).text));
    // What only the table knows is null for a host it lacks.
    if (d != nullptr) {
        put(o, "wired", cJSON_CreateBool(d->conn_type == 1));
        add_text(o, "ifname", d->conn_ifname, field_len(d->conn_ifname));
        put(o, "port", number(d->port));
    } else {
        put(o, "wired", cJSON_CreateNull());
        put(o, "ifname", cJSON_CreateNull());
        put(o, "port", cJSON_CreateNull());
    }
    put(o, "lease", lease_object(lease, c.clock));
    put(o, "conn_time", d != nullptr ? number(d->conn_time) : cJSON_CreateNull());
    put(o, "tx_rate", d != nullptr ? number(d->cur_tx_rate) : cJSON_CreateNull());
    put(o, "rx_rate", d != nullptr ? number(d->cur_rx_rate) : cJSON_CreateNull());

    cJSON *v4 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv4_count; i++)
        cJSON_AddItemToArray(v4, cJSON_CreateString(address_text(c.view->ipv4(h)[i]).text));
    put(o, "ipv4", v4);
    cJSON *v6 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv6_count; i++) {
        const HostAddress &a = c.view->ipv6(h)[i];
        cJSON *entry = cJSON_CreateObject();
        put(entry, "address", cJSON_CreateString(address_text(a).text));
        const char *state = neigh_state_name(a.state);
        put(entry, "state", state != nullptr ? word(state) : cJSON_CreateNull());
        cJSON_AddItemToArray(v6, entry);
    }
    put(o, "ipv6", v6);
    // An interface's name is the kernel's: any byte but '/', ':' and blanks.
    const char *port = port_name(c, h);
    if (port != nullptr)
        add_text(o, "bridge_port", port);
    else
        put(o, "bridge_port", text_or_null(nullptr));
    put(o, "vlan", h.has_vlan ? number(h.vlan) : cJSON_CreateNull());
    put(o, "sources", sources_json(h.sources));
    if (h.has_last_seen) {
        put(o, "last_seen", number(h.last_seen_cs / 100));
        put(o, "last_seen_at",
            cJSON_CreateString(time_text(c.at_ms - int64_t{h.last_seen_cs} * 10).text));
    } else {
        put(o, "last_seen", cJSON_CreateNull());
        put(o, "last_seen_at", cJSON_CreateNull());
    }
    put(o, "active", h.active == Active::kUnknown ? cJSON_CreateNull()
                                                  : cJSON_CreateBool(h.active == Active::kYes));
    put(o, "active_reason", word(reason_name(h.reason)));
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
