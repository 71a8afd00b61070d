// SPDX-License-Identifier: MIT
// The L2 view of the LAN: port, MAC and interface of every host of the table.
#include <algorithm>
#include <cstring>
#include <span>

#include "lan/host_table.h"
#include "lan/views.h"

namespace hgw {
namespace {

static_assert(sizeof(L2Entry{}.ifname) > sizeof(LanNetInfoEntry{}.ifname),
              "the cleared tail of ifname terminates the copied name");

void fill_l2(const LanNetInfoEntry &host, L2Entry &entry) noexcept
{
    memset(&entry, 0, sizeof entry);
    entry.port = host.port;
    memcpy(entry.mac, host.mac, sizeof entry.mac);
    // Up to 64 bytes of name; the zeroed rest of the field ends it.
    memcpy(entry.ifname, host.ifname, strnlen(host.ifname, sizeof host.ifname));
}

} // namespace

ViewResult l2_list(std::span<L2Entry> out, FailureHook on_lock_failure) noexcept
{
    ViewResult r;
    const HostTable table = HostTable::load(LockKind::kOfd, on_lock_failure);
    r.lines = table.lines();
    if (!table.ok()) {
        memset(out.data(), 0, out.size_bytes());
        return r;
    }
    const std::span<const LanNetInfoEntry> hosts = table.hosts();
    const size_t n = std::min(hosts.size(), out.size());
    for (size_t i = 0; i < n; ++i)
        fill_l2(hosts[i], out[i]);
    memset(out.data() + n, 0, (out.size() - n) * sizeof(L2Entry));
    r.ok = true;
    r.count = static_cast<int>(n);
    return r;
}

} // namespace hgw
