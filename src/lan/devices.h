// LAN device records: one host of the LAN host table, joined with the DHCP
// lease of its MAC. The device list and the wired list are views of these.
#pragma once

#include "hgwlan.h"
#include "lan/dhcp_leases.h"

namespace hgw {

// Medium 0 is a wire; every other value is some kind of radio.
inline bool is_wired(const LanNetInfoEntry &host) noexcept
{
    return host.medium == 0;
}

// Turns hosts into device records for one call of a view. The leases come
// from one snapshot, taken when the first record is made: a call signals the
// DHCP server at most once, and not at all when it makes no record.
class DeviceMaker {
public:
    // Overwrites all 524 bytes of dev: reserved stretches are zero.
    void make(const LanNetInfoEntry &host, LanDevInfo &dev) noexcept;

private:
    const DhcpLeaseRecord *lease_of(const unsigned char *mac) noexcept;

    LeaseSnapshot leases_;
    bool loaded_ = false;
};

} // namespace hgw
