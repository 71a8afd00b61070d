// SPDX-License-Identifier: MIT
// The --json documents: one object per record, stable keys, raw numbers,
// made with cJSON. Every string is valid UTF-8: text from the router or a
// peer is repaired (U+FFFD for each invalid sequence) on its way in. And
// JSON read back as the receiver reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <cjson/cJSON.h>

#include "buffer.h"
#include "hgwlan.h"

namespace hgwcli {

// Owns a tree; frees it with cJSON_Delete.
class Json {
public:
    explicit Json(cJSON *node = nullptr) noexcept : node_(node) {}
    Json(const Json &) = delete;
    Json &operator=(const Json &) = delete;
    ~Json() { cJSON_Delete(node_); }
    cJSON *get() const noexcept { return node_; }
    cJSON *release() noexcept
    {
        cJSON *n = node_;
        node_ = nullptr;
        return n;
    }

private:
    cJSON *node_;
};

// Members added to object, in the order of the calls.
void add_text(cJSON *object, const char *key, const char *text, size_t len);
void add_text(cJSON *object, const char *key, const char *text);
// Unsigned 32-bit fields stay exact in a double.
void add_number(cJSON *object, const char *key, uint32_t value);
void add_null(cJSON *object, const char *key);
void add_bool(cJSON *object, const char *key, bool value);

// {"name","name_source","host_name","ip","mac","wired","ifname","port",
//  "lease_expires","conn_time","tx_rate","rx_rate"}; lease is the one that
// gave host_name, or null (then host_name is null).
cJSON *device_json(const LanDevInfo &device, const DhcpClientEntry *lease);
// {"port","mac","ifname"}
cJSON *l2_json(const L2Entry &entry);
// {"mac","ip","expires","host_name"}
cJSON *lease_json(const DhcpClientEntry &lease);

// The item printed (indented when formatted) into out, with every character
// of general category Cc, Cf, Zl or Zp inside a string as \uXXXX (a
// surrogate pair above U+FFFF): cJSON escapes only C0, and DEL, C1 or a
// bidi control must never reach a terminal raw. A parser reads the same
// value. false when cJSON could not print it (memory).
bool json_text(const cJSON *item, bool formatted, Text &out);

// {"<key>": [items...]}; takes the items.
cJSON *list_document(const char *key, cJSON *items);

// The tree of the len bytes at text (text[len] is '\0') when the receiver
// would take them for JSON (common/run_files.h), or null; the caller frees
// it with cJSON_Delete.
cJSON *parse_as_receiver(const char *text, size_t len);

} // namespace hgwcli
