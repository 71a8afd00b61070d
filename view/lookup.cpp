// SPDX-License-Identifier: MIT
#include "lookup.h"

#include <cstring>

#include <arpa/inet.h>

namespace hgwcli {

// Sorts an operand into MAC, IPv4 address or name, in that order, and tests device and lease
// records against the result. A MAC or address is compared with the record's own bytes; a name may
// match either the host table's name or the lease's. The Lookup keeps the operand's pointer, so
// the string has to outlive it.
Lookup lookup_of(const char *operand)
{
    Lookup key = {};
    key.name = operand;
    in_addr a;
    if (hgw::parse_mac(operand, key.mac))
        key.kind = Lookup::kMac;
    else if (inet_pton(AF_INET, operand, &a) == 1) {
        key.kind = Lookup::kIp;
        key.ip = a.s_addr;
    } else
        key.kind = Lookup::kName;
    return key;
}

bool same_name(const char (&field)[64], const char *name)
{
    // By hand, not strncasecmp: the locale must not fold other letters.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    size_t i = 0;
    // A shorter name fails at its NUL, which no character left in the field equals, so name is
    // never read past its end.
    for (; i < sizeof field && field[i] != '\0'; i++)
        if (fold(static_cast<unsigned char>(field[i])) != fold(static_cast<unsigned char>(name[i])))
            return false;
    // An empty field matches nothing, not even an empty name.
    return name[i] == '\0' && i > 0;
}

bool device_matches(const Lookup &key, const LanDevInfo &device, const DhcpClientEntry *lease)
{
    switch (key.kind) {
    case Lookup::kMac: return memcmp(device.mac, key.mac, hgw::kMacBytes) == 0;
    case Lookup::kIp: return device.ip_addr == key.ip;
    case Lookup::kName: break;
    }
    return same_name(device.dev_name, key.name) ||
           (lease != nullptr && same_name(lease->host_name, key.name));
}

bool lease_matches(const Lookup &key, const DhcpClientEntry &lease, const char (*table_name)[64])
{
    switch (key.kind) {
    case Lookup::kMac: return memcmp(lease.mac, key.mac, hgw::kMacBytes) == 0;
    case Lookup::kIp: return lease.ip_addr == key.ip;
    case Lookup::kName: break;
    }
    return same_name(lease.host_name, key.name) ||
           (table_name != nullptr && same_name(*table_name, key.name));
}

} // namespace hgwcli
