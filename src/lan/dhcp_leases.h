// SPDX-License-Identifier: MIT
// One snapshot of the DHCP server's leases, decoded from its lease file and
// shared by the lease functions and the device views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/run_files.h"
#include "common/unique_fd.h"
#include "diagnostics.h"
#include "hgwlan.h"

namespace hgw {

// One lease record of the server, as the library uses it.
struct Lease {
    unsigned char mac[6];
    unsigned char reserved[2];
    uint32_t ip_addr;   // as the server stores it
    uint32_t expires;   // 0: no lease
    char host_name[68]; // NUL-terminated, or up to the field's end
};

class LeaseSnapshot {
public:
    // Asks the server (once, and only a process that is the server) to write
    // its leases out, then reads the lease file under its exclusive flock().
    // ok() is false when there is no server pid, no lease file, less than
    // one record, a file of 2 GiB or more, no lock or no memory.
    [[nodiscard]] static LeaseSnapshot load() noexcept;

    [[nodiscard]] bool ok() const noexcept { return block_ != nullptr; }
    // Whole records in the file; records the read did not reach are zero.
    [[nodiscard]] int size() const noexcept { return size_; }
    [[nodiscard]] const Lease &operator[](int i) const noexcept { return leases()[i]; }

    // The interface's lines for this snapshot (an unreadable pid file, a
    // read that delivered nothing).
    [[nodiscard]] LineSet lines() const noexcept { return lines_; }

    // The lookup rule (common/run_files.h): the earliest of the first
    // kLeaseLookupLimit records that carries a lease for mac; null when
    // there is none, and so always for the all-zero MAC. Answered from an
    // index built once.
    [[nodiscard]] const Lease *find(const unsigned char *mac) const noexcept;

    // The client list: slot i of out gets record i when it carries a lease,
    // and stays as it is when not. The records examined, at most out's size.
    [[nodiscard]] int copy_to(std::span<DhcpClientEntry> out) const noexcept;

    // The lease of mac by find(), into ip_addr, expires and host_name of
    // entry; false (entry untouched) when there is none.
    [[nodiscard]] bool copy_lease_of(const unsigned char *mac, DhcpClientEntry &entry) const noexcept;

private:
    void build_index() noexcept;
    const Lease *leases() const noexcept { return reinterpret_cast<const Lease *>(block_.get()); }

    FreePtr<char> block_; // the file's bytes, decoded in place into leases
    int size_ = 0;
    LineSet lines_ = 0;
    // Open addressing over the records that the lookup rule reaches: slot ->
    // record + 1, 0 free. Twice as many slots as entries keeps probes short.
    static constexpr unsigned kSlots = 256;
    uint8_t index_[kSlots] = {};
};

// Whether pid is the DHCP server, by its command name or command line (see
// common/run_files.h). SIGUSR1 would end any other process.
[[nodiscard]] bool is_dhcp_server(int pid) noexcept;

} // namespace hgw
