#include "lan/device_views.h"

#include <algorithm>
#include <cstring>

#include "lan/devices.h"
#include "lan/host_table.h"

namespace hgw {

ViewResult device_list(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept
{
    ViewResult r;
    const HostTable table = HostTable::load(LockKind::kOfd, on_lock_failure);
    r.lines = table.lines();
    if (!table.ok()) {
        memset(out.data(), 0, out.size_bytes());
        return r;
    }
    // The table lock is released by now, so the lease lock is never taken
    // while it is held. Each record is written whole once; only the slots
    // past the hosts are cleared.
    const std::span<const LanNetInfoEntry> hosts = table.hosts();
    const size_t n = std::min(hosts.size(), out.size());
    LeaseJoin leases;
    for (size_t i = 0; i < n; ++i)
        make_device(hosts[i], leases.lease_of(hosts[i].mac), out[i]);
    memset(out.data() + n, 0, (out.size() - n) * sizeof(LanDevInfo));
    r.lines |= leases.lines();
    r.ok = true;
    r.count = static_cast<int>(n);
    return r;
}

ViewResult wired_clients(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept
{
    ViewResult r;
    const HostTable table = HostTable::load(LockKind::kOfd, on_lock_failure);
    r.lines = table.lines();
    if (!table.ok())
        return r;
    // Every host of the table is looked at, and only wired ones become
    // records, so the leases are read only once a wired host is kept.
    LeaseJoin leases;
    size_t kept = 0;
    for (const LanNetInfoEntry &host : table.hosts()) {
        if (kept == out.size())
            break;
        if (is_wired(host))
            make_device(host, leases.lease_of(host.mac), out[kept++]);
    }
    r.lines |= leases.lines();
    r.ok = true;
    r.count = static_cast<int>(kept);
    return r;
}

} // namespace hgw

extern "C" int hgw_lan_get_lan_dev_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    *count = 0;
    const hgw::ViewResult r = hgw::device_list(std::span<LanDevInfo>(list, static_cast<size_t>(capacity)),
                                               hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::line_bit(hgw::Line::kDeviceListNoTable));
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}

extern "C" int hgw_lan_get_wired_client_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    const hgw::ViewResult r = hgw::wired_clients(
        std::span<LanDevInfo>(list, static_cast<size_t>(capacity)), hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::kWiredListFailed);
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}
