// SPDX-License-Identifier: MIT
// What an operator knows of a host, for 'device X' and 'lease X': a MAC (in
// any of its forms, tried first), an IPv4 address, or a name (the table's
// or a lease's host name, exact but for ASCII case).
#pragma once

#include <cstdint>

#include "common/mac_text.h"
#include "hgwlan.h"

namespace hgwcli {

struct Lookup {
    enum Kind : unsigned char { kMac, kIp, kName } kind;
    unsigned char mac[hgw::kMacBytes];
    uint32_t ip;        // network byte order
    const char *name;   // the operand itself
};
Lookup lookup_of(const char *operand);

// Whether a fixed text field (NUL ends it, or its end) is the name, ASCII
// case folded.
bool same_name(const char (&field)[64], const char *name);

// Whether the device (with its lease, or null) is one the lookup names.
bool device_matches(const Lookup &key, const LanDevInfo &device, const DhcpClientEntry *lease);
// The same for a lease; table_name is that of the lease's MAC in the LAN host
// table, or null.
bool lease_matches(const Lookup &key, const DhcpClientEntry &lease, const char (*table_name)[64]);

} // namespace hgwcli
