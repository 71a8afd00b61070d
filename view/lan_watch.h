// SPDX-License-Identifier: MIT
// The LAN followed live, for every program that does so (watch, the MQTT
// publisher): inotify on the LAN host table (its file and its directory,
// since the table may not exist yet or be replaced) and on the controller's
// station info directory, the kernel's notifications (kernel_watch.h), and
// the settle that turns a burst of changes into one look. The caller owns
// the poll: it adds fds() to its own, hands back what came, and waits no
// longer than the deadlines here. The JSON of each event, as `watch --json`
// prints it, is made here too, so that every program says it alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include <poll.h>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "common/unique_fd.h"
#include "hgwlan.h"
#include "host_snapshot.h"
#include "kernel_watch.h"
#include "lan_events.h"
#include "presence.h"

namespace hgwcli {

// A burst of writes gives one look: it waits until no event came for
// kSettleMs, but never longer than kSettleCapMs after the first.
inline constexpr int64_t kSettleMs = 50;
inline constexpr int64_t kSettleCapMs = 500;

class LanWatch {
public:
    enum class OpenFailure : uint8_t { kNone, kInotify, kTableDir };
    // The inotify watches; on failure errno says why.
    OpenFailure open();
    // Subscribes to the kernel, then reads its tables; false when that
    // source is dropped (kernel().problem() says why).
    bool open_kernel() { return kernel_.open(); }
    KernelWatch &kernel() noexcept { return kernel_; }
    const KernelWatch &kernel() const noexcept { return kernel_; }

    // The descriptors to poll (at most kMaxFds, POLLIN each).
    static constexpr size_t kMaxFds = 2;
    size_t fds(pollfd *out) const;
    // What the poll found on fds() (in the same order): the table's and
    // the agents' changes are marked, the kernel's taken, and the settle
    // starts or goes on. now: monotonic ms.
    void ready(const pollfd *polled, size_t count, AgentPresence &agents, int64_t now);
    // The kernel source was dropped in the last ready() (said once).
    bool take_kernel_dropped()
    {
        const bool d = kernel_dropped_;
        kernel_dropped_ = false;
        return d;
    }

    // Monotonic ms when the settle is due, -1 when nothing waits.
    int64_t settle_deadline_ms() const noexcept;
    // The settle is over: what it gathered is for the caller to take.
    void settle_done() noexcept { pending_ = false; }
    // Monotonic ms of the kernel's away deadline, -1 for none.
    int64_t away_deadline_ms() const noexcept { return kernel_.away_deadline_ms(); }

    // What changed since the last take.
    bool take_table_dirty() { return take(table_dirty_); }
    bool take_agents_rescan() { return take(agents_rescan_); }
    bool take_agents_dirty() { return take(agents_dirty_); }
    // Both agents flags at once (a rescan covers the files' own changes).
    void clear_agents() noexcept { agents_rescan_ = agents_dirty_ = false; }
    bool agents_rescan() const noexcept { return agents_rescan_; }
    bool agents_dirty() const noexcept { return agents_dirty_; }
    void mark_table_dirty() noexcept { table_dirty_ = true; }

private:
    static bool take(bool &flag)
    {
        const bool f = flag;
        flag = false;
        return f;
    }
    void watch_table();
    void watch_agents();
    bool read_events(AgentPresence &agents);

    hgw::UniqueFd fd_;
    int table_dir_wd_ = -1, table_wd_ = -1, sta_wd_ = -1, sta_parent_wd_ = -1;
    bool table_dirty_ = false, agents_dirty_ = false, agents_rescan_ = false;
    bool kernel_dropped_ = false;
    bool pending_ = false;
    int64_t first_ms_ = 0, last_ms_ = 0;
    KernelWatch kernel_;
};

// The table's hosts as the merge takes them: the device list's fields that
// the table gives, without the lease join (which would signal the server).
void devices_of(const Snapshot &snapshot, Array<LanDevInfo> &devices);

// One load of the table (get_lan_net_info, which never signals the DHCP
// server) into a snapshot and into device records with every field the
// table gives (its counters and rates too, as `hosts` shows them); the
// first record of each MAC counts. false when the table cannot be read.
bool load_table(Snapshot &snapshot, Array<LanDevInfo> &devices);

// The JSON lines of `watch --json`. at: the event's time as time_text.
// An event object with "schema", "event" and "at".
cJSON *event_object(LanEvent event, const char *at);
// A table event (joined, left, changed, present); before null for joined
// and present, after for left.
cJSON *host_event_json(LanEvent e, const Host *before, const Host *after,
                       const DhcpClientEntry *lease, const char *at);
// A kernel event, with the host's best name from its table record (or
// null) and its lease (or null).
cJSON *kernel_event_json(const KernelEvent &k, const Host *table_host,
                         const DhcpClientEntry *lease, const char *at);
// An agent event; state "stale" or null.
cJSON *agent_event_json(LanEvent e, const char *agent, const char *state, const char *at);

} // namespace hgwcli
