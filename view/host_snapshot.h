// SPDX-License-Identifier: MIT
// The LAN host table as 'hgwlan watch' compares it: per MAC, the fields an
// operator cares about, from one load of get_lan_net_info. Two snapshots
// give the hosts that joined, left or changed.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "hgwlan.h"
#include "lan_events.h"

namespace hgwcli {

// What watch reports of one host: the record's own text fields (NUL ends
// them, or the field's end), its address, port and whether it is wired.
struct Host {
    unsigned char mac[6];
    uint8_t port;
    bool wired;         // medium 0; the library knows no other distinction
    uint32_t ip;        // network byte order
    char name[64];
    char ifname[64];
    bool shadowed;      // a later record of a MAC already seen: not looked at
};

// The fields compared, in the order they are shown.
enum HostField : unsigned { kFieldIp, kFieldName, kFieldIfname, kFieldPort, kFieldMedium,
                            kHostFields };

struct HostFieldInfo {
    HostField field;
    const char *name;   // in lines and JSON
    bool number;        // a JSON number; text otherwise
};

inline constexpr HostFieldInfo kHostFieldInfo[] = {
    {kFieldIp, "ip", false},         {kFieldName, "name", false},
    {kFieldIfname, "ifname", false}, {kFieldPort, "port", true},
    {kFieldMedium, "medium", false},
};

// The table is indexed by its fields.
static_assert([] {
    for (unsigned f = 0; f < sizeof kHostFieldInfo / sizeof kHostFieldInfo[0]; f++)
        if (kHostFieldInfo[f].field != f)
            return false;
    return sizeof kHostFieldInfo / sizeof kHostFieldInfo[0] == kHostFields;
}());

// Field f of h as text: the dotted address, the record's text as it is, the
// port's number, "wired" or "wireless". The name is the best name, of the
// table, the lease (when watch was asked to read them) or the MAC.
void append_field(Text &out, const Host &h, unsigned f, const DhcpClientEntry *lease = nullptr);
// The fields of Host that differ, as bits (1 << HostField).
unsigned host_differences(const Host &a, const Host &b);
// Every field of h added to the object o, in order; returns o.
cJSON *add_host_fields(cJSON *o, const Host &h, const DhcpClientEntry *lease = nullptr);

class Snapshot {
public:
    // Every record in table order; the first of each MAC counts, later ones
    // (the writer's leftovers) are shadowed.
    void take(const LanNetInfoEntry *records, size_t count);
    const Host *find(const unsigned char mac[6]) const;
    const Array<Host> &hosts() const noexcept { return hosts_; }

private:
    Array<Host> hosts_;         // table order
    Array<uint32_t> by_mac_;    // indices of the unshadowed hosts, in MAC order
};

// Calls report(event, before, after) for every difference from before to
// after (LanEvent kJoined, kLeft, kChanged): joined and changed in the new
// table's order, then left in the old one's. before is null for joined,
// after for left. report returns false to stop. Returns false when stopped.
template <typename Report>
bool diff_hosts(const Snapshot &before, const Snapshot &after, Report report)
{
    for (const Host &h : after.hosts()) {
        if (h.shadowed)
            continue;
        const Host *old = before.find(h.mac);
        if (old == nullptr ? !report(LanEvent::kJoined, nullptr, &h)
                           : host_differences(*old, h) != 0 &&
                                 !report(LanEvent::kChanged, old, &h))
            return false;
    }
    for (const Host &h : before.hosts())
        if (!h.shadowed && after.find(h.mac) == nullptr &&
            !report(LanEvent::kLeft, &h, nullptr))
            return false;
    return true;
}

} // namespace hgwcli
