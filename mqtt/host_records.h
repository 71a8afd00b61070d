// SPDX-License-Identifier: MIT
// The retained messages of one host as the publisher makes them: its
// record at <prefix>/hosts/<mac> (the record of `hosts --json`, with
// "schema" and "at" first) and, with discovery, its Home Assistant config.
#pragma once

#include <cjson/cJSON.h>

#include "buffer.h"
#include "host_record.h"
#include "host_view_diff.h"
#include "topics.h"

namespace hgwmqtt {

using hgwcli::Text;

// {"schema", "at", ...the members of fields}; fields is taken.
cJSON *with_envelope(cJSON *fields, const char *at);

// The host's record. presence, when given, is the live view's (which knows
// that the bridge deleted the host's entry): active and active_reason say
// what the presence topic says, never the opposite. Null when out of
// memory.
cJSON *host_record(const hgwcli::HostContext &c, const hgwcli::LanHost &h,
                   const hgwcli::Presence *presence, const char *at);

// The record as compact JSON without "at" and the ages ("last_seen",
// "last_seen_at"), which change at every look: equal texts mean the record
// need not go out again. false when out of memory.
bool steady_text(const cJSON *record, Text &out);

// The discovery config of the host a record describes, named by its
// "name".
cJSON *record_config(const Topics &topics, const uint8_t mac[6], const cJSON *record);

} // namespace hgwmqtt
