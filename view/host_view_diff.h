// SPDX-License-Identifier: MIT
// Two merged host views (lan_hosts.h) compared, as watch follows the
// kernel's side of the LAN: a host whose bridge port changed, the
// addresses it gained and lost, and whether it turned active or inactive.
// Pure: the views are made beforehand, so tests feed views of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/socket.h>

#include "buffer.h"
#include "lan_events.h"
#include "lan_hosts.h"

namespace hgwcli {

// The hosts of a view by MAC, for lookups from another view.
class HostIndex {
public:
    void build(const LanView &view);
    // The host of mac in the view it was built from, or -1.
    long find(const uint8_t mac[6]) const;

private:
    const LanView *view_ = nullptr;
    Array<uint32_t> by_mac_;
};

// The kernel's addresses of a host: an address counts while a neighbour
// entry names it and that entry is neither FAILED nor INCOMPLETE. The
// table's and the lease's addresses have their own events (joined, left,
// changed).
bool address_held(const HostAddress &a);

// Whether the host is there now as watch reports it. A host whose bridge
// entry the bridge deleted (removed) counts as away, reason fdb_removed,
// until new evidence of it: a REACHABLE neighbour entry from before the
// delete is no evidence (a port that loses its link takes its hosts' bridge
// entries, not their neighbour entries). Unknown stays unknown.
struct Presence {
    Active active;
    ActiveReason reason;
};
Presence watched_presence(const LanHost &h, bool removed);

// One difference for report(event, before, after, address): before is the
// host in the old view (null when it was not there), after in the new one
// (null when it is gone); address, for the address events, in the view of
// the host that holds it. Per host of the new view in its order: changed
// (its bridge port, when it had one before and has another one now),
// address_removed, address_added, then active or inactive; then the hosts
// gone from the new view, in the old one's order, with their addresses
// removed and inactive when they were active. presence(host, view) gives a
// host's presence in that view. report returns false to stop; returns
// false when stopped.
template <typename Presence, typename Report>
bool diff_views(const LanView &before, const HostIndex &before_index, const LanView &after,
                const HostIndex &after_index, Presence presence, Report report)
{
    const auto same = [](const HostAddress &a, const HostAddress &b) {
        return a.family == b.family &&
               memcmp(a.address, b.address, a.family == AF_INET ? 4 : 16) == 0;
    };
    // The held addresses of list a that list b does not hold.
    const auto only_in = [&](const HostAddress *a, size_t na, const HostAddress *b, size_t nb,
                             auto each) {
        for (size_t i = 0; i < na; i++) {
            if (!address_held(a[i]))
                continue;
            bool found = false;
            for (size_t j = 0; j < nb && !found; j++)
                found = address_held(b[j]) && same(a[i], b[j]);
            // Listed twice (an IPv4 address of the table and a neighbour):
            // once.
            for (size_t j = 0; j < i && !found; j++)
                found = address_held(a[j]) && same(a[i], a[j]);
            if (!found && !each(a[i]))
                return false;
        }
        return true;
    };
    const auto addresses = [](const LanView &v, const LanHost &h) {
        return v.addresses.data() + h.first_address;
    };
    const auto count = [](const LanHost &h) {
        return static_cast<size_t>(h.ipv4_count) + h.ipv6_count;
    };
    const HostAddress *const kNone = nullptr;

    for (const LanHost &h : after.hosts) {
        const long at = before_index.find(h.mac);
        const LanHost *old = at >= 0 ? &before.hosts[static_cast<size_t>(at)] : nullptr;
        if (old != nullptr && old->bridge_port != 0 && h.bridge_port != 0 &&
            old->bridge_port != h.bridge_port && !report(LanEvent::kChanged, old, &h, kNone))
            return false;
        const HostAddress *now = addresses(after, h);
        const HostAddress *was = old != nullptr ? addresses(before, *old) : nullptr;
        const size_t now_n = count(h), was_n = old != nullptr ? count(*old) : 0;
        if (!only_in(was, was_n, now, now_n, [&](const HostAddress &a) {
                return report(LanEvent::kAddressRemoved, old, &h, &a);
            }))
            return false;
        if (!only_in(now, now_n, was, was_n, [&](const HostAddress &a) {
                return report(LanEvent::kAddressAdded, old, &h, &a);
            }))
            return false;
        const Active then = old != nullptr ? presence(*old, before).active : Active::kUnknown;
        const Active active = presence(h, after).active;
        if (active == Active::kYes && then != Active::kYes &&
            !report(LanEvent::kActive, old, &h, kNone))
            return false;
        if (active == Active::kNo && then == Active::kYes &&
            !report(LanEvent::kInactive, old, &h, kNone))
            return false;
    }
    for (const LanHost &h : before.hosts) {
        if (after_index.find(h.mac) >= 0)
            continue;
        if (!only_in(addresses(before, h), count(h), nullptr, 0, [&](const HostAddress &a) {
                return report(LanEvent::kAddressRemoved, &h, nullptr, &a);
            }))
            return false;
        if (presence(h, before).active == Active::kYes &&
            !report(LanEvent::kInactive, &h, nullptr, kNone))
            return false;
    }
    return true;
}

} // namespace hgwcli
