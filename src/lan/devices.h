// LAN device records: one host of the LAN host table, joined with the DHCP
// lease of its MAC. The device list and the wired list are views of these.
#pragma once

#include "common/diagnostics.h"
#include "hgwlan.h"
#include "lan/dhcp_leases.h"

namespace hgw {

// Medium 0 is a wire; every other value is some kind of radio.
[[nodiscard]] inline bool is_wired(const LanNetInfoEntry &host) noexcept
{
    return host.medium == 0;
}

// Overwrites all 524 bytes of dev from host and its lease (null: none);
// reserved stretches are zero.
void make_device(const LanNetInfoEntry &host, const Lease *lease, LanDevInfo &dev) noexcept;

// The leases of one call of a view, from one snapshot taken when the first
// one is asked for: a call signals the DHCP server at most once, and not at
// all when it makes no record.
class LeaseJoin {
public:
    // Without a lease table every device simply has no lease.
    [[nodiscard]] const Lease *lease_of(const unsigned char *mac) noexcept
    {
        if (!loaded_) {
            leases_ = LeaseSnapshot::load();
            loaded_ = true;
        }
        return leases_.find(mac);
    }

    [[nodiscard]] LineSet lines() const noexcept { return leases_.lines(); }

private:
    LeaseSnapshot leases_;
    bool loaded_ = false;
};

} // namespace hgw
