// SPDX-License-Identifier: MIT
#include "tr181.h"

#include <cstdio>
#include <cstring>
#include <ctime>


#include "common/clock.h"
#include "common/mac_text.h"
#include "format.h"
#include "host_record.h"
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

// HostName: the best name when the table or the lease gave it; the MAC the
// best-name rule falls back to is no name in the model.
void model_host_name(const HostContext &c, const LanHost &h, Text &name)
{
    Text best;
    if (strcmp(host_name(c, h, best), "mac") != 0)
        name.append(best.c_str(), best.size());
}

const char *interface_type(const HostContext &c, const LanHost &h)
{
    const LanDevInfo *d = host_device(c, h);
    return d == nullptr ? "Other" : d->conn_type == 1 ? "Ethernet" : "Wi-Fi";
}

// Where the parameters go: the text's lines, or else the JSON object. One
// walk over the view serves both, which keeps the router's command small.
struct Writer {
    Text *lines;
    cJSON *object;
    Text value;

    // outside: the value came from a client (a host's name), made safe in
    // the writer's own way, then held to the model's byte limit.
    void put(const char *path, const char *text, size_t len, bool outside)
    {
        value.clear();
        if (lines != nullptr) {
            // Every hidden character, the tab and the newline among them,
            // is '?': a name can never split a line or a path from its value.
            append_terminal(value, text, len);
        } else {
            // JSON carries the name's own characters (json_text escapes the
            // controls), repaired to UTF-8.
            append_utf8(value, text, len);
        }
        if (outside)
            value.shrink(utf8_cut(value.c_str(), value.size(), kHostNameBytes));
        if (lines != nullptr) {
            lines->append(path);
            lines->push('\t');
            lines->append(value.c_str(), value.size());
            lines->push('\n');
        } else {
            cJSON_AddItemToObject(object, path, cJSON_CreateString(value.c_str()));
        }
    }
    void put(const char *path, const char *text) { put(path, text, strlen(text), false); }
};

// A host's parameters in the model's order, before its address rows.
enum HostParam : uint8_t {
    kPhysAddress,
    kIPAddress,
    kDHCPClient,
    kAssociatedDevice,
    kLayer1Interface,
    kLayer3Interface,
    kInterfaceType,
    kHostName,
    kActive,
    kActiveLastChange,
    kIPv4Count,
    kIPv6Count,
};
constexpr const char *kHostParams[] = {
    "PhysAddress",      "IPAddress",       "DHCPClient",
    "AssociatedDevice", "Layer1Interface", "Layer3Interface",
    "InterfaceType",    "HostName",        "Active",
    "ActiveLastChange", "IPv4AddressNumberOfEntries", "IPv6AddressNumberOfEntries",
};
static_assert(sizeof kHostParams / sizeof kHostParams[0] == kIPv6Count + 1);

void write_parameters(const Tr181Input &in, Writer &w)
{
    const LanView &view = *in.view;
    const HostContext c{in.view, in.devices, in.leases, nullptr, {}, 0};
    w.put("Device.Hosts.HostNumberOfEntries",
          number_text(static_cast<uint32_t>(view.hosts.size())).text);
    char path[96];
    Text name;
    for (size_t i = 0; i < view.hosts.size(); i++) {
        const LanHost &h = view.hosts[i];
        const int prefix = snprintf(path, sizeof path, "Device.Hosts.Host.%u.",
                                    static_cast<unsigned>(i + 1));
        char *const param = path + prefix;
        const size_t room = sizeof path - static_cast<size_t>(prefix);
        for (uint8_t k = kPhysAddress; k <= kIPv6Count; k++) {
            strcpy(param, kHostParams[k]);
            const char *value = "";   // the references this router does not model
            hgw::MacText mac;
            Ipv4Text ip;
            ModelTime at;
            NumberText count;
            switch (k) {
            case kPhysAddress:
                mac = hgw::mac_colon_lower(h.mac);
                value = mac.text;
                break;
            case kIPAddress:
                if (h.ip != 0) {
                    ip = ipv4_text(h.ip);
                    value = ip.text;
                }
                break;
            case kInterfaceType: value = interface_type(c, h); break;
            case kHostName:
                name.clear();
                model_host_name(c, h, name);
                w.put(path, name.c_str(), name.size(), true);
                continue;
            case kActive:
                // The model's Active is a boolean: a host whose presence is
                // unknown (no kernel data) is not claimed present; hosts'
                // own output keeps the unknown.
                value = h.active == Active::kYes ? "true" : "false";
                break;
            case kActiveLastChange:
                at = model_time(in.active_last_change_ms != nullptr ? in.active_last_change_ms[i]
                                                                    : 0);
                value = at.text;
                break;
            case kIPv4Count:
            case kIPv6Count:
                count = number_text(k == kIPv4Count ? h.ipv4_count : h.ipv6_count);
                value = count.text;
                break;
            default: break;
            }
            w.put(path, value);
        }
        const HostAddress *a = view.ipv4(h);
        const unsigned counts[2] = {h.ipv4_count, h.ipv6_count};
        for (unsigned f = 0; f < 2; f++) {
            for (unsigned j = 0; j < counts[f]; j++, a++) {
                snprintf(param, room, "IPv%cAddress.%u.IPAddress", f == 0 ? '4' : '6', j + 1);
                w.put(path, address_text(*a).text);
            }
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
    Writer w{&out, nullptr, Text()};
    write_parameters(in, w);
}

cJSON *tr181_object(const Tr181Input &in)
{
    Writer w{nullptr, cJSON_CreateObject(), Text()};
    write_parameters(in, w);
    return w.object;
}

} // namespace hgwcli
