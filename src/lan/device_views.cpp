#include "lan/device_views.h"

#include <cstring>

#include "lan/devices.h"
#include "lan/dhcp_leases.h"
#include "lan/host_table.h"

namespace hgw {
namespace {

// A view's records, made from the table's pieces while it is locked; the
// leases are joined after the unlock.
struct DeviceFill {
    std::span<LanDevInfo> out;
    size_t made = 0;
    bool wired_only = false;
};

void fill_devices(std::span<const LanNetInfoEntry> hosts, void *context) noexcept
{
    auto &fill = *static_cast<DeviceFill *>(context);
    for (const LanNetInfoEntry &host : hosts) {
        if (fill.made == fill.out.size())
            return;
        if (!fill.wired_only || is_wired(host))
            make_device(host, fill.out[fill.made++]);
    }
}

// The table lock is released by now, so the lease lock is never taken while
// it is held; and there are no leases to read when no record was made.
LineSet join_leases(std::span<LanDevInfo> devices) noexcept
{
    if (devices.empty())
        return 0;
    const LeaseSnapshot leases = LeaseSnapshot::load();
    if (leases.ok()) {
        for (LanDevInfo &dev : devices) {
            if (const Lease *lease = leases.find(dev.mac))
                dev.lease_expires = lease->expires;
        }
    }
    return leases.lines();
}

ViewResult make_view(DeviceFill &fill, FailureHook on_lock_failure) noexcept
{
    ViewResult r;
    const TableScan scan = scan_host_table(LockKind::kOfd, on_lock_failure, fill_devices, &fill);
    r.lines = scan.lines;
    if (!scan.ok())
        return r;
    r.lines |= join_leases(fill.out.first(fill.made));
    r.ok = true;
    r.count = static_cast<int>(fill.made);
    return r;
}

} // namespace

ViewResult device_list(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept
{
    DeviceFill fill{out};
    const ViewResult r = make_view(fill, on_lock_failure);
    // Each record is written whole once; only the slots past the hosts (all
    // of them without a table) are cleared.
    memset(out.data() + fill.made, 0, (out.size() - fill.made) * sizeof(LanDevInfo));
    return r;
}

ViewResult wired_clients(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept
{
    // Every host of the table is looked at, and only wired ones become
    // records.
    DeviceFill fill{out};
    fill.wired_only = true;
    return make_view(fill, on_lock_failure);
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
