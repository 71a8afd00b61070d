// One snapshot of the DHCP server's leases, shared by the lease functions
// and the device views.
#pragma once

#include "common/unique_fd.h"
#include "lan/lease_record.h"

namespace hgw {

class LeaseSnapshot {
public:
    // Asks the server (once) to write its leases out, then reads the lease
    // file under its exclusive flock(). ok() is false when there is no
    // server, no lease file, less than one record, no lock or no memory.
    static LeaseSnapshot load() noexcept;

    bool ok() const noexcept { return records_ != nullptr; }
    // Whole records in the file.
    int size() const noexcept { return size_; }
    const DhcpLeaseRecord &operator[](int i) const noexcept { return records_.get()[i]; }

    // The lookup rule: the earliest of the first 128 records that carries a
    // lease (expires not 0) for mac; null when there is none.
    const DhcpLeaseRecord *find(const unsigned char *mac) const noexcept;

    static constexpr int kLookupLimit = 128;

private:
    FreePtr<DhcpLeaseRecord> records_;
    int size_ = 0;
};

} // namespace hgw
