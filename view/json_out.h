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
// The text, or null when it is empty.
void add_text_or_null(cJSON *object, const char *key, const char *text, size_t len);
void add_bool(cJSON *object, const char *key, bool value);

// The table name of a host the table does not hold.
inline constexpr char kNoTableName[64] = {};

// The best name of a host: the table's (unless "" or "unknown"), else its
// lease's host name, else its MAC as 00-1A-2B-3C-4D-5E. The text goes into
// name; the result is where it came from: "table", "lease" or "mac". The
// library's own name rule (the MAC when the table has none) is left as it is.
const char *best_name(const char (&table_name)[64], const unsigned char *mac,
                      const DhcpClientEntry *lease, Text &name);

// A lease file's expires is the seconds left when the server wrote the file
// (its modification time); this one never runs out.
inline constexpr uint32_t kInfiniteLease = 4294967295u;

// When the lease file was written and when the files were read.
struct LeaseClock {
    int64_t now_s = 0;
    int64_t written_s = 0;
};
struct LeaseTime {
    enum State : unsigned char { kActive, kExpired, kInfinite } state;
    uint32_t expires_in;   // clamped at 0; kInfinite: none
    int64_t expires_at_s;  // kInfinite: none
};
LeaseTime lease_time(uint32_t expires, const LeaseClock &clock);
// "active", "expired", "infinite"
const char *lease_state_text(LeaseTime::State state);

// {"expires_in", "expires_at", "state", "host_name"}, or null without a lease.
cJSON *lease_object(const DhcpClientEntry *lease, const LeaseClock &clock);
// "name" (the best name), "name_source" and "host_name" (the lease's, or
// null) of a device joined with lease (or null).
void add_names(cJSON *object, const LanDevInfo &device, const DhcpClientEntry *lease);
// {"name","name_source","host_name","ip","mac","wired","ifname","port",
//  "lease","conn_time","tx_rate","rx_rate"}; lease is the one joined to it,
// or null.
cJSON *device_json(const LanDevInfo &device, const DhcpClientEntry *lease,
                   const LeaseClock &clock);
// {"port","mac","ifname"}
cJSON *l2_json(const L2Entry &entry);
// {"mac","ip","lease"}
cJSON *lease_json(const DhcpClientEntry &lease, const LeaseClock &clock);

// The item printed (indented when formatted) into out, with every character
// of general category Cc, Cf, Zl or Zp inside a string as \uXXXX (a
// surrogate pair above U+FFFF): cJSON escapes only C0, and DEL, C1 or a
// bidi control must never reach a terminal raw. A parser reads the same
// value. false when cJSON could not print it (memory).
bool json_text(const cJSON *item, bool formatted, Text &out);

// A JSON string of len bytes of text (up to a NUL) as add_text and
// json_text together make it: invalid UTF-8 repaired to U+FFFD, cJSON's
// escapes, and every Cc, Cf, Zl or Zp character as \uXXXX.
void json_string(Text &out, const char *text, size_t len);
// An unsigned number as cJSON prints a whole one: its decimal digits, at
// the end of room; their count is returned.
inline size_t json_digits(uint32_t value, char (&room)[10])
{
    size_t n = 0;
    do {
        room[sizeof room - ++n] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return n;
}
void json_number(Text &out, uint32_t value);

// A result too large for a tree is written as text into the document:
// document's member holds json_slot() (a raw value) and json_text_split
// gives the formatted text before it (head) and after it (tail). False
// when cJSON could not print it (memory).
cJSON *json_slot();
bool json_text_split(const cJSON *document, const char *member, Text &head, Text &tail);

// {"<key>": [items...]}; takes the items.
cJSON *list_document(const char *key, cJSON *items);

// The tree of the len bytes at text (text[len] is '\0') when the receiver
// would take them for JSON (common/run_files.h), or null; the caller frees
// it with cJSON_Delete.
cJSON *parse_as_receiver(const char *text, size_t len);

} // namespace hgwcli
