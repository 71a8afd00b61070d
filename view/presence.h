// SPDX-License-Identifier: MIT
// Who is there, as the live view follows it: the LAN host table loaded into
// a snapshot, and the agents whose station info files are in the
// controller's directory, compared with the last look.
#pragma once

#include <cstddef>

#include "buffer.h"
#include "host_snapshot.h"
#include "lan_events.h"

namespace hgwcli {

// One load of get_lan_net_info (which never signals the DHCP server) into
// into; false when no table came (-3, -1, or 0 without a buffer when the
// lock could not be had): that says nothing about the LAN.
bool load_snapshot(Snapshot &into);

// The agents of the station info directory, kept sorted by name: an event
// for one file is one binary search, however many agents there are.
class AgentPresence {
public:
    AgentPresence() noexcept = default;
    AgentPresence(const AgentPresence &) = delete;
    AgentPresence &operator=(const AgentPresence &) = delete;
    ~AgentPresence();

    // The entry named file of the station info directory is there now
    // (created, written or moved in) or gone. false when file is no
    // agent's, or the directory is refused.
    bool touch(const char *file, bool there);

    enum class Scan : unsigned char {
        kRead,
        kMissing,   // holds no agents
        kRefused,   // a link or another user's: the receiver stores nothing
                    // there, so it holds no agents either (problem says why)
        kFailed,    // cannot be read otherwise: nothing changes
    };
    // Looks at the whole directory again.
    Scan scan(const char *&problem);

    // report(event, agent) for each agent added, removed, or updated (there
    // before and now, and written since), in the order first changed; then
    // the agents there now are the ones known.
    template <typename Report>
    void settle(Report report)
    {
        bool gone = false;
        for (Agent *a : changed_) {
            if (a->seen != a->known)
                report(a->seen ? LanEvent::kAgentAdded : LanEvent::kAgentRemoved, a->name);
            else if (a->seen && a->touched)
                report(LanEvent::kAgentUpdated, a->name);
            a->known = a->seen;
            a->touched = a->queued = false;
            gone |= !a->seen;
        }
        changed_.resize(0);
        if (gone)
            drop_gone();
    }

private:
    // An agent's file as last reported (known), there now (seen), and
    // written since (touched); queued: in changed_.
    struct Agent {
        char *name;   // in the same block, after the record
        bool known, seen, touched, queued;
    };

    // Among the first end agents.
    size_t lower_bound(const char *name, size_t end) const;
    Agent *find(const char *name, size_t end) const;
    Agent *insert(const char *name, size_t at);
    void queue(Agent *a);
    void drop_gone();
    void sort();

    bool refused_ = false;
    Array<Agent *> sorted_;    // by name
    Array<Agent *> changed_;   // since the last settle, in order
};

} // namespace hgwcli
