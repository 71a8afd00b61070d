// SPDX-License-Identifier: MIT
// The library's lists, whole: each call is made with room for every record
// the file holds, so nothing is cut; and the lease that belongs to a MAC, by
// the library's own rule.
#pragma once

#include <cstddef>

#include "buffer.h"
#include "hgwlan.h"
#include "json_out.h"
#include "stdout_redirect.h"

namespace hgwcli {

// Every device of the library's device list (or only the wired clients);
// the library call's status. mode: how the call's lines are kept off the
// command's output (stdout_redirect.h).
int fetch_devices(Array<LanDevInfo> &devices, bool wired_only,
                  LibraryCall::Mode mode = LibraryCall::kAsShown);
// Every entry of the L2 list.
int fetch_l2(Array<L2Entry> &entries);
// Every slot of the lease file, from one hgw_lan_get_dhcp_client_list call
// (one signal to the server); a slot without a lease is zero.
int fetch_leases(Array<DhcpClientEntry> &slots, LibraryCall::Mode mode = LibraryCall::kAsShown);

// The lease file's modification time, the moment its expires were counted
// from: stat'ed through the open-and-verify helper after the library call
// read it. now_s when it cannot be had.
LeaseClock lease_clock(int64_t now_s);

// The slot of mac's lease as the library joins it to a device (the earliest
// of the first 128 slots), or -1.
long lease_slot(const Array<DhcpClientEntry> &slots, const unsigned char *mac);
// The same over every slot (lease --all).
long lease_slot_anywhere(const Array<DhcpClientEntry> &slots, const unsigned char *mac);

} // namespace hgwcli
