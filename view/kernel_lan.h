// SPDX-License-Identifier: MIT
// The kernel's side of the host view, read fresh: the links, the
// neighbours and the bridges' forwarding databases in three dumps, and
// which of the interfaces are the LAN's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "lan_hosts.h"
#include "netlink.h"

namespace hgwcli {

struct KernelRead {
    bool usable = false;      // all three dumps read (possibly cut)
    nl::DumpResult links, neighbours, fdb;
};

// Dumps the three tables into kernel (emptied first). On kResync a dump is
// made again, a few times at most.
KernelRead read_kernel(KernelTables &kernel);

// The LAN's interfaces, sorted by ifindex: the names of options.lan when
// given; else the bridges that have a port the table names, their ports and
// the interfaces the table names; else br-lan when it exists. Interfaces
// of the tables only (IFLA_MASTER for the ports), never sysfs.
void lan_interfaces(const KernelTables &kernel, const Array<LanDevInfo> &devices,
                    const HostsOptions &options, Array<int32_t> &out);

// The longest ageing time of the LAN's bridges in seconds (IFLA_BR_AGEING_TIME),
// 0 when unknown: an away_after above it draws a warning, since the bridge
// forgets an entry before then.
uint32_t bridge_ageing_s(const KernelTables &kernel, const Array<int32_t> &lan);

} // namespace hgwcli
