// SPDX-License-Identifier: MIT
#include "metrics.h"

#include <cstring>

#include "common/mac_text.h"
#include "format.h"

namespace hgwcli {

// Renders the host view and the agents as Prometheus text, appended to one Text. metrics_text
// drives it: a single pass over the hosts fills the counts by medium, then each family's HELP and
// TYPE lines go out directly before its samples, because the format keeps a family's lines
// together. Names pass through append_label_value, which first repairs the text to UTF-8 and then
// escapes it; the three escaped characters are ASCII and never occur inside a multi-byte sequence,
// so testing single bytes is enough.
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

// The values index kMediumNames and the count arrays in metrics_text, so the order must match the
// names and kMediumCount must stay last.
enum Medium : unsigned char { kWired, kWireless, kUnknown, kMediumCount };
constexpr const char *kMediumNames[] = {"wired", "wireless", "unknown"};

// A host without a device record is unknown; with one, conn_type 1 is wired and every other value
// counts as wireless.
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

// Writes its own leading comma, so another label must already stand inside the braces.
void label(Text &out, const char *key, const char *value, size_t len)
{
    out.appendf(",%s=\"", key);
    append_label_value(out, value, len);
    out.push('"');
}

void agent_series(Text &out, const Agents *agents, bool clients)
{
    if (agents == nullptr)
        return;
    for (const Agent &a : agents->list) {
        const bool has_document = a.state == AgentState::kOk || a.state == AgentState::kStale;
        // Clients need a document to count, even a stale one; the age needs only has_age, so an
        // agent can appear in one family and not in the other.
        if (clients ? !has_document : !a.has_age)
            continue;
        out.append(clients ? "hgwlan_agent_clients{agent=\"" : "hgwlan_agent_age_seconds{agent=\"");
        append_label_value(out, a.name, strlen(a.name));
        out.appendf("\"} %u\n", clients ? static_cast<unsigned>(cJSON_GetArraySize(a.devices))
                                        : static_cast<unsigned>(a.age_s));
    }
}

void host_series(Text &out, const HostContext &c)
{
    // One pass over the hosts, each family's lines kept apart.
    Text active, seen;
    family(out, "hgwlan_host_info", "A host: its name, address, interface and medium.");
    family(active, "hgwlan_host_active", "1 when the host is there now.");
    family(seen, "hgwlan_host_last_seen_seconds", "Seconds since the host was last seen.");
    for (const LanHost &h : c.view->hosts) {
        const hgw::MacText mac = hgw::mac_colon_lower(h.mac);
        Text name;
        host_name(c, h, name);
        const Ipv4Text ip = ipv4_text(h.ip);
        const LanDevInfo *d = host_device(c, h);
        out.appendf("hgwlan_host_info{mac=\"%s\"", mac.text);
        label(out, "name", name.c_str(), name.size());
        // An address of 0 gives ip="" rather than no label, so each host_info line carries the
        // same set of labels.
        label(out, "ip", ip.text, h.ip != 0 ? strlen(ip.text) : 0);
        label(out, "ifname", d ? d->conn_ifname : "", d ? field_len(d->conn_ifname) : 0);
        out.appendf(",medium=\"%s\"} 1\n", kMediumNames[medium_of(c, h)]);
        // Unknown presence writes no sample, since a 0 would claim that the host is away.
        if (h.active != Active::kUnknown)
            active.appendf("hgwlan_host_active{mac=\"%s\"} %d\n", mac.text,
                           h.active == Active::kYes);
        // Hundredths become a decimal: 1205 gives 12 and 05, printed as 12.05; without %02u it
        // would read 12.5.
        if (h.has_last_seen)
            seen.appendf("hgwlan_host_last_seen_seconds{mac=\"%s\"} %u.%02u\n", mac.text,
                         h.last_seen_cs / 100, h.last_seen_cs % 100);
    }
    out.append(active.c_str(), active.size());
    out.append(seen.c_str(), seen.size());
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
           "Hosts by medium.");
    for (unsigned m = 0; m < kMediumCount; m++)
        out.appendf("hgwlan_hosts{medium=\"%s\"} %u\n", kMediumNames[m], hosts[m]);
    family(out, "hgwlan_hosts_active",
           "Hosts there now, by medium.");
    // The family is already declared above, so an unreadable kernel leaves it without samples
    // instead of showing zeros.
    if (view.problem == KernelProblem::kNone)
        for (unsigned m = 0; m < kMediumCount; m++)
            out.appendf("hgwlan_hosts_active{medium=\"%s\"} %u\n", kMediumNames[m], active[m]);
    family(out, "hgwlan_agent_clients", "The agent's wired clients.");
    agent_series(out, in.agents, true);
    family(out, "hgwlan_agent_age_seconds", "Age of the agent's document.");
    agent_series(out, in.agents, false);
    if (in.per_host)
        host_series(out, c);
}

} // namespace hgwcli
