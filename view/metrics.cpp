// SPDX-License-Identifier: MIT
#include "metrics.h"

#include <cstring>

#include "common/mac_text.h"
#include "format.h"

namespace hgwcli {

void append_label_value(Text &out, const char *text, size_t len)
{
    Text valid;
    append_utf8(valid, text, len);
    const char *p = valid.c_str();
    for (size_t i = 0; i < valid.size(); i++) {
        if (p[i] == '\\')
            out.append("\\\\", 2);
        else if (p[i] == '"')
            out.append("\\\"", 2);
        else if (p[i] == '\n')
            out.append("\\n", 2);
        else
            out.push(p[i]);
    }
}

namespace {

enum Medium : unsigned char { kWired, kWireless, kUnknown, kMediumCount };
constexpr const char *kMediumNames[] = {"wired", "wireless", "unknown"};

Medium medium_of(const HostContext &c, const LanHost &h)
{
    const LanDevInfo *d = host_device(c, h);
    if (d == nullptr)
        return kUnknown;
    return d->conn_type == 1 ? kWired : kWireless;
}

void family(Text &out, const char *name, const char *help)
{
    out.appendf("# HELP %s %s\n# TYPE %s gauge\n", name, help, name);
}

void label(Text &out, const char *key, const char *value, size_t len, bool first = false)
{
    out.appendf("%s%s=\"", first ? "" : ",", key);
    append_label_value(out, value, len);
    out.push('"');
}

void agent_series(Text &out, const Agents *agents, bool clients)
{
    if (agents == nullptr)
        return;
    for (const Agent &a : agents->list) {
        const bool has_document = a.state == AgentState::kOk || a.state == AgentState::kStale;
        if (clients ? !has_document : !a.has_age)
            continue;
        out.append(clients ? "hgwlan_agent_clients{" : "hgwlan_agent_age_seconds{");
        label(out, "agent", a.name, strlen(a.name), true);
        out.appendf("} %u\n", clients ? static_cast<unsigned>(cJSON_GetArraySize(a.devices))
                                      : static_cast<unsigned>(a.age_s));
    }
}

void host_series(Text &out, const HostContext &c)
{
    const LanView &view = *c.view;
    family(out, "hgwlan_host_info",
           "A host of the merged host view: its MAC, best name, primary IPv4, the table's "
           "interface and medium.");
    for (const LanHost &h : view.hosts) {
        const hgw::MacText mac = hgw::mac_colon_lower(h.mac);
        Text name;
        host_name(c, h, name);
        const Ipv4Text ip = ipv4_text(h.ip);
        const LanDevInfo *d = host_device(c, h);
        out.append("hgwlan_host_info{");
        label(out, "mac", mac.text, strlen(mac.text), true);
        label(out, "name", name.c_str(), name.size());
        label(out, "ip", h.ip != 0 ? ip.text : "", h.ip != 0 ? strlen(ip.text) : 0);
        label(out, "ifname", d ? d->conn_ifname : "", d ? field_len(d->conn_ifname) : 0);
        label(out, "medium", kMediumNames[medium_of(c, h)], strlen(kMediumNames[medium_of(c, h)]));
        out.append("} 1\n");
    }
    family(out, "hgwlan_host_active",
           "1 when the host is there now (a fresh bridge entry or a REACHABLE neighbour), 0 "
           "when not; absent when the kernel could not be read.");
    for (const LanHost &h : view.hosts)
        if (h.active != Active::kUnknown)
            out.appendf("hgwlan_host_active{mac=\"%s\"} %d\n", hgw::mac_colon_lower(h.mac).text,
                        h.active == Active::kYes ? 1 : 0);
    family(out, "hgwlan_host_last_seen_seconds",
           "Seconds since the host's last frame on the bridge or REACHABLE confirmation.");
    for (const LanHost &h : view.hosts)
        if (h.has_last_seen)
            out.appendf("hgwlan_host_last_seen_seconds{mac=\"%s\"} %u.%02u\n",
                        hgw::mac_colon_lower(h.mac).text, h.last_seen_cs / 100,
                        h.last_seen_cs % 100);
}

} // namespace

void metrics_text(const MetricsInput &in, Text &out)
{
    const HostContext &c = *in.hosts;
    const LanView &view = *c.view;
    unsigned hosts[kMediumCount] = {}, active[kMediumCount] = {};
    for (const LanHost &h : view.hosts) {
        const Medium m = medium_of(c, h);
        hosts[m]++;
        active[m] += h.active == Active::kYes;
    }
    family(out, "hgwlan_hosts",
           "Hosts the LAN host table, the leases or the kernel knows, by medium (unknown: not "
           "in the table).");
    for (unsigned m = 0; m < kMediumCount; m++)
        out.appendf("hgwlan_hosts{medium=\"%s\"} %u\n", kMediumNames[m], hosts[m]);
    family(out, "hgwlan_hosts_active",
           "Hosts there now, by medium; absent when the kernel could not be read.");
    if (view.problem == KernelProblem::kNone)
        for (unsigned m = 0; m < kMediumCount; m++)
            out.appendf("hgwlan_hosts_active{medium=\"%s\"} %u\n", kMediumNames[m], active[m]);
    family(out, "hgwlan_agent_clients", "Wired clients in the agent's last document.");
    agent_series(out, in.agents, true);
    family(out, "hgwlan_agent_age_seconds", "Seconds since the agent's document was stored.");
    agent_series(out, in.agents, false);
    if (in.per_host)
        host_series(out, c);
}

} // namespace hgwcli
