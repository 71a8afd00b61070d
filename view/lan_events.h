// SPDX-License-Identifier: MIT
// What changes in the LAN, in one vocabulary for hosts and agents: the
// events the host diff and the agents' presence report, and the words
// that name them in lines and JSON.
#pragma once

#include <cstddef>

namespace hgwcli {

enum class LanEvent : unsigned char {
    kPresent,      // a host of the first table seen (watch --initial)
    kJoined,
    kLeft,
    kChanged,
    kAgentAdded,   // a station info file appeared
    kAgentUpdated, // it was written again
    kAgentRemoved,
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
};

// The table is indexed by its events.
static_assert([] {
    for (size_t i = 0; i < sizeof kLanEvents / sizeof kLanEvents[0]; i++)
        if (static_cast<size_t>(kLanEvents[i].event) != i)
            return false;
    return sizeof kLanEvents / sizeof kLanEvents[0] ==
           static_cast<size_t>(LanEvent::kAgentRemoved) + 1;
}());

constexpr const char *event_name(LanEvent event)
{
    return kLanEvents[static_cast<size_t>(event)].name;
}

} // namespace hgwcli
