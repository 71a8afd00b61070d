// SPDX-License-Identifier: MIT
// What changes in the LAN, in one vocabulary for hosts and agents: the
// events the host diff, the kernel's view of the hosts and the agents'
// presence report, and the words that name them in lines and JSON.
#pragma once

#include <cstddef>

namespace hgwcli {

enum class LanEvent : unsigned char {
    kPresent,      // a host of the first table seen (watch --initial)
    kJoined,
    kLeft,
    kChanged,      // a field of the table, or the host's bridge port
    kAgentAdded,   // a station info file appeared
    kAgentUpdated, // it was written again
    kAgentRemoved,
    kActive,         // the first evidence of presence (a learned bridge entry,
                     // a REACHABLE neighbour)
    kInactive,       // the evidence ran out, or the kernel took it away
    kAddressAdded,   // an IPv4 or IPv6 address of a host
    kAddressRemoved,
};

struct LanEventInfo {
    LanEvent event;
    const char *name;
};

inline constexpr LanEventInfo kLanEvents[] = {
    {LanEvent::kPresent, "present"},
    {LanEvent::kJoined, "joined"},
    {LanEvent::kLeft, "left"},
    {LanEvent::kChanged, "changed"},
    {LanEvent::kAgentAdded, "agent_added"},
    {LanEvent::kAgentUpdated, "agent_updated"},
    {LanEvent::kAgentRemoved, "agent_removed"},
    {LanEvent::kActive, "active"},
    {LanEvent::kInactive, "inactive"},
    {LanEvent::kAddressAdded, "address_added"},
    {LanEvent::kAddressRemoved, "address_removed"},
};

// The table is indexed by its events.
static_assert([] {
    for (size_t i = 0; i < sizeof kLanEvents / sizeof kLanEvents[0]; i++)
        if (static_cast<size_t>(kLanEvents[i].event) != i)
            return false;
    return sizeof kLanEvents / sizeof kLanEvents[0] ==
           static_cast<size_t>(LanEvent::kAddressRemoved) + 1;
}());

constexpr const char *event_name(LanEvent event)
{
    return kLanEvents[static_cast<size_t>(event)].name;
}

} // namespace hgwcli
