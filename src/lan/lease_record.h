// SPDX-License-Identifier: MIT
// The DHCP server's lease file: an array of these records, no header. The
// simulated server writes the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace hgw {

struct DhcpLeaseRecord {
    unsigned char chaddr[16]; // bytes 0-5: the client's MAC
    uint32_t yiaddr;          // leased address, as the server stores it
    uint32_t expires;         // 0: no lease
    unsigned char unused[4];
    char hostname[68];        // NUL-terminated, or up to the record's end
};

static_assert(sizeof(DhcpLeaseRecord) == 96);
static_assert(offsetof(DhcpLeaseRecord, yiaddr) == 16);
static_assert(offsetof(DhcpLeaseRecord, expires) == 20);
static_assert(offsetof(DhcpLeaseRecord, hostname) == 28);
static_assert(std::is_standard_layout_v<DhcpLeaseRecord>);
static_assert(std::is_trivially_copyable_v<DhcpLeaseRecord>);

constexpr char kLeasePath[] = "/var/udhcpd/udhcpd.leases";
constexpr char kServerPidPath[] = "/var/run/udhcpd.pid";

} // namespace hgw
