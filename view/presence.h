// SPDX-License-Identifier: MIT
// Who is there, as the live view follows it: the LAN host table loaded into
// a snapshot, and the agents whose station info files are in the
// controller's directory, compared with the last look.
#pragma once

#include <climits>
#include <cstddef>

#include "buffer.h"
#include "host_snapshot.h"
#include "lan_events.h"

namespace hgwcli {

// One load of get_lan_net_info (which never signals the DHCP server) into
// into; false when no table came (-3, -1, or 0 without a buffer when the
// lock could not be had): that says nothing about the LAN.
bool load_snapshot(Snapshot &into);

class AgentPresence {
public:
    // An entry named file of the station info directory changed; written:
    // it was written or put in place. false when file is no agent's.
    bool touch(const char *file, bool written);

    // Looks at the directory again. false when it cannot be read other than
    // by being missing (a missing one holds no agents): nothing changes then.
    bool scan();

    // After a scan: report(event, agent) for each agent added, removed, or
    // updated (there before and now, and written since), in the order first
    // seen; then the agents there now are the ones known.
    template <typename Report>
    void settle(Report report)
    {
        size_t kept = 0;
        for (Agent &a : agents_) {
            if (a.seen != a.known)
                report(a.seen ? LanEvent::kAgentAdded : LanEvent::kAgentRemoved, a.name);
            else if (a.seen && a.touched)
                report(LanEvent::kAgentUpdated, a.name);
            if (a.seen)
                keep(a, kept++);
        }
        agents_.resize(kept);
    }

private:
    // An agent's file as last seen (known), in the scan now (seen), and
    // written since (touched).
    struct Agent {
        char name[NAME_MAX + 1];
        bool known, seen, touched;
    };

    Agent &named(const char *name);
    void keep(Agent &a, size_t at);

    Array<Agent> agents_;
};

} // namespace hgwcli
