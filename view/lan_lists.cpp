// SPDX-License-Identifier: MIT
#include "lan_lists.h"

#include <climits>
#include <span>

#include "common/open_file.h"
#include "common/run_files.h"
#include "run_file_checks.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

constexpr long kFirstCapacity = 16;

// Calls a list function with a capacity that holds every record: the file's
// size gives the first guess, and a full array means the file grew
// meanwhile, so the call is made again with twice the room. Nothing is cut.
template <typename Record, typename Call>
int fetch_all(Array<Record> &records, long hint, Call call,
              LibraryCall::Mode mode = LibraryCall::kAsShown)
{
    long capacity = hint + 1 > kFirstCapacity ? hint + 1 : kFirstCapacity;
    if (capacity > INT_MAX)
        capacity = INT_MAX;
    for (;;) {
        records.assign_for_writing(static_cast<size_t>(capacity));
        int count = 0;
        int status;
        {
            LibraryCall call_guard(mode);
            status = call(records.data(), static_cast<int>(capacity), &count);
        }
        if (status != 0) {
            records.resize(0);
            return status;
        }
        if (count < capacity || capacity == INT_MAX) {
            records.resize(count > 0 ? static_cast<size_t>(count) : 0);
            return 0;
        }
        capacity = capacity > INT_MAX / 2 ? INT_MAX : capacity * 2;
    }
}

long host_hint()
{
    return records_in(hgw::kHostTablePath, hgw::kHostRecordSize);
}

std::span<const DhcpClientEntry> all(const Array<DhcpClientEntry> &slots)
{
    return {slots.data(), slots.size()};
}

} // namespace

int fetch_devices(Array<LanDevInfo> &devices, bool wired_only, LibraryCall::Mode mode)
{
    return fetch_all(
        devices, host_hint(),
        [=](LanDevInfo *list, int cap, int *n) {
            return wired_only ? hgw_lan_get_wired_client_info(list, cap, n)
                              : hgw_lan_get_lan_dev_info(list, cap, n);
        },
        mode);
}

int fetch_l2(Array<L2Entry> &entries)
{
    // The flag is the caller's own value, printed only when the table is
    // missing; 0 says nothing.
    return fetch_all(entries, host_hint(), [](L2Entry *list, int cap, int *n) {
        return hgw_ethernet_get_l2_list(list, cap, n, 0);
    });
}

int fetch_leases(Array<DhcpClientEntry> &slots, LibraryCall::Mode mode)
{
    return fetch_all(
        slots, records_in(hgw::kLeasePath, hgw::kLeaseRecordSize),
        [](DhcpClientEntry *list, int cap, int *n) { return hgw_lan_get_dhcp_client_list(list, cap, n); },
        mode);
}

LeaseClock lease_clock(int64_t now_s)
{
    LeaseClock clock{now_s, now_s};
    const hgw::OpenedFile file = hgw::open_verified_at(AT_FDCWD, hgw::kLeasePath, hgw::OpenRules{});
    // Written while this command read it: as good as now.
    if (file && file.st.st_mtime < now_s)
        clock.written_s = static_cast<int64_t>(file.st.st_mtime);
    return clock;
}

long lease_slot(const Array<DhcpClientEntry> &slots, const unsigned char *mac)
{
    return hgw::find_lease_slot(all(slots), mac);
}

long lease_slot_anywhere(const Array<DhcpClientEntry> &slots, const unsigned char *mac)
{
    // The rule window by window: the first match of the earliest window
    // that has one is the earliest of all.
    const std::span<const DhcpClientEntry> every = all(slots);
    for (size_t base = 0; base < every.size(); base += hgw::kLeaseLookupLimit) {
        const long at = hgw::find_lease_slot(every.subspan(base), mac);
        if (at >= 0)
            return static_cast<long>(base) + at;
    }
    return -1;
}

} // namespace hgwcli
