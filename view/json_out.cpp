// SPDX-License-Identifier: MIT
#include "json_out.h"

#include <cstdio>
#include <cstring>

#include "common/mac_text.h"
#include "common/run_files.h"
#include "common/utf8.h"
#include "envelope.h"
#include "format.h"

namespace hgwcli {

// Turns the library's records into cJSON trees, and trees into text or back. Small helpers append
// one member each; best_name and lease_time settle a host's name and a lease's remaining time; the
// record functions combine these into one object per device, L2 entry or lease. A tree belongs to
// the caller until it is added to a parent, which then frees it. json_text prints a finished tree,
// and parse_as_receiver builds one from text.
void add_text(cJSON *object, const char *key, const char *text, size_t len)
{
    Text valid;
    append_utf8(valid, text, len);
    cJSON_AddItemToObject(object, key, cJSON_CreateString(valid.c_str()));
}

void add_text(cJSON *object, const char *key, const char *text)
{
    add_text(object, key, text, strlen(text));
}

void add_number(cJSON *object, const char *key, uint32_t value)
{
    cJSON_AddItemToObject(object, key, cJSON_CreateNumber(static_cast<double>(value)));
}

void add_null(cJSON *object, const char *key)
{
    cJSON_AddItemToObject(object, key, cJSON_CreateNull());
}

void add_bool(cJSON *object, const char *key, bool value)
{
    cJSON_AddItemToObject(object, key, cJSON_CreateBool(value));
}

void add_text_or_null(cJSON *object, const char *key, const char *text, size_t len)
{
    if (len > 0)
        add_text(object, key, text, len);
    else
        add_null(object, key);
}

const char *best_name(const char (&table_name)[64], const unsigned char *mac,
                      const DhcpClientEntry *lease, Text &name)
{
    // The library's device list puts the MAC where the table has no name.
    // That text has a '-' third: any other name is told apart without
    // making it.
    if (!hgw::table_has_no_name(table_name) &&
        (table_name[2] != '-' || !hgw::named_by_mac(table_name, mac))) {
        name.append(table_name, field_len(table_name));
        return "table";
    }
    if (lease != nullptr && !hgw::table_has_no_name(lease->host_name)) {
        name.append(lease->host_name, field_len(lease->host_name));
        return "lease";
    }
    name.append(hgw::mac_dashed_upper(mac).text);
    return "mac";
}

LeaseTime lease_time(uint32_t expires, const LeaseClock &clock)
{
    if (expires == kInfiniteLease)
        return {LeaseTime::kInfinite, 0, 0};
    // The sum is 64-bit, so a large expires can't wrap. Written at 1000 with 600 left, a lease
    // ends at 1600: read at 1200 it is active with 400 left, read at 1600 it has already expired.
    const int64_t at = clock.written_s + expires;
    if (at <= clock.now_s)
        return {LeaseTime::kExpired, 0, at};
    const int64_t left = at - clock.now_s;
    // The cap matters only when written_s lies ahead of now_s, which lease_clock doesn't produce;
    // without it the cast would drop high bits.
    return {LeaseTime::kActive, left > kInfiniteLease ? kInfiniteLease : static_cast<uint32_t>(left),
            at};
}

const char *lease_state_text(LeaseTime::State state)
{
    return state == LeaseTime::kActive ? "active"
           : state == LeaseTime::kExpired ? "expired"
                                          : "infinite";
}

cJSON *lease_object(const DhcpClientEntry *lease, const LeaseClock &clock)
{
    if (lease == nullptr)
        return cJSON_CreateNull();
    const LeaseTime t = lease_time(lease->expires, clock);
    cJSON *o = cJSON_CreateObject();
    // Both times are null here, since a 0 would read as a lease that has run out.
    if (t.state == LeaseTime::kInfinite) {
        add_null(o, "expires_in");
        add_null(o, "expires_at");
    } else {
        add_number(o, "expires_in", t.expires_in);
        // time_text gets milliseconds. Its result is a temporary that lasts until this statement
        // ends, long enough because the tree keeps its own copy.
        add_text(o, "expires_at", time_text(t.expires_at_s * 1000).text);
    }
    add_text(o, "state", lease_state_text(t.state));
    add_text_or_null(o, "host_name", lease->host_name, field_len(lease->host_name));
    return o;
}

void add_names(cJSON *object, const LanDevInfo &device, const DhcpClientEntry *lease)
{
    Text name;
    const char *source = best_name(device.dev_name, device.mac, lease, name);
    add_text(object, "name", name.c_str(), name.size());
    add_text(object, "name_source", source);
    // The lease's name is given even when "name" came from the table, and as it stands: an
    // "unknown" that best_name passed over still shows here.
    if (lease != nullptr)
        add_text_or_null(object, "host_name", lease->host_name, field_len(lease->host_name));
    else
        add_null(object, "host_name");
}

cJSON *device_json(const LanDevInfo &device, const DhcpClientEntry *lease,
                   const LeaseClock &clock)
{
    cJSON *o = cJSON_CreateObject();
    add_names(o, device, lease);
    add_text(o, "ip", ipv4_text(device.ip_addr).text);
    add_text(o, "mac", hgw::mac_colon_lower(device.mac).text);
    add_bool(o, "wired", device.conn_type == 1);
    add_text(o, "ifname", device.conn_ifname, field_len(device.conn_ifname));
    add_number(o, "port", device.port);
    cJSON_AddItemToObject(o, "lease", lease_object(lease, clock));
    add_number(o, "conn_time", device.conn_time);
    add_number(o, "tx_rate", device.cur_tx_rate);
    add_number(o, "rx_rate", device.cur_rx_rate);
    return o;
}

cJSON *l2_json(const L2Entry &entry)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "port", entry.port);
    add_text(o, "mac", hgw::mac_colon_lower(entry.mac).text);
    add_text(o, "ifname", entry.ifname, field_len(entry.ifname));
    return o;
}

cJSON *lease_json(const DhcpClientEntry &lease, const LeaseClock &clock)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "mac", hgw::mac_colon_lower(lease.mac).text);
    add_text(o, "ip", ipv4_text(lease.ip_addr).text);
    cJSON_AddItemToObject(o, "lease", lease_object(&lease, clock));
    return o;
}

bool json_text(const cJSON *item, bool formatted, Text &out)
{
    char *text = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    if (text == nullptr)
        return false;
    const size_t len = strlen(text);
    bool in_string = false;
    // Bytes go over in runs up to the next character to escape: a byte at a
    // time, a large list spent most of its time here.
    size_t run = 0;
    for (size_t i = 0, n; i < len; i += n) {
        const char c = text[i];
        n = 1;
        if (!in_string || c == '"' || c == '\\') {
            // Outside strings there is only ASCII; an escape is taken whole.
            if (c == '"')
                in_string = !in_string;
            else if (c == '\\' && i + 1 < len)
                n = 2;
            continue;
        }
        // Printable ASCII, most of any document, is never escaped.
        if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
            continue;
        const uint32_t cp = next_char(text + i, len - i, n);
        if (!is_control(cp))
            continue;
        out.append(text + run, i - run);
        run = i + n;
        if (cp < 0x10000) {
            out.appendf("\\u%04x", static_cast<unsigned>(cp));
        } else {
            const uint32_t v = cp - 0x10000;
            out.appendf("\\u%04x\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)),
                        static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
        }
    }
    out.append(text + run, len - run);
    cJSON_free(text);
    return true;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

void append_u_escape(Text &out, uint32_t unit)
{
    const char e[6] = {'\\', 'u', kHex[unit >> 12 & 15], kHex[unit >> 8 & 15], kHex[unit >> 4 & 15],
                       kHex[unit & 15]};
    out.append(e, sizeof e);
}

// Unlikely in a document and never in a string of it: json_text leaves
// raw values as they are.
constexpr char kSlot[] = "@hgwlan-slot@";

} // namespace

void json_string(Text &out, const char *text, size_t len)
{
    // Field-sized texts are repaired on the stack: a record costs no
    // allocation.
    char small[hgw::utf8_repair_room(96)];
    char *room = small;
    if (hgw::utf8_repair_room(len) > sizeof small)
        room = static_cast<char *>(grow(nullptr, hgw::utf8_repair_room(len)));
    size_t n = hgw::repair_utf8(text, len, room);
    out.push('"');
    size_t run = 0;
    for (size_t i = 0, k; i < n; i += k) {
        const unsigned char c = static_cast<unsigned char>(room[i]);
        k = 1;
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            continue;
        uint32_t cp = c;
        if (c >= 0x7f) {
            cp = next_char(room + i, n - i, k);
            if (!is_control(cp))
                continue;
        }
        if (c == 0) {
            // cJSON takes a string up to its NUL.
            n = i;
            break;
        }
        out.append(room + run, i - run);
        run = i + k;
        const char *short_form = nullptr;
        switch (c) {
        case '"': short_form = "\\\""; break;
        case '\\': short_form = "\\\\"; break;
        case '\b': short_form = "\\b"; break;
        case '\f': short_form = "\\f"; break;
        case '\n': short_form = "\\n"; break;
        case '\r': short_form = "\\r"; break;
        case '\t': short_form = "\\t"; break;
        default: break;
        }
        if (short_form != nullptr) {
            out.append(short_form, 2);
        } else if (cp < 0x10000) {
            append_u_escape(out, cp);
        } else {
            const uint32_t v = cp - 0x10000;
            append_u_escape(out, 0xd800 + (v >> 10));
            append_u_escape(out, 0xdc00 + (v & 0x3ff));
        }
    }
    out.append(room + run, n - run);
    out.push('"');
    if (room != small)
        free(room);
}

void json_number(Text &out, uint32_t value)
{
    char digits[10];
    const size_t n = json_digits(value, digits);
    out.append(digits + sizeof digits - n, n);
}

cJSON *json_slot()
{
    return cJSON_CreateRaw(kSlot);
}

bool json_text_split(const cJSON *document, const char *member, Text &head, Text &tail)
{
    Text all;
    if (!json_text(document, true, all))
        return false;
    // The member's key at the document's first level, then the slot; the
    // envelope's members before it are a number and a time.
    Text want;
    want.append("\n\t\"");
    want.append(member);
    want.append("\":\t");
    want.append(kSlot);
    const char *at = strstr(all.c_str(), want.c_str());
    if (at == nullptr)
        return false;
    const size_t value = static_cast<size_t>(at - all.c_str()) + want.size() - (sizeof kSlot - 1);
    tail.append(all.c_str() + value + sizeof kSlot - 1, all.size() - value - (sizeof kSlot - 1));
    all.shrink(value);
    head = static_cast<Text &&>(all);
    return true;
}

cJSON *list_document(const char *key, cJSON *items)
{
    cJSON *document = cJSON_CreateObject();
    cJSON_AddItemToObject(document, key, items);
    return document;
}

cJSON *parse_as_receiver(const char *text, size_t len)
{
    if (!hgw::check_json_text(text, len).ok)
        return nullptr;
    const char *end = nullptr;
    // With false, cJSON stops after the first value and leaves end behind it, so what follows has
    // to be tested separately: anything but a blank tail discards the tree.
    cJSON *tree = cJSON_ParseWithOpts(text, &end, false);
    if (tree != nullptr && hgw::json_tail_is_blank(end))
        return tree;
    cJSON_Delete(tree);
    return nullptr;
}

} // namespace hgwcli
