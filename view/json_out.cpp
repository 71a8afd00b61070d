// SPDX-License-Identifier: MIT
#include "json_out.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/mac_text.h"
#include "common/run_files.h"
#include "envelope.h"
#include "format.h"

namespace hgwcli {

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
    if (!hgw::table_has_no_name(table_name) && !hgw::named_by_mac(table_name, mac)) {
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
    const int64_t at = clock.written_s + expires;
    if (at <= clock.now_s)
        return {LeaseTime::kExpired, 0, at};
    const int64_t left = at - clock.now_s;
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
    if (t.state == LeaseTime::kInfinite) {
        add_null(o, "expires_in");
        add_null(o, "expires_at");
    } else {
        add_number(o, "expires_in", t.expires_in);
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

namespace {

// What cJSON_Print and cJSON_PrintUnformatted write, byte for byte, with
// the escapes of json_text, straight into the text. cJSON itself prints
// every number with "%1.15g" and reads it back with sscanf to check it, and
// its output was then copied a byte at a time: over a large list of hosts
// most of the command's time. Whole numbers, all the model writes, go out
// as their digits here (what "%1.15g" gives for them); any other number
// takes cJSON's way.
class Printer {
public:
    Printer(Text &out, bool formatted) : out_(out), formatted_(formatted) {}

    bool value(const cJSON *item)
    {
        switch (item->type & 0xff) {
        case cJSON_NULL: out_.append("null", 4); return true;
        case cJSON_False: out_.append("false", 5); return true;
        case cJSON_True: out_.append("true", 4); return true;
        case cJSON_Number: return number(item->valuedouble);
        case cJSON_String: string(item->valuestring); return true;
        case cJSON_Raw:
            if (item->valuestring == nullptr)
                return false;
            raw(item->valuestring);
            return true;
        case cJSON_Array: return array(item);
        case cJSON_Object: return object(item);
        default: return false;
        }
    }

private:
    void tabs(size_t n)
    {
        static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        for (; n > sizeof kTabs - 1; n -= sizeof kTabs - 1)
            out_.append(kTabs, sizeof kTabs - 1);
        out_.append(kTabs, n);
    }

    bool array(const cJSON *item)
    {
        out_.push('[');
        depth_++;
        for (const cJSON *e = item->child; e != nullptr; e = e->next) {
            if (!value(e))
                return false;
            if (e->next != nullptr)
                out_.append(", ", formatted_ ? 2 : 1);
        }
        out_.push(']');
        depth_--;
        return true;
    }

    bool object(const cJSON *item)
    {
        out_.append("{\n", formatted_ ? 2 : 1);
        depth_++;
        for (const cJSON *e = item->child; e != nullptr; e = e->next) {
            if (formatted_)
                tabs(depth_);
            string(e->string);
            out_.append(":\t", formatted_ ? 2 : 1);
            if (!value(e))
                return false;
            if (e->next != nullptr)
                out_.push(',');
            if (formatted_)
                out_.push('\n');
        }
        if (formatted_)
            tabs(depth_ - 1);
        out_.push('}');
        depth_--;
        return true;
    }

    bool number(double d)
    {
        char buffer[32];
        // Whole numbers a u32 holds: 32-bit division only, no libgcc helper.
        const bool negative = d < 0;
        const double magnitude = negative ? -d : d;
        if (magnitude <= 4294967295.0 && !(d == 0 && std::signbit(d))) {
            const auto u = static_cast<uint32_t>(magnitude);
            if (static_cast<double>(u) == magnitude) {
                char *end = buffer + sizeof buffer, *p = end;
                uint32_t v = u;
                do
                    *--p = static_cast<char>('0' + v % 10);
                while ((v /= 10) != 0);
                if (negative)
                    *--p = '-';
                out_.append(p, static_cast<size_t>(end - p));
                return true;
            }
        }
        if (std::isnan(d) || std::isinf(d)) {
            out_.append("null", 4);
            return true;
        }
        int n = snprintf(buffer, sizeof buffer, "%1.15g", d);
        // Fifteen digits unless they do not give the number back.
        double back = 0;
        const bool read = sscanf(buffer, "%lg", &back) == 1;
        const double larger = std::fabs(back) > std::fabs(d) ? std::fabs(back) : std::fabs(d);
        if (!read || std::fabs(back - d) > larger * DBL_EPSILON)
            n = snprintf(buffer, sizeof buffer, "%1.17g", d);
        if (n < 0 || static_cast<size_t>(n) >= sizeof buffer)
            return false;
        // cJSON writes the locale's decimal point as '.'.
        const char point = *localeconv()->decimal_point;
        for (int i = 0; i < n; i++)
            if (buffer[i] == point)
                buffer[i] = '.';
        out_.append(buffer, static_cast<size_t>(n));
        return true;
    }

    // The bytes of a string from start to at, once they are known plain.
    void flush(const char *start, const char *at)
    {
        if (at > start)
            out_.append(start, static_cast<size_t>(at - start));
    }

    // cJSON's escapes (\" \\ \b \f \n \r \t, \u00XX for the rest of C0),
    // then any other control character as \uXXXX.
    void string(const char *s)
    {
        out_.push('"');
        if (s == nullptr) {
            out_.push('"');
            return;
        }
        const size_t len = strlen(s);
        const char *start = s;
        for (size_t i = 0, n; i < len; i += n) {
            const auto c = static_cast<unsigned char>(s[i]);
            n = 1;
            if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
                continue;
            if (c >= 0x7f) {
                const uint32_t cp = next_char(s + i, len - i, n);
                if (!is_control(cp))
                    continue;
                flush(start, s + i);
                control(cp);
                start = s + i + n;
                continue;
            }
            flush(start, s + i);
            start = s + i + 1;
            switch (c) {
            case '"': out_.append("\\\"", 2); break;
            case '\\': out_.append("\\\\", 2); break;
            case '\b': out_.append("\\b", 2); break;
            case '\f': out_.append("\\f", 2); break;
            case '\n': out_.append("\\n", 2); break;
            case '\r': out_.append("\\r", 2); break;
            case '\t': out_.append("\\t", 2); break;
            default: out_.appendf("\\u%04x", c); break;
            }
        }
        flush(start, s + len);
        out_.push('"');
    }

    void control(uint32_t cp)
    {
        if (cp < 0x10000) {
            out_.appendf("\\u%04x", static_cast<unsigned>(cp));
        } else {
            const uint32_t v = cp - 0x10000;
            out_.appendf("\\u%04x\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)),
                         static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
        }
    }

    // Raw JSON as it is, but for the control characters inside its strings.
    void raw(const char *text)
    {
        const size_t len = strlen(text);
        const char *start = text;
        bool in_string = false;
        for (size_t i = 0, n; i < len; i += n) {
            const char c = text[i];
            n = 1;
            if (!in_string || c == '"' || c == '\\') {
                if (c == '"')
                    in_string = !in_string;
                else if (c == '\\' && i + 1 < len)
                    n = 2;
                continue;
            }
            const uint32_t cp = next_char(text + i, len - i, n);
            if (is_control(cp)) {
                flush(start, text + i);
                control(cp);
                start = text + i + n;
            }
        }
        flush(start, text + len);
    }

    Text &out_;
    bool formatted_;
    size_t depth_ = 0;
};

} // namespace

bool json_text(const cJSON *item, bool formatted, Text &out)
{
    const size_t before = out.size();
    if (item != nullptr && Printer(out, formatted).value(item))
        return true;
    out.shrink(before);
    return false;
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
    cJSON *tree = cJSON_ParseWithOpts(text, &end, false);
    if (tree != nullptr && hgw::json_tail_is_blank(end))
        return tree;
    cJSON_Delete(tree);
    return nullptr;
}

} // namespace hgwcli
