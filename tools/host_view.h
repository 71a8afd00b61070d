// SPDX-License-Identifier: MIT
// The merged host view as `hosts` reads it (the table, the leases, the
// kernel, and the warnings they give), for the commands that print it in
// other forms (metrics).
#pragma once

#include "buffer.h"
#include "cli.h"
#include "host_record.h"
#include "lan_hosts.h"

namespace hgwcli {

struct HostViewRead {
    HostsOptions options;
    Array<LanDevInfo> devices;
    Array<DhcpClientEntry> leases;
    KernelTables kernel;
    LanView view;
    HostContext context{};
};

// --away-after and --lan as hosts takes them; every source read and merged.
// kOk, or the exit code (reported) when the LAN host table cannot be read
// or an option is bad.
int read_host_view(const Args &args, HostViewRead &r);

} // namespace hgwcli
