// SPDX-License-Identifier: MIT
#include "lan/views.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/streaming_copy.h"
#include "common/unique_fd.h"

#include "lan/devices.h"
#include "lan/dhcp_leases.h"
#include "lan/host_table.h"

namespace hgw {
namespace {

struct Mac {
    unsigned char bytes[6];
};

// A view's records, made from the table's pieces while it is locked; the
// leases are joined after the unlock, by the MACs kept aside, so that the
// records are not read back.
struct DeviceFill {
    std::span<LanDevInfo> out;
    bool wired_only = false;
    size_t made = 0;
    FreePtr<Mac> macs; // one per record made
    size_t mac_room = 0;
    bool no_memory = false;
};

// Room for n more MACs; false without memory.
[[nodiscard]] bool reserve_macs(DeviceFill &fill, size_t n) noexcept
{
    if (fill.made + n <= fill.mac_room)
        return true;
    const size_t room = std::max(fill.made + n, 2 * fill.mac_room);
    void *grown = realloc(fill.macs.get(), room * sizeof(Mac));
    if (grown == nullptr)
        return false;
    (void)fill.macs.release();
    fill.macs.reset(static_cast<Mac *>(grown));
    fill.mac_room = room;
    return true;
}

void fill_devices(std::span<const LanNetInfoEntry> hosts, void *context) noexcept
{
    auto &fill = *static_cast<DeviceFill *>(context);
    if (fill.no_memory || !reserve_macs(fill, std::min(hosts.size(), fill.out.size() - fill.made))) {
        fill.no_memory = true;
        return;
    }
    // A large list goes around the cache: written once here and not read.
    const bool streaming = fill.out.size_bytes() >= kStreamingFrom;
    for (const LanNetInfoEntry &host : hosts) {
        if (fill.made == fill.out.size())
            break;
        if (fill.wired_only && !is_wired(host))
            continue;
        memcpy(fill.macs.get()[fill.made].bytes, host.mac, sizeof(Mac));
        LanDevInfo &dev = fill.out[fill.made++];
        if (streaming) {
            LanDevInfo made;
            make_device(host, made);
            copy_streaming(&dev, &made, sizeof made);
        } else {
            make_device(host, dev);
        }
    }
    if (streaming)
        end_streaming();
}

// The table lock is released by now, so the lease lock is never taken while
// it is held; and there are no leases to read when no record was made.
[[nodiscard]] LineSet join_leases(const DeviceFill &fill) noexcept
{
    if (fill.made == 0)
        return 0;
    const LeaseSnapshot leases = LeaseSnapshot::load();
    if (leases.ok()) {
        for (size_t i = 0; i < fill.made; i++) {
            if (const Lease *lease = leases.find(fill.macs.get()[i].bytes))
                fill.out[i].lease_expires = lease->expires;
        }
    }
    return leases.lines();
}

[[nodiscard]] ViewResult make_view(DeviceFill &fill, FailureHook on_lock_failure) noexcept
{
    ViewResult r;
    const TableScan scan = scan_host_table(LockKind::kOfd, on_lock_failure, fill_devices, &fill);
    r.lines = scan.lines;
    if (!scan.ok() || fill.no_memory) {
        fill.made = 0;
        return r;
    }
    r.lines |= join_leases(fill);
    r.ok = true;
    r.count = static_cast<int>(fill.made);
    return r;
}

} // namespace

ViewResult device_list(std::span<LanDevInfo> out, FailureHook on_lock_failure) noexcept
{
    DeviceFill fill;
    fill.out = out;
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
    DeviceFill fill;
    fill.out = out;
    fill.wired_only = true;
    return make_view(fill, on_lock_failure);
}

} // namespace hgw
