// SPDX-License-Identifier: MIT
// hgwlan-bench-floor HOSTS: what `hgwlan hosts` cannot do without, as a
// program of its own built and linked as the command is: the library's
// device list (its lease pause included) and one dump of each kernel table,
// into fresh memory. Prints "devices neighbours bridge-entries" and exits 0
// when every call worked; the benchmark checks the counts.
#include <cstdio>
#include <cstdlib>

#include "buffer.h"
#include "hgwlan.h"
#include "netlink.h"

namespace nl = hgwcli::nl;

int main(int argc, char **argv)
{
    const long hosts = argc == 2 ? strtol(argv[1], nullptr, 10) : 0;
    if (hosts <= 0 || hosts > 1000000) {
        fputs("usage: hgwlan-bench-floor HOSTS\n", stderr);
        return 2;
    }
    hgwcli::Array<LanDevInfo> devices;
    devices.assign_for_writing(static_cast<size_t>(hosts));
    int n = 0;
    if (hgw_lan_get_lan_dev_info(devices.data(), static_cast<int>(hosts), &n) != 0)
        return 1;
    hgwcli::Array<nl::NeighbourEntry> neighbours;
    hgwcli::Array<nl::FdbEntry> fdb;
    if (nl::dump_neighbours(neighbours).state != nl::DumpState::kOk ||
        nl::dump_fdb(fdb).state != nl::DumpState::kOk)
        return 1;
    printf("%d %zu %zu\n", n, neighbours.size(), fdb.size());
    return 0;
}
