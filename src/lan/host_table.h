// The LAN host table loader behind get_lan_net_info, with the lock kind as
// a knob: tests take the classic record lock that a kernel without OFD
// locks leaves the loader.
#pragma once

#include "common/file_lock.h"
#include "hgwlan.h"

namespace hgw {

// get_lan_net_info with its shared lock of kind kOfd or kRecord.
int load_host_table(LanNetInfoEntry **table, int *count, LockKind kind) noexcept;

} // namespace hgw
