// SPDX-License-Identifier: MIT
// Who is there, as the live view follows it: the LAN host table loaded into
// a snapshot, and the agents whose station info files are in the
// controller's directory, compared with the last look.
#pragma once

#include <cstddef>
#include <cstdint>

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
    // Looks at the whole directory again; problem() then says why it holds
    // no agents, where it is refused.
    Scan scan();
    [[nodiscard]] const char *problem() const noexcept { return problem_; }

    // report(event, agent) for each agent added, removed, or updated (there
    // before and now, and written since), in the order first changed; then
    // the agents there now are the ones known.
    template <typename Report>
    void settle(Report report)
    {
        bool gone = false;
        settled_written_ms_ = -1;
        for (Agent *a : changed_) {
            if (a->seen && (a->touched || !a->known)) {
                stamp(*a);
                if (a->ok && (settled_written_ms_ < 0 || a->written_ms < settled_written_ms_))
                    settled_written_ms_ = a->written_ms;
            }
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

    // The earliest write time of the documents the last settle took in; -1
    // for none. A watch moves its next stale deadline by it without a walk
    // over every agent.
    [[nodiscard]] int64_t settled_written_ms() const noexcept { return settled_written_ms_; }

    // report(agent) once for each agent whose file was last written more
    // than after seconds before now_ms (wall clock), until it is written
    // again. The moment the next one turns stale, in wall-clock ms; -1 for
    // none. A walk over the known agents in memory: no file is read.
    template <typename Report>
    int64_t check_stale(uint32_t after, int64_t now_ms, Report report)
    {
        int64_t next = -1;
        for (Agent *a : sorted_) {
            if (!a->known || !a->ok || a->stale_told || a->written_ms < 0)
                continue;
            const int64_t at = a->written_ms + static_cast<int64_t>(after) * 1000 + 1000;
            if (at <= now_ms) {
                a->stale_told = true;
                report(a->name);
            } else if (next < 0 || at < next) {
                next = at;
            }
        }
        return next;
    }

private:
    // An agent's file as last reported (known), there now (seen), and
    // written since (touched); queued: in changed_.
    // written_ms: the file's modification time (-1: unknown); ok: its
    // content was a document then (only such an agent turns stale);
    // stale_told: its turn to stale was reported since.
    struct Agent {
        char *name;   // in the same block, after the record
        int64_t written_ms;
        bool known, seen, touched, queued, ok, stale_told;
    };

    // The agent's file's modification time and state, read again when it
    // was written since.
    void stamp(Agent &a) const;

    // Among the first end agents.
    size_t lower_bound(const char *name, size_t end) const;
    Agent *find(const char *name, size_t end) const;
    Agent *insert(const char *name, size_t at);
    void queue(Agent *a);
    void drop_gone();
    void sort();

    bool refused_ = false;
    int64_t settled_written_ms_ = -1;
    char problem_[96] = "";
    Array<Agent *> sorted_;    // by name
    Array<Agent *> changed_;   // since the last settle, in order
};

} // namespace hgwcli
