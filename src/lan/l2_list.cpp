// The L2 view of the LAN: port, MAC and interface of every host of the table.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/unique_fd.h"
#include "hgwlan.h"

namespace hgw {
namespace {

static_assert(sizeof(L2Entry{}.ifname) > sizeof(LanNetInfoEntry{}.ifname),
              "the cleared tail of ifname terminates the copied name");

void fill_l2(const LanNetInfoEntry &host, L2Entry &entry) noexcept
{
    entry.port = host.port;
    memcpy(entry.mac, host.mac, sizeof entry.mac);
    // Up to 64 bytes of name; the zeroed rest of the field ends it.
    memcpy(entry.ifname, host.ifname, strnlen(host.ifname, sizeof host.ifname));
}

} // namespace
} // namespace hgw

extern "C" int hgw_ethernet_get_l2_list(L2Entry *out, int capacity, int *count, int flag)
{
    if (out == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    memset(out, 0, static_cast<size_t>(capacity) * sizeof *out);

    LanNetInfoEntry *rows = nullptr;
    int n = 0;
    const int status = get_lan_net_info(&rows, &n);
    hgw::FreePtr<LanNetInfoEntry> table(rows);
    if (status != 0) {
        printf("(%s)%d  hgw get lan net info failed!\n", "hgw_ethernet_get_l2_list", 933);
        printf("[%s](%d) flag is %d\n", "hgw_ethernet_get_l2_list", 934, flag);
        return -1;
    }
    const int filled = std::clamp(n, 0, capacity);
    for (int i = 0; i < filled; ++i)
        hgw::fill_l2(table.get()[i], out[i]);
    *count = filled;
    return 0;
}
