// SPDX-License-Identifier: MIT
// The LAN's devices, for the commands beyond the LAN views.
#pragma once

#include "buffer.h"
#include "hgwlan.h"


namespace hgwcli {

// Every device of the library's device list (or only the wired clients),
// sized so that none is cut; the library call's status.
int fetch_devices(Array<LanDevInfo> &devices, bool wired_only);

} // namespace hgwcli

