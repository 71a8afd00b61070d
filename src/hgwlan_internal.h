// SPDX-License-Identifier: MIT
// The exported functions' own forms with the choices that the C interface
// leaves out, defined beside them in hgwlan.cpp, for the tests.
#pragma once

#include "common/file_lock.h"
#include "hgwlan.h"

namespace hgw {

// get_lan_net_info with its shared lock of kind kOfd or kRecord, its lines
// and its codes: tests take the classic record lock that a kernel without
// OFD locks leaves the loader.
[[nodiscard]] int load_host_table(LanNetInfoEntry **table, int *count, LockKind kind) noexcept;

} // namespace hgw
