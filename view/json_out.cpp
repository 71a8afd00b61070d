// SPDX-License-Identifier: MIT
#include "json_out.h"

#include <cstdio>
#include <cstring>

#include "common/mac_text.h"
#include "common/run_files.h"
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

cJSON *device_json(const LanDevInfo &device, const DhcpClientEntry *lease)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "name", device.dev_name, field_len(device.dev_name));
    add_text(o, "name_source", hgw::named_by_mac(device.dev_name, device.mac) ? "mac" : "table");
    if (lease != nullptr)
        add_text(o, "host_name", lease->host_name, field_len(lease->host_name));
    else
        add_null(o, "host_name");
    add_text(o, "ip", ipv4_text(device.ip_addr).text);
    add_text(o, "mac", hgw::mac_colon_lower(device.mac).text);
    add_bool(o, "wired", device.conn_type == 1);
    add_text(o, "ifname", device.conn_ifname, field_len(device.conn_ifname));
    add_number(o, "port", device.port);
    if (device.lease_expires != 0)
        add_number(o, "lease_expires", device.lease_expires);
    else
        add_null(o, "lease_expires");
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

cJSON *lease_json(const DhcpClientEntry &lease)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "mac", hgw::mac_colon_lower(lease.mac).text);
    add_text(o, "ip", ipv4_text(lease.ip_addr).text);
    add_number(o, "expires", lease.expires);
    add_text(o, "host_name", lease.host_name, field_len(lease.host_name));
    return o;
}

bool json_text(const cJSON *item, bool formatted, Text &out)
{
    char *text = formatted ? cJSON_Print(item) : cJSON_PrintUnformatted(item);
    if (text == nullptr)
        return false;
    const size_t len = strlen(text);
    bool in_string = false;
    for (size_t i = 0, n; i < len; i += n) {
        const char c = text[i];
        n = 1;
        if (!in_string || c == '"' || c == '\\') {
            // Outside strings there is only ASCII; an escape is taken whole.
            if (c == '"')
                in_string = !in_string;
            else if (c == '\\' && i + 1 < len)
                n = 2;
            out.append(text + i, n);
            continue;
        }
        const uint32_t cp = next_char(text + i, len - i, n);
        if (!is_control(cp)) {
            out.append(text + i, n);
        } else if (cp < 0x10000) {
            out.appendf("\\u%04x", static_cast<unsigned>(cp));
        } else {
            const uint32_t v = cp - 0x10000;
            out.appendf("\\u%04x\\u%04x", static_cast<unsigned>(0xd800 + (v >> 10)),
                        static_cast<unsigned>(0xdc00 + (v & 0x3ff)));
        }
    }
    cJSON_free(text);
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
    cJSON *tree = cJSON_ParseWithOpts(text, &end, false);
    if (tree != nullptr && hgw::json_tail_is_blank(end))
        return tree;
    cJSON_Delete(tree);
    return nullptr;
}

} // namespace hgwcli
