// SPDX-License-Identifier: MIT
// The DHCP server's leases: the server is asked to write them out, and its
// lease file is read whole under the exclusive flock() that the server
// holds while it writes, then decoded. Only this file knows the file's
// record layout.
#include "lan/dhcp_leases.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/clock.h"
#include "common/file_lock.h"
#include "common/pid_file.h"
#include "common/server_name.h"
#include "common/text.h"
#include "common/whole_io.h"
#include "hgwlan.h"
#include "lan/lease_record.h"

namespace hgw {
namespace {

constexpr long kServerWriteMs = 1;    // the server's time to write, after the signal
constexpr long kLockWaitMs = 1000;    // the longest wait for the lease file's lock
constexpr long kLockMaxBackoffMs = 10;

// Decoding in place, record by record from the front, needs a lease to be
// no larger than the record it comes from.
static_assert(sizeof(Lease) <= sizeof(DhcpLeaseRecord));
static_assert(sizeof(Lease) % alignof(Lease) == 0 && alignof(Lease) <= alignof(max_align_t));
static_assert(sizeof(Lease{}.host_name) == sizeof(DhcpLeaseRecord{}.hostname));

[[nodiscard]] UniqueFd open_proc(int pid, const char *file) noexcept
{
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/%s", pid, file);
    return UniqueFd(open(path, O_RDONLY | O_CLOEXEC));
}

// Turns n records at block into n leases at the same place.
void decode(char *block, int n) noexcept
{
    for (int i = 0; i < n; i++) {
        DhcpLeaseRecord record;
        memcpy(&record, block + static_cast<size_t>(i) * sizeof record, sizeof record);
        Lease lease = {};
        memcpy(lease.mac, record.chaddr, sizeof lease.mac);
        lease.ip_addr = record.yiaddr;
        lease.expires = record.expires;
        memcpy(lease.host_name, record.hostname, sizeof lease.host_name);
        memcpy(block + static_cast<size_t>(i) * sizeof lease, &lease, sizeof lease);
    }
}

[[nodiscard]] unsigned slot_of(const unsigned char *mac) noexcept
{
    // The last four bytes vary most between clients of one vendor.
    uint32_t v;
    memcpy(&v, mac + 2, sizeof v);
    return (v * 2654435761u) >> 24;
}

[[nodiscard]] bool same_mac(const unsigned char *a, const unsigned char *b) noexcept
{
    return memcmp(a, b, 6) == 0;
}

} // namespace

bool is_dhcp_server(int pid) noexcept
{
    if (pid <= 0)
        return false;
    char buf[64];
    if (const UniqueFd comm = open_proc(pid, "comm")) {
        const ReadResult got = read_all(comm.get(), buf);
        if (got.bytes > 0 && comm_names_dhcp_server(buf, got.bytes))
            return true;
    }
    const UniqueFd cmdline = open_proc(pid, "cmdline");
    if (!cmdline)
        return false;
    ServerCommandLine words;
    for (;;) {
        const ReadResult got = read_all(cmdline.get(), buf);
        if (got.bytes == 0 || !words.feed(buf, got.bytes) || got.bytes < sizeof buf)
            break;
    }
    return words.finish();
}

bool LeaseSnapshot::carries_lease(const Lease &lease) noexcept
{
    static constexpr unsigned char kNoMac[6] = {};
    return lease.expires != 0 && !same_mac(lease.mac, kNoMac);
}

void LeaseSnapshot::build_index() noexcept
{
    const int n = size_ < kLookupLimit ? size_ : kLookupLimit;
    static_assert(kLookupLimit < 255 && 2 * kLookupLimit <= kSlots);
    for (int i = 0; i < n; i++) {
        const Lease &lease = leases()[i];
        if (!carries_lease(lease))
            continue;
        unsigned s = slot_of(lease.mac);
        // An earlier record of the same MAC keeps its slot.
        while (index_[s] != 0 && !same_mac(leases()[index_[s] - 1].mac, lease.mac))
            s = (s + 1) % kSlots;
        if (index_[s] == 0)
            index_[s] = static_cast<uint8_t>(i + 1);
    }
}

const Lease *LeaseSnapshot::find(const unsigned char *mac) const noexcept
{
    if (!ok())
        return nullptr;
    for (unsigned s = slot_of(mac); index_[s] != 0; s = (s + 1) % kSlots) {
        const Lease &lease = leases()[index_[s] - 1];
        if (same_mac(lease.mac, mac))
            return &lease;
    }
    return nullptr;
}

LeaseSnapshot LeaseSnapshot::load() noexcept
{
    LeaseSnapshot snapshot;
    const PidFile pid_file = read_pid_file(kServerPidPath);
    if (pid_file.unreadable)
        snapshot.lines_ |= line_bit(Line::kPidFileUnreadable);
    const int pid = pid_file.pid;
    if (pid <= 0)
        return snapshot;
    // A stale pid file, or a pid taken over by another process: that process
    // is left alone and the lease file that is there is read at once, as
    // nobody was asked to write it. The server gets its millisecond whole,
    // however many signals cut the sleep.
    if (is_dhcp_server(pid) && kill(pid, SIGUSR1) == 0)
        pause_ms(kServerWriteMs);

    // Without blocking and only a regular file: a FIFO at the path would
    // hang the open or the read.
    const UniqueFd fd(open(kLeasePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return snapshot;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return snapshot;
    // Unlocked, a half-written file would pass for the leases. Anyone who
    // can read the file can hold a shared flock on it, so the wait is
    // bounded.
    FileLock lock;
    if (!lock.lock(fd.get(), LockKind::kFlock, LockMode::kExclusive,
                   LockWait::deadline(kLockWaitMs, kLockMaxBackoffMs)))
        return snapshot;
    // Sized under the lock and from the open file: the server may have
    // rewritten it while we waited.
    size_t size = 0;
    if (!whole_file_size(fd.get(), size))
        return snapshot;
    const size_t n = size / sizeof(DhcpLeaseRecord);
    if (n == 0)
        return snapshot;
    // Records the read does not reach stay zero and so hold no lease.
    WholeFile file = read_whole_file(fd.get(), size);
    lock.unlock();
    if (!file.data)
        return snapshot;
    if (file.got.bytes == 0)
        snapshot.lines_ |= line_bit(Line::kLeaseReadNothing);
    decode(file.data.get(), static_cast<int>(n));
    snapshot.block_ = std::move(file.data);
    snapshot.size_ = static_cast<int>(n);
    snapshot.build_index();
    return snapshot;
}

} // namespace hgw

namespace {

void fill_entry(DhcpClientEntry &entry, const hgw::Lease &lease) noexcept
{
    entry.ip_addr = lease.ip_addr;
    memcpy(entry.mac, lease.mac, sizeof entry.mac);
    entry.expires = lease.expires;
    hgw::copy_text(entry.host_name, lease.host_name);
}

} // namespace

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
    // Slot i belongs to record i; a record without a lease leaves its slot
    // zero but is counted.
    const int n = leases.size() < capacity ? leases.size() : capacity;
    for (int i = 0; i < n; i++) {
        if (hgw::LeaseSnapshot::carries_lease(leases[i]))
            fill_entry(list[i], leases[i]);
    }
    *count = n;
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
    const hgw::Lease *lease = leases.find(mac);
    if (lease == nullptr)
        return -1;
    // The caller's mac and reserved bytes are left as they are.
    entry->expires = lease->expires;
    hgw::copy_text(entry->host_name, lease->host_name);
    entry->ip_addr = lease->ip_addr;
    return 0;
}
