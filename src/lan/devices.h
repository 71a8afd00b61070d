// SPDX-License-Identifier: MIT
// LAN device records: one host of the LAN host table, joined with the DHCP
// lease of its MAC. The device list and the wired list are views of these.
#pragma once

#include "hgwlan.h"

namespace hgw {

// Medium 0 is a wire; every other value is some kind of radio.
[[nodiscard]] inline bool is_wired(const LanNetInfoEntry &host) noexcept
{
    return host.medium == 0;
}

// Overwrites all 524 bytes of dev from host, reserved stretches zero and no
// lease yet (lease_expires 0): the views join the leases after the table's
// unlock.
void make_device(const LanNetInfoEntry &host, LanDevInfo &dev) noexcept;

} // namespace hgw
