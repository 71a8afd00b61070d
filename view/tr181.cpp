// SPDX-License-Identifier: MIT
#include "tr181.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>

#include "common/clock.h"
#include "common/mac_text.h"
#include "format.h"
#include "json_out.h"

namespace hgwcli {
namespace {

// The model's own limit for Host.{i}.HostName, in bytes.
constexpr size_t kHostNameBytes = 64;
constexpr char kUnknownTime[] = "0001-01-01T00:00:00Z";
// 9999-12-31T23:59:59Z: the last second the model's dateTime can write.
constexpr int64_t kLastSecond = 253402300799;

struct ModelTime {
    char text[24];
};

// The model's dateTime: whole seconds in UTC, or its unknown time for no
// time at all or one it cannot write.
ModelTime model_time(int64_t ms)
{
    ModelTime t;
    memcpy(t.text, kUnknownTime, sizeof kUnknownTime);
    if (ms <= 0)
        return t;
    const hgw::SecondsAndMs at = hgw::split_ms(ms);
    // A 32-bit time_t (the router's C library) wraps past 2038.
    if (static_cast<int64_t>(at.s) > kLastSecond || static_cast<int64_t>(at.s) * 1000 + at.ms != ms)
        return t;
    tm u;
    if (gmtime_r(&at.s, &u) != nullptr)
        strftime(t.text, sizeof t.text, "%Y-%m-%dT%H:%M:%SZ", &u);
    return t;
}

struct AddressText {
    char text[INET6_ADDRSTRLEN];
};

AddressText address_text(const HostAddress &a)
{
    AddressText t;
    if (inet_ntop(a.family == AF_INET6 ? AF_INET6 : AF_INET, a.address, t.text, sizeof t.text) ==
        nullptr)
        t.text[0] = '\0';
    return t;
}

// HostName: the best name when the table or the lease gave it; the MAC the
// best-name rule falls back to is no name in the model.
void host_name(const Tr181Input &in, const LanHost &h, Text &name)
{
    static const char kNoTableName[64] = {};
    const DhcpClientEntry *lease = nullptr;
    if (in.leases != nullptr && h.lease >= 0 && static_cast<size_t>(h.lease) < in.leases->size())
        lease = &(*in.leases)[static_cast<size_t>(h.lease)];
    const LanDevInfo *device = nullptr;
    if (in.devices != nullptr && h.device >= 0 &&
        static_cast<size_t>(h.device) < in.devices->size())
        device = &(*in.devices)[static_cast<size_t>(h.device)];
    Text best;
    const char *source = best_name(device != nullptr ? device->dev_name : kNoTableName, h.mac,
                                   lease, best);
    if (strcmp(source, "mac") != 0)
        name.append(best.c_str(), best.size());
}

const char *interface_type(const Tr181Input &in, const LanHost &h)
{
    if (in.devices == nullptr || h.device < 0 || static_cast<size_t>(h.device) >= in.devices->size())
        return "Other";
    return (*in.devices)[static_cast<size_t>(h.device)].conn_type == 1 ? "Ethernet" : "Wi-Fi";
}

// Calls emit(path, value, len, outside) for every parameter in the model's
// order; outside marks a value that came from a client (the host's name),
// which each writer makes safe in its own way before the byte limit.
template <typename Emit>
void each_parameter(const Tr181Input &in, Emit emit)
{
    const LanView &view = *in.view;
    const auto plain = [&](const char *path, const char *value) {
        emit(path, value, strlen(value), false);
    };
    char path[96];
    plain("Device.Hosts.HostNumberOfEntries",
          number_text(static_cast<uint32_t>(view.hosts.size())).text);
    for (size_t i = 0; i < view.hosts.size(); i++) {
        const LanHost &h = view.hosts[i];
        const unsigned n = static_cast<unsigned>(i + 1);
        const auto param = [&](const char *name) {
            snprintf(path, sizeof path, "Device.Hosts.Host.%u.%s", n, name);
            return path;
        };
        plain(param("PhysAddress"), hgw::mac_colon_lower(h.mac).text);
        plain(param("IPAddress"), h.ip != 0 ? ipv4_text(h.ip).text : "");
        // References to objects this router does not model.
        plain(param("DHCPClient"), "");
        plain(param("AssociatedDevice"), "");
        plain(param("Layer1Interface"), "");
        plain(param("Layer3Interface"), "");
        plain(param("InterfaceType"), interface_type(in, h));
        Text name;
        host_name(in, h, name);
        emit(param("HostName"), name.c_str(), name.size(), true);
        // The model's Active is a boolean: a host whose presence is unknown
        // (no kernel data) is not claimed present; hosts' own output keeps
        // the unknown.
        plain(param("Active"), h.active == Active::kYes ? "true" : "false");
        plain(param("ActiveLastChange"),
              model_time(in.active_last_change_ms != nullptr ? in.active_last_change_ms[i] : 0)
                  .text);
        plain(param("IPv4AddressNumberOfEntries"), number_text(h.ipv4_count).text);
        plain(param("IPv6AddressNumberOfEntries"), number_text(h.ipv6_count).text);
        const HostAddress *v4 = view.ipv4(h);
        for (unsigned j = 0; j < h.ipv4_count; j++) {
            snprintf(path, sizeof path, "Device.Hosts.Host.%u.IPv4Address.%u.IPAddress", n, j + 1);
            plain(path, address_text(v4[j]).text);
        }
        const HostAddress *v6 = view.ipv6(h);
        for (unsigned j = 0; j < h.ipv6_count; j++) {
            snprintf(path, sizeof path, "Device.Hosts.Host.%u.IPv6Address.%u.IPAddress", n, j + 1);
            plain(path, address_text(v6[j]).text);
        }
    }
}

} // namespace

size_t utf8_cut(const char *text, size_t len, size_t limit)
{
    if (len <= limit)
        return len;
    size_t n = limit;
    // Back over the continuation bytes of the character that straddles it.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        n--;
    return n;
}

void tr181_lines(const Tr181Input &in, Text &out)
{
    Text value;
    each_parameter(in, [&](const char *path, const char *text, size_t len, bool outside) {
        value.clear();
        // Every hidden character, the tab and the newline among them, is '?':
        // a name can never split a line or a parameter from its value.
        append_terminal(value, text, len);
        if (outside)
            value.shrink(utf8_cut(value.c_str(), value.size(), kHostNameBytes));
        out.append(path);
        out.push('\t');
        out.append(value.c_str(), value.size());
        out.push('\n');
    });
}

cJSON *tr181_object(const Tr181Input &in)
{
    cJSON *o = cJSON_CreateObject();
    Text value;
    each_parameter(in, [&](const char *path, const char *text, size_t len, bool outside) {
        value.clear();
        // JSON carries the name's own characters (json_text escapes the
        // controls), repaired to UTF-8 before the byte limit.
        append_utf8(value, text, len);
        if (outside)
            value.shrink(utf8_cut(value.c_str(), value.size(), kHostNameBytes));
        cJSON_AddItemToObject(o, path, cJSON_CreateString(value.c_str()));
    });
    return o;
}

} // namespace hgwcli
