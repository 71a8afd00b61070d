// SPDX-License-Identifier: MIT
// Who this router is to the broker: the router id that names its topics and
// Home Assistant's objects, and the MQTT client id (two routers with one
// client id would throw each other off the broker).
#pragma once

#include <cstdint>

#include "buffer.h"

namespace hgwmqtt {

using hgwcli::Text;

// The host name reduced to [a-z0-9_-] (capitals made small, anything else
// dropped), at most 64 bytes; may come out empty.
void reduce_host_name(const char *host_name, Text &out);

// Twelve lower-case hex digits.
struct MacId {
    char text[13];
};
MacId mac_id(const uint8_t mac[6]);

// The MAC of br-lan as the kernel has it (an RTM_GETLINK dump, not sysfs);
// false when there is no such link or it has no Ethernet address.
bool bridge_mac(const char *ifname, uint8_t mac[6]);

// The default router id: host_name reduced, else br-lan's MAC; false (why
// says it) when neither gives one.
bool default_router_id(const char *host_name, Text &id, Text &why);

// "hgwlan-<router id>"
void default_client_id(const char *router_id, Text &out);

} // namespace hgwmqtt
