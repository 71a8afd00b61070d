// SPDX-License-Identifier: MIT
#include "kernel_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kernel_lan.h"

namespace hgwcli {
namespace {

// The bridge's ages come in centiseconds: a deadline is met one tick after
// the age reaches it, and the re-read is made a little later still, so that
// one read finds it passed.
constexpr int64_t kAwayMarginMs = 15;

} // namespace

bool KernelWatch::drop(const nl::DumpResult &r)
{
    if (r.error != 0)
        snprintf(problem_, sizeof problem_, "%s: %s", nl::reason_text(r.reason), strerror(r.error));
    else
        snprintf(problem_, sizeof problem_, "%s", nl::reason_text(r.reason));
    on_ = false;
    pending_ = false;
    fd_.reset();
    away_at_ms_ = -1;
    return false;
}

// All three tables again; on kResync read_kernel has tried a few times, and
// the next notification read asks again.
bool KernelWatch::read_all()
{
    KernelTables fresh;
    const KernelRead read = read_kernel(fresh);
    if (!read.usable) {
        for (const nl::DumpResult *r : {&read.links, &read.neighbours, &read.fdb})
            if (r->state == nl::DumpState::kNoKernelData)
                return drop(*r);
        resync_ = true;
        return false;
    }
    resync_ = false;
    mirror_.reset(fresh, hgw::monotonic_ms());
    return true;
}

bool KernelWatch::open()
{
    fd_ = nl::open_notifications();
    if (!fd_) {
        nl::DumpResult r;
        r.reason = nl::Reason::kSocket;
        r.error = errno;
        return drop(r);
    }
    on_ = true;
    if (!read_all() && !on_)
        return false;
    return true;
}

bool KernelWatch::take_notifications()
{
    if (!on_)
        return false;
    notes_neighbours_.resize(0);
    notes_fdb_.resize(0);
    notes_links_.resize(0);
    nl::Sink sink;
    sink.neighbours = &notes_neighbours_;
    sink.fdb = &notes_fdb_;
    sink.links = &notes_links_;
    const nl::DumpResult r = nl::read_notifications(fd_.get(), sink);
    if (r.state == nl::DumpState::kNoKernelData)
        return drop(r);
    // What came before the overflow is applied; the tables are read whole
    // at the settle.
    mirror_.apply(notes_neighbours_, notes_fdb_, notes_links_, hgw::monotonic_ms());
    if (r.state == nl::DumpState::kResync)
        resync_ = true;
    const bool changed = resync_ || !notes_neighbours_.empty() || !notes_fdb_.empty() ||
                         !notes_links_.empty();
    pending_ = pending_ || changed;
    return changed;
}

bool KernelWatch::reread_fdb()
{
    if (!on_)
        return false;
    Array<nl::FdbEntry> fresh;
    const nl::DumpResult r = nl::dump_fdb(fresh);
    away_at_ms_ = -1;
    if (r.state == nl::DumpState::kNoKernelData)
        return drop(r);
    if (r.state == nl::DumpState::kResync)
        resync_ = true;
    else
        mirror_.reset_fdb(fresh, hgw::monotonic_ms());
    return true;
}

void KernelWatch::merge(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                        const HostsOptions &options, int next)
{
    const int64_t now = hgw::monotonic_ms();
    const int64_t wall = hgw::wall_clock_ms();
    mirror_.tables_at(now, tables_);
    LanView &view = views_[next];
    view.hosts.resize(0);
    view.addresses.resize(0);
    view.lan_interfaces.resize(0);
    view.problem = KernelProblem::kNone;
    merge_hosts(devices, leases, &tables_, options, view);
    index_[next].build(view);

    const int before = current_;
    Array<Presence> &presence = presence_[next];
    Array<int64_t> &changed = last_change_[next];
    presence.resize(view.hosts.size());
    changed.resize(view.hosts.size());
    away_at_ms_ = -1;
    for (size_t i = 0; i < view.hosts.size(); i++) {
        const LanHost &h = view.hosts[i];
        presence[i] = watched_presence(h, mirror_.removed(h.mac));
        const long was = before >= 0 ? index_[before].find(h.mac) : -1;
        const Presence then = was >= 0 ? presence_[before][static_cast<size_t>(was)]
                                       : Presence{Active::kUnknown, ActiveReason::kNoKernelData};
        const bool turned = before >= 0 &&
                            ((presence[i].active == Active::kYes && then.active != Active::kYes) ||
                             (presence[i].active == Active::kNo && then.active == Active::kYes));
        changed[i] = turned ? wall : was >= 0 ? last_change_[before][static_cast<size_t>(was)] : -1;
        // A deadline only for a host that is there by its bridge entry's
        // age alone; a neighbour's change is notified.
        if (presence[i].active == Active::kYes && h.away_in_cs > 0) {
            const int64_t at = now + static_cast<int64_t>(h.away_in_cs) * 10 + kAwayMarginMs;
            if (away_at_ms_ < 0 || at < away_at_ms_)
                away_at_ms_ = at;
        }
    }
}

KernelEvent KernelWatch::event_of(LanEvent e, const LanHost *before, const LanHost *after,
                                  const HostAddress *address, int next, int64_t wall_ms) const
{
    KernelEvent k = {};
    k.event = e;
    k.host = after != nullptr ? after : before;
    k.before = e == LanEvent::kChanged ? before : nullptr;
    k.address = address;
    if (after != nullptr) {
        const size_t i = static_cast<size_t>(after - views_[next].hosts.data());
        k.presence = presence_[next][i];
        k.active_last_change_ms = last_change_[next][i];
    } else {
        // Gone from the view: away now, for the bridge's delete when it
        // made one.
        k.presence = {Active::kNo, mirror_.removed(before->mac) ? ActiveReason::kFdbRemoved
                                                               : ActiveReason::kNotSeen};
        k.active_last_change_ms = wall_ms;
    }
    k.bridge_port = k.host->bridge_port != 0 ? link_name(tables_, k.host->bridge_port) : nullptr;
    if (k.before != nullptr && before->bridge_port != 0)
        k.bridge_port_before = link_name(tables_, before->bridge_port);
    return k;
}

} // namespace hgwcli
