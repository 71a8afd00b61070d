// The device views of the LAN: every host as a device record, and the wired
// ones alone. Both load the host table once, then make device records.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "lan/devices.h"

namespace hgw {
namespace {

struct Hosts {
    FreePtr<LanNetInfoEntry> rows;
    int count = 0;
};

// The host table, or false after the device list's failure line. The wired
// list adds its own line after this one.
bool load_hosts(Hosts &hosts) noexcept
{
    LanNetInfoEntry *rows = nullptr;
    const int status = get_lan_net_info(&rows, &hosts.count);
    hosts.rows.reset(rows);
    if (status != 0) {
        printf("(%s)%d  get lan net info faild!\n", "hgw_lan_get_lan_dev_info", 771);
        return false;
    }
    if (hosts.count < 0)
        hosts.count = 0;
    return true;
}

} // namespace
} // namespace hgw

extern "C" int hgw_lan_get_lan_dev_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    *count = 0;
    memset(list, 0, static_cast<size_t>(capacity) * sizeof *list);

    hgw::Hosts hosts;
    if (!hgw::load_hosts(hosts))
        return -1;
    // The table lock is released by now, so the lease lock is never taken
    // while it is held.
    const int n = std::min(hosts.count, capacity);
    hgw::DeviceMaker maker;
    for (int i = 0; i < n; ++i)
        maker.make(hosts.rows.get()[i], list[i]);
    *count = n;
    return 0;
}

extern "C" int hgw_lan_get_wired_client_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;

    hgw::Hosts hosts;
    if (!hgw::load_hosts(hosts)) {
        printf("(%s)%d get lan net info failed!\n", "hgw_lan_get_wired_client_info", 890);
        return -1;
    }
    // Every host of the table is looked at, and only wired ones become
    // records, so the leases are read only once a wired host is kept.
    hgw::DeviceMaker maker;
    int kept = 0;
    for (int i = 0; i < hosts.count && kept < capacity; ++i) {
        const LanNetInfoEntry &host = hosts.rows.get()[i];
        if (hgw::is_wired(host))
            maker.make(host, list[kept++]);
    }
    *count = kept;
    return 0;
}
