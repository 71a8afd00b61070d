// SPDX-License-Identifier: MIT
// Home Assistant's MQTT discovery: one retained config per host makes it a
// device tracker, wired or wireless, whose state is the host's presence
// topic and whose attributes are its record.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "topics.h"

namespace hgwmqtt {

// The config of one host; name (len bytes, from the LAN: repaired to UTF-8
// here) is its best name. The caller frees the tree.
cJSON *discovery_config(const Topics &topics, const uint8_t mac[6], const char *name,
                        size_t name_len);

} // namespace hgwmqtt
