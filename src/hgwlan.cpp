// SPDX-License-Identifier: MIT
// Every exported function of the library: it checks the arguments, makes
// one call into the internal layer, prints the lines that the layer reports
// and maps the outcome to the interface's codes. Nothing else prints.
#include "hgwlan.h"

#include <cstring>
#include <span>

#include <fcntl.h>
#include <sys/file.h>

#include "common/file_lock.h"
#include "common/pid_file.h"
#include "common/records.h"
#include "common/run_files.h"
#include "common/whole_io.h"
#include "diagnostics.h"
#include "hgwlan_internal.h"
#include "lan/dhcp_leases.h"
#include "lan/host_table.h"
#include "lan/views.h"
#include "multiap/sta_info.h"
#include "multiap/vendor_data.h"

namespace hgw {
namespace {

// hgw_set_lock's wait: a flock() cut by a signal is asked again 1 ms later.
constexpr long kInterruptedRetryMs = 1;

// Old callers release with flock's own code.
constexpr int kOldLockRelease = LOCK_UN;
static_assert(kOldLockRelease == 8);

// The "Lock failed" line of each failed lock call on the host table.
void say_table_lock_failed() noexcept
{
    say(Line::kRecordLockFailed, F_RDLCK);
}

// The wired list's lines when it has no table: the device list's, then its
// own.
constexpr LineSet kWiredListFailed = line_bit(Line::kDeviceListNoTable) | line_bit(Line::kWiredListNoTable);

} // namespace

int load_host_table(LanNetInfoEntry **table, int *count, LockKind kind) noexcept
{
    if (table == nullptr || count == nullptr)
        return -1;
    *table = nullptr;
    *count = 0;
    HostTable hosts = HostTable::load(kind, say_table_lock_failed);
    say_all(hosts.lines());
    if (!hosts.ok())
        return -3;
    *count = static_cast<int>(hosts.hosts().size());
    *table = hosts.release();
    return 0;
}

} // namespace hgw

// ------------------------------------------------- locks and file readers

extern "C" int hgw_set_lock(int fd, int op)
{
    // flock() through the fcntl types' vocabulary: the codes' names say
    // which lock each takes.
    short type;
    switch (op) {
    case HGW_LOCK_SHARED: type = F_RDLCK; break;
    case HGW_LOCK_EXCLUSIVE: type = F_WRLCK; break;
    case HGW_LOCK_RELEASE:
    case hgw::kOldLockRelease: type = F_UNLCK; break;
    default:
        hgw::say(hgw::Line::kSetLockInvalid);
        return -1;
    }
    return hgw::FileLock::request(fd, hgw::LockKind::kFlock, type,
                                  hgw::LockWait::granted(hgw::kInterruptedRetryMs))
               ? 0
               : -1;
}

extern "C" int flock_set(int fd, int type)
{
    const auto lock_type = static_cast<short>(type);
    if (!hgw::FileLock::request(fd, hgw::LockKind::kRecord, lock_type, hgw::LockWait::granted())) {
        hgw::say(hgw::Line::kRecordLockFailed, lock_type);
        return 1;
    }
    return 0;
}

extern "C" char *read_data_from_file(int fd, const char *path, int *len)
{
    if (fd < 0 || path == nullptr)
        return nullptr;
    // Sized from the file that is read, not whatever the path names by now.
    hgw::WholeFile file = hgw::read_open_file(fd);
    if (!file.data)
        return nullptr;
    if (!file.complete())
        hgw::say(hgw::Line::kReadShort);
    const size_t total = file.got.bytes;
    *len = file.got.failed && total == 0 ? -1 : static_cast<int>(total);
    return file.data.release();
}

extern "C" int hgw_get_pid_from_file(const char *path)
{
    const hgw::PidFile file = hgw::read_pid_file(path);
    if (file.unreadable)
        hgw::say(hgw::Line::kPidFileUnreadable);
    return file.pid;
}

// ------------------------------------------------------ LAN host sources

extern "C" int get_lan_net_info(LanNetInfoEntry **table, int *count)
{
    return hgw::load_host_table(table, count, hgw::LockKind::kOfd);
}

extern "C" int hgw_lan_get_dhcp_client_list(DhcpClientEntry *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    memset(list, 0, static_cast<size_t>(capacity) * sizeof *list);
    const hgw::LeaseSnapshot leases = hgw::LeaseSnapshot::load();
    hgw::say_all(leases.lines());
    if (!leases.ok()) {
        *count = 0;
        return -1;
    }
    *count = leases.copy_to(std::span<DhcpClientEntry>(list, static_cast<size_t>(capacity)));
    return 0;
}

extern "C" int hgw_get_dhcp_info_by_mac(const unsigned char *mac, DhcpClientEntry *entry)
{
    if (mac == nullptr || entry == nullptr)
        return -1;
    const hgw::LeaseSnapshot leases = hgw::LeaseSnapshot::load();
    hgw::say_all(leases.lines());
    if (!leases.ok())
        return -1;
    return leases.copy_lease_of(mac, *entry) ? 0 : -1;
}

// ------------------------------------------------------ LAN client views

extern "C" int hgw_lan_get_lan_dev_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    *count = 0;
    const hgw::ViewResult r = hgw::device_list(std::span<LanDevInfo>(list, static_cast<size_t>(capacity)),
                                               hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::line_bit(hgw::Line::kDeviceListNoTable));
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}

extern "C" int hgw_lan_get_wired_client_info(LanDevInfo *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    const hgw::ViewResult r = hgw::wired_clients(
        std::span<LanDevInfo>(list, static_cast<size_t>(capacity)), hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::kWiredListFailed);
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}

extern "C" int hgw_ethernet_get_l2_list(L2Entry *out, int capacity, int *count, int flag)
{
    if (out == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    const hgw::ViewResult r =
        hgw::l2_list(std::span<L2Entry>(out, static_cast<size_t>(capacity)), hgw::say_table_lock_failed);
    if (!r.ok) {
        hgw::say_all(r.lines | hgw::line_bit(hgw::Line::kL2ListNoTable));
        hgw::say(hgw::Line::kL2ListFlag, flag);
        return -1;
    }
    hgw::say_all(r.lines);
    *count = r.count;
    return 0;
}

// --------------------------------------------------- Multi-AP vendor data

extern "C" char *map_fill_topo_response_vendor_data(const char *ip_str, const char *device_name_str)
{
    if (ip_str == nullptr || device_name_str == nullptr)
        return nullptr;
    hgw::VendorData data = hgw::vendor_data(ip_str, device_name_str, hgw::say_table_lock_failed);
    if (data.no_table)
        hgw::say_all(data.lines | hgw::kWiredListFailed | hgw::line_bit(hgw::Line::kVendorNoClients));
    else
        hgw::say_all(data.lines);
    return data.text.release();
}

extern "C" int map_process_topo_response_vendor_data(const char *payload)
{
    if (payload == nullptr)
        return 0;
    // Four NUL-terminated strings back to back; only the second (the agent's
    // name) and the fourth (its JSON text) are used. The payload is only
    // read, so the strings are used where they lie.
    const char *agent = payload + strlen(payload) + 1;
    const char *third = agent + strlen(agent) + 1;
    const char *json = third + strlen(third) + 1;
    // A name too long for the whole path would be stored under a cut name
    // that no reader looks for: refused like a name with a '/'.
    char path[hgw::kStaInfoPathRoom];
    if (!hgw::sta_info_path(agent, path))
        return 0;
    if (hgw::receive_sta_info(path, json) == hgw::StoreResult::kNotOpened)
        hgw::say(hgw::Line::kStaInfoOpenError, path);
    return 0;
}

extern "C" int map_write_sta_info_to_file(const char *path, const char *text)
{
    if (path == nullptr || text == nullptr)
        return -1;
    const hgw::StoreResult r = hgw::write_sta_info(path, text);
    if (r == hgw::StoreResult::kNotOpened)
        hgw::say(hgw::Line::kStaInfoOpenError, path);
    return r == hgw::StoreResult::kStored ? 0 : -1;
}
