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

#include "common/clock.h"
#include "common/file_lock.h"
#include "common/open_file.h"
#include "common/pid_file.h"
#include "common/run_files.h"
#include "common/text.h"
#include "common/whole_io.h"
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
    return memcmp(a, b, kMacBytes) == 0;
}

[[nodiscard]] bool holds_lease(const Lease &lease) noexcept
{
    return carries_lease(lease.expires, lease.mac);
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

void LeaseSnapshot::build_index() noexcept
{
    const int n = size_ < kLeaseLookupLimit ? size_ : kLeaseLookupLimit;
    static_assert(kLeaseLookupLimit < 255 && 2 * kLeaseLookupLimit <= kSlots);
    for (int i = 0; i < n; i++) {
        const Lease &lease = leases()[i];
        if (!holds_lease(lease))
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

    // Links followed, a regular file only: a FIFO at the path would hang
    // the read.
    const OpenedFile file = open_verified(kLeasePath, OpenRules{});
    if (!file)
        return snapshot;
    const int fd = file.fd.get();
    // Unlocked, a half-written file would pass for the leases. Anyone who
    // can read the file can hold a shared flock on it, so the wait is
    // bounded.
    FileLock lock;
    if (!lock.lock(fd, LockKind::kFlock, LockMode::kExclusive,
                   LockWait::deadline(kLockWaitMs, kLockMaxBackoffMs)))
        return snapshot;
    // Sized under the lock and from the open file: the server may have
    // rewritten it while we waited.
    size_t size = 0;
    if (!whole_file_size(fd, size))
        return snapshot;
    const size_t n = size / sizeof(DhcpLeaseRecord);
    if (n == 0)
        return snapshot;
    // Records the read does not reach stay zero and so hold no lease.
    WholeFile whole = read_whole_file(fd, size);
    lock.unlock();
    if (!whole.data)
        return snapshot;
    if (whole.got.bytes == 0)
        snapshot.lines_ |= line_bit(Line::kLeaseReadNothing);
    decode(whole.data.get(), static_cast<int>(n));
    snapshot.block_ = std::move(whole.data);
    snapshot.size_ = static_cast<int>(n);
    snapshot.build_index();
    return snapshot;
}

int LeaseSnapshot::copy_to(std::span<DhcpClientEntry> out) const noexcept
{
    // A record without a lease leaves its slot as it is but is counted.
    const int n = out.size() < static_cast<size_t>(size_) ? static_cast<int>(out.size()) : size_;
    for (int i = 0; i < n; i++) {
        const Lease &lease = leases()[i];
        if (!holds_lease(lease))
            continue;
        DhcpClientEntry &entry = out[static_cast<size_t>(i)];
        entry.ip_addr = lease.ip_addr;
        memcpy(entry.mac, lease.mac, sizeof entry.mac);
        entry.expires = lease.expires;
        copy_text(entry.host_name, lease.host_name);
    }
    return n;
}

bool LeaseSnapshot::copy_lease_of(const unsigned char *mac, DhcpClientEntry &entry) const noexcept
{
    const Lease *lease = find(mac);
    if (lease == nullptr)
        return false;
    // The caller's mac and reserved bytes are left as they are.
    entry.expires = lease->expires;
    copy_text(entry.host_name, lease->host_name);
    entry.ip_addr = lease->ip_addr;
    return true;
}

} // namespace hgw
