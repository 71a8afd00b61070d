// SPDX-License-Identifier: MIT
// The kernel as a source of watch: the neighbour and link notifications on
// one socket (the neighbour group carries the bridges' forwarding databases
// too), applied to a mirror of the tables read at the start; after each
// settled burst the hosts are merged again and compared with the last
// view. A host's evidence that is only a bridge entry's age runs out at a
// deadline no notification marks, so the earliest of those deadlines is
// kept for the command's one poll; at it the bridge table is read again
// before anything is reported. The first error that says the kernel does
// not give these tables (an emulator that does not translate them, a reply
// that cannot be parsed) drops the source for good.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "common/clock.h"
#include "common/unique_fd.h"
#include "host_view_diff.h"
#include "kernel_mirror.h"
#include "lan_events.h"
#include "lan_hosts.h"
#include "netlink.h"

namespace hgwcli {

// One difference, for the command to print.
struct KernelEvent {
    LanEvent event;
    const LanHost *host;          // as it is now, or as it was when gone
    const LanHost *before;        // changed: the host before; else null
    const HostAddress *address;   // address_added, address_removed
    Presence presence;            // the host's, now (gone: inactive)
    int64_t active_last_change_ms; // wall clock; -1 when not seen to change
    const char *bridge_port;      // the port's name, null when none
    const char *bridge_port_before;
};

class KernelWatch {
public:
    // Subscribes, then reads the tables (so nothing falls between). false
    // when the source is dropped: problem() says why.
    bool open();
    bool on() const noexcept { return on_; }
    int fd() const noexcept { return on_ ? fd_.get() : -1; }
    // Why the source was dropped, e.g. "the request was refused: Operation
    // not supported".
    const char *problem() const noexcept { return problem_; }

    // Takes what is queued on the socket. True when something changed
    // (pending() then); false and !on() when the source was dropped.
    bool take_notifications();
    bool pending() const noexcept { return pending_; }

    // Monotonic ms of the earliest away deadline of the last view, -1 for
    // none; at it, call reread_fdb() and update().
    int64_t away_deadline_ms() const noexcept { return away_at_ms_; }
    // Reads the bridge table again (its entries' ages are not notified).
    // false when the source was dropped.
    bool reread_fdb();

    // Merges again and reports each difference from the last view (the
    // first view is where the comparing starts: no events); wall_ms is the
    // time of the changes found. report returns false to stop. Returns
    // false when stopped.
    template <typename Report>
    bool update(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                const HostsOptions &options, int64_t wall_ms, Report report);

    // The last view and the kernel's tables it was merged from.
    const LanView &view() const noexcept { return views_[current_ < 0 ? 0 : current_]; }
    const KernelTables &tables() const noexcept { return tables_; }
    // When each host of view() last turned active or inactive (wall ms), or
    // -1; for Tr181Input::active_last_change_ms.
    const int64_t *active_last_change_ms() const noexcept
    {
        return last_change_[current_ < 0 ? 0 : current_].data();
    }
    // Each host's presence in view() as watch tells it (a bridge's delete
    // of its entry included).
    const Presence *presence() const noexcept { return presence_[current_ < 0 ? 0 : current_].data(); }

private:
    bool read_all();
    bool drop(const nl::DumpResult &r);
    void merge(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
               const HostsOptions &options, int64_t wall_ms, int next);
    // Whether a host of view next that was active is not_seen now.
    bool turns_away(int next) const;
    KernelEvent event_of(LanEvent e, const LanHost *before, const LanHost *after,
                         const HostAddress *address, int next, int64_t wall_ms) const;

    hgw::UniqueFd fd_;
    bool on_ = false;
    bool pending_ = false;
    bool resync_ = false;         // notifications were lost: read everything again
    char problem_[128] = "";
    KernelMirror mirror_;
    KernelTables tables_;
    LanView views_[2];
    HostIndex index_[2];
    Array<Presence> presence_[2];
    Array<int64_t> last_change_[2];
    int current_ = -1;
    int64_t away_at_ms_ = -1;
    // Scratch for one read of the socket.
    Array<nl::NeighbourEntry> notes_neighbours_;
    Array<nl::FdbEntry> notes_fdb_;
    Array<nl::LinkEntry> notes_links_;
};

template <typename Report>
bool KernelWatch::update(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                         const HostsOptions &options, int64_t wall_ms, Report report)
{
    pending_ = false;
    if (!on_)
        return true;
    if (resync_ && !read_all())
        return true;
    const int next = current_ == 0 ? 1 : 0;
    merge(devices, leases, options, wall_ms, next);
    // The kept bridge ages only grow (a refreshed entry sends nothing):
    // before a host is called away for its age, the bridge is asked.
    if (turns_away(next)) {
        if (!reread_fdb())
            return true;   // dropped
        merge(devices, leases, options, wall_ms, next);
    }
    const int before = current_;
    current_ = next;
    if (before < 0)
        return true;
    const auto presence = [&](const LanHost &h, const LanView &v) {
        const int side = &v == &views_[next] ? next : before;
        return presence_[side][static_cast<size_t>(&h - v.hosts.data())];
    };
    return diff_views(views_[before], index_[before], views_[next], index_[next], presence,
                      [&](LanEvent e, const LanHost *was, const LanHost *now,
                          const HostAddress *address) {
                          return report(event_of(e, was, now, address, next, wall_ms));
                      });
}

} // namespace hgwcli
