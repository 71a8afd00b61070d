// The DHCP server's leases: the server is asked to write them out, and its
// lease file is read whole under the exclusive flock() that the server
// holds while it writes.
#include "lan/dhcp_leases.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/file_lock.h"
#include "common/read_all.h"
#include "common/server_name.h"
#include "common/text.h"
#include "hgwlan.h"

namespace hgw {
namespace {

constexpr long kServerWriteMs = 1;   // the server's time to write, after the signal
constexpr long kLockWaitMs = 1000;   // the longest wait for the lease file's lock

// read() resumed after signals; -1 on error.
ssize_t read_some(int fd, char *buf, size_t size) noexcept
{
    ssize_t n;
    do
        n = read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

UniqueFd open_proc(int pid, const char *file) noexcept
{
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/%s", pid, file);
    return UniqueFd(open(path, O_RDONLY | O_CLOEXEC));
}

void fill_entry(DhcpClientEntry &entry, const DhcpLeaseRecord &record) noexcept
{
    entry.ip_addr = record.yiaddr;
    memcpy(entry.mac, record.chaddr, sizeof entry.mac);
    entry.expires = record.expires;
    copy_text(entry.host_name, record.hostname);
}

} // namespace

bool is_dhcp_server(int pid) noexcept
{
    if (pid <= 0)
        return false;
    char buf[64];
    if (UniqueFd comm = open_proc(pid, "comm")) {
        const ssize_t n = read_some(comm.get(), buf, sizeof buf);
        if (n > 0 && comm_names_dhcp_server(buf, static_cast<size_t>(n)))
            return true;
    }
    UniqueFd cmdline = open_proc(pid, "cmdline");
    if (!cmdline)
        return false;
    ServerCommandLine words;
    for (;;) {
        const ssize_t n = read_some(cmdline.get(), buf, sizeof buf);
        if (n <= 0 || !words.feed(buf, static_cast<size_t>(n)))
            break;
    }
    return words.finish();
}

bool LeaseSnapshot::carries_lease(const DhcpLeaseRecord &record) noexcept
{
    static constexpr unsigned char kNoMac[6] = {};
    return record.expires != 0 && memcmp(record.chaddr, kNoMac, sizeof kNoMac) != 0;
}

const DhcpLeaseRecord *LeaseSnapshot::find(const unsigned char *mac) const noexcept
{
    const int n = size_ < kLookupLimit ? size_ : kLookupLimit;
    for (int i = 0; i < n; i++) {
        const DhcpLeaseRecord &record = (*this)[i];
        if (carries_lease(record) && memcmp(record.chaddr, mac, 6) == 0)
            return &record;
    }
    return nullptr;
}

LeaseSnapshot LeaseSnapshot::load() noexcept
{
    LeaseSnapshot snapshot;
    const int pid = hgw_get_pid_from_file(kServerPidPath);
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
    UniqueFd fd(open(kLeasePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return snapshot;
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return snapshot;
    // Unlocked, a half-written file would pass for the leases. Anyone who
    // can read the file can hold a shared flock on it, so the wait is
    // bounded.
    BoundedFlock lock;
    if (!lock.lock_exclusive(fd.get(), kLockWaitMs))
        return snapshot;
    // Sized under the lock and from the open file: the server may have
    // rewritten it while we waited.
    if (fstat(fd.get(), &st) != 0)
        return snapshot;
    const auto size = static_cast<uint32_t>(st.st_size);
    const uint32_t n = size / sizeof(DhcpLeaseRecord);
    if (n == 0)
        return snapshot;
    FreePtr<DhcpLeaseRecord> records(static_cast<DhcpLeaseRecord *>(malloc(size)));
    if (!records)
        return snapshot;
    // Records the read does not reach stay zero and so hold no lease.
    const ReadResult got = read_all(fd.get(), records.get(), size);
    memset(reinterpret_cast<char *>(records.get()) + got.bytes, 0, size - got.bytes);
    if (got.bytes == 0)
        puts("No bytes are read to the buffer!");
    snapshot.records_ = std::move(records);
    snapshot.size_ = static_cast<int>(n);
    return snapshot;
}

} // namespace hgw

extern "C" int hgw_lan_get_dhcp_client_list(DhcpClientEntry *list, int capacity, int *count)
{
    if (list == nullptr || capacity <= 0 || count == nullptr)
        return -1;
    memset(list, 0, static_cast<size_t>(capacity) * sizeof *list);
    const hgw::LeaseSnapshot leases = hgw::LeaseSnapshot::load();
    if (!leases.ok()) {
        *count = 0;
        return -1;
    }
    // Slot i belongs to record i; a record without a lease leaves its slot
    // zero but is counted.
    const int n = leases.size() < capacity ? leases.size() : capacity;
    for (int i = 0; i < n; i++) {
        if (hgw::LeaseSnapshot::carries_lease(leases[i]))
            hgw::fill_entry(list[i], leases[i]);
    }
    *count = n;
    return 0;
}

extern "C" int hgw_get_dhcp_info_by_mac(const unsigned char *mac, DhcpClientEntry *entry)
{
    if (mac == nullptr || entry == nullptr)
        return -1;
    const hgw::LeaseSnapshot leases = hgw::LeaseSnapshot::load();
    if (!leases.ok())
        return -1;
    const hgw::DhcpLeaseRecord *lease = leases.find(mac);
    if (lease == nullptr)
        return -1;
    // The caller's mac and reserved bytes are left as they are.
    entry->expires = lease->expires;
    hgw::copy_text(entry->host_name, lease->hostname);
    entry->ip_addr = lease->yiaddr;
    return 0;
}
