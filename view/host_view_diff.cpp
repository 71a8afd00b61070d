// SPDX-License-Identifier: MIT
#include "host_view_diff.h"

#include <cstdlib>
#include <cstring>

#include <linux/neighbour.h>

namespace hgwcli {
namespace {

int by_mac(const void *x, const void *y, void *hosts)
{
    const auto *h = static_cast<const LanHost *>(hosts);
    const uint32_t i = *static_cast<const uint32_t *>(x), j = *static_cast<const uint32_t *>(y);
    const int c = memcmp(h[i].mac, h[j].mac, 6);
    return c != 0 ? c : (i < j ? -1 : i > j);
}

} // namespace

void HostIndex::build(const LanView &view)
{
    view_ = &view;
    by_mac_.resize(view.hosts.size());
    for (size_t i = 0; i < view.hosts.size(); i++)
        by_mac_[i] = static_cast<uint32_t>(i);
    if (by_mac_.size() > 1)
        qsort_r(by_mac_.data(), by_mac_.size(), sizeof(uint32_t), by_mac,
                const_cast<LanHost *>(view.hosts.data()));
}

long HostIndex::find(const uint8_t mac[6]) const
{
    size_t lo = 0, hi = by_mac_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = memcmp(view_->hosts[by_mac_[mid]].mac, mac, 6);
        if (c == 0)
            return static_cast<long>(by_mac_[mid]);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool address_held(const HostAddress &a)
{
    return (a.from & kFromNeighbour) != 0 && (a.state & (NUD_FAILED | NUD_INCOMPLETE)) == 0;
}

Presence watched_presence(const LanHost &h, bool removed)
{
    if (!removed || h.active == Active::kUnknown)
        return {h.active, h.reason};
    // A bridge entry of the host again (a new one is fresh) is evidence.
    if (h.active == Active::kYes && h.reason == ActiveReason::kFdbSeen)
        return {h.active, h.reason};
    return {Active::kNo, ActiveReason::kFdbRemoved};
}

} // namespace hgwcli
