// One snapshot of the DHCP server's leases, shared by the lease functions
// and the device views.
#pragma once

#include <cstddef>

#include "common/unique_fd.h"
#include "lan/lease_record.h"

namespace hgw {

class LeaseSnapshot {
public:
    // Asks the server (once, and only a process that is the server) to write
    // its leases out, then reads the lease file under its exclusive flock().
    // ok() is false when there is no server pid, no lease file, less than
    // one record, no lock or no memory.
    static LeaseSnapshot load() noexcept;

    bool ok() const noexcept { return records_ != nullptr; }
    // Whole records in the file; records the read did not reach are zero.
    int size() const noexcept { return size_; }
    const DhcpLeaseRecord &operator[](int i) const noexcept { return records_.get()[i]; }

    // A record that holds a lease: expires not 0 and a MAC that is not six
    // zero bytes.
    static bool carries_lease(const DhcpLeaseRecord &record) noexcept;

    // The lookup rule: the earliest of the first 128 records that carries a
    // lease (see carries_lease) for mac; null when there is none, and so
    // always for the all-zero MAC.
    const DhcpLeaseRecord *find(const unsigned char *mac) const noexcept;

    static constexpr int kLookupLimit = 128;

private:
    FreePtr<DhcpLeaseRecord> records_;
    int size_ = 0;
};

// Whether pid is the DHCP server, by its command name or command line (see
// common/server_name.h). SIGUSR1 would end any other process.
bool is_dhcp_server(int pid) noexcept;

} // namespace hgw
