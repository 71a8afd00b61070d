// The LAN's devices, for the commands beyond the LAN views.
#pragma once

#include "buffer.h"
#include "hgwlan.h"

// Called from other files of the command only: kept out of its dynamic
// symbol table, which on MIPS costs every global function an entry.
#pragma GCC visibility push(hidden)

namespace hgwcli {

// Every device of the library's device list (or only the wired clients),
// sized so that none is cut; the library call's status.
int fetch_devices(Array<LanDevInfo> &devices, bool wired_only);

} // namespace hgwcli

#pragma GCC visibility pop
