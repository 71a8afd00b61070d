// SPDX-License-Identifier: MIT
// The DHCP server's lease file: an array of these records, no header. The
// simulated server writes the same layout; its path and the lookup rule are
// in common/run_files.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "common/run_files.h"

namespace hgw {

struct DhcpLeaseRecord {
    unsigned char chaddr[16]; // bytes 0-5: the client's MAC
    uint32_t yiaddr;          // leased address, as the server stores it
    uint32_t expires;         // 0: no lease
    unsigned char unused[4];
    char hostname[68];        // NUL-terminated, or up to the record's end
};

static_assert(sizeof(DhcpLeaseRecord) == kLeaseRecordSize);
static_assert(offsetof(DhcpLeaseRecord, yiaddr) == 16);
static_assert(offsetof(DhcpLeaseRecord, expires) == 20);
static_assert(offsetof(DhcpLeaseRecord, hostname) == 28);
static_assert(std::is_standard_layout_v<DhcpLeaseRecord>);
static_assert(std::is_trivially_copyable_v<DhcpLeaseRecord>);

} // namespace hgw
