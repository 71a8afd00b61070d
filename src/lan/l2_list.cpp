// SPDX-License-Identifier: MIT
// The L2 view of the LAN: port, MAC and interface of every host of the table.
#include <algorithm>
#include <cstring>
#include <span>

#include "common/diagnostics.h"
#include "hgwlan.h"
#include "lan/host_table.h"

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

struct L2Result {
    bool ok = false;
    int count = 0;
    LineSet lines = 0;
};

// Every host's entry, as far as out reaches; the rest of out is cleared
// (all of it without a table).
L2Result l2_list(std::span<L2Entry> out, FailureHook on_lock_failure) noexcept
{
    L2Result r;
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

} // namespace
} // namespace hgw

extern "C" int hgw_ethernet_get_l2_list(L2Entry *out, int capacity, int *count, int flag)
{
    if (out == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    const hgw::L2Result r =
        hgw::l2_list(std::span<L2Entry>(out, static_cast<size_t>(capacity)), hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::line_bit(hgw::Line::kL2ListNoTable));
        hgw::say(hgw::Line::kL2ListFlag, flag);
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}
