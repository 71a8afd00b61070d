// SPDX-License-Identifier: MIT
// The retained messages of the LAN's hosts: each host's record at
// <prefix>/hosts/<mac> (the command's JSON of it, with schema and at) and,
// with discovery, its Home Assistant config. Made from the library's device
// list, read as the command reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "hgwlan.h"
#include "json_out.h"
#include "discovery.h"
#include "queue.h"
#include "topics.h"

namespace hgwmqtt {

using hgwcli::Array;

// The messages of every device into retained (one per MAC: a later record
// of a MAC already seen, or an all-zero MAC, is skipped); leases may be
// empty. Returns the hosts taken.
size_t host_messages(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                     const hgwcli::LeaseClock &clock, int64_t at_ms, const Topics &topics,
                     bool discovery, RetainedSet &retained);

} // namespace hgwmqtt
