// SPDX-License-Identifier: MIT
#include "json_out.h"

#include <cstdio>
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "format.h"
#include "mac.h"

namespace hgwcli {

// The bytes go through append_utf8 first, because a name from the router or a client can hold
// bytes that a JSON string may not. cJSON_CreateString copies the text, so the local buffer can
// end with this call; the object then owns the new item.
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

// cJSON keeps numbers as doubles, which hold every uint32_t exactly, up to 4294967295.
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

bool named_by_mac(const LanDevInfo &device)
{
    // The library writes the MAC as 00-1A-2B-3C-4D-5E when the table has no
    // name; a table name of that very text would look the same, and means
    // the same.
    char mac[18];
    snprintf(mac, sizeof mac, "%02X-%02X-%02X-%02X-%02X-%02X", device.mac[0], device.mac[1],
             device.mac[2], device.mac[3], device.mac[4], device.mac[5]);
    // The comparison is bounded by the field's size, so a name that fills dev_name without a NUL
    // is not read past its end. The hex digits are upper case on purpose: the same MAC in lower
    // case counts as a name from the table.
    return strncmp(device.dev_name, mac, sizeof device.dev_name) == 0;
}

// The caller owns the returned object until it hands it to an array or document. Values that may
// be missing keep their key and become null: host_name without a lease, lease_expires when the
// record holds 0. A script can therefore rely on the same keys in each record.
cJSON *device_json(const LanDevInfo &device, const DhcpClientEntry *lease)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "name", device.dev_name, field_len(device.dev_name));
    add_text(o, "name_source", named_by_mac(device) ? "mac" : "table");
    if (lease != nullptr)
        add_text(o, "host_name", lease->host_name, field_len(lease->host_name));
    else
        add_null(o, "host_name");
    add_text(o, "ip", ipv4_text(device.ip_addr).text);
    add_text(o, "mac", mac_text(device.mac).text);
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
    add_text(o, "mac", mac_text(entry.mac).text);
    add_text(o, "ifname", entry.ifname, field_len(entry.ifname));
    return o;
}

cJSON *lease_json(const DhcpClientEntry &lease)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "mac", mac_text(lease.mac).text);
    add_text(o, "ip", ipv4_text(lease.ip_addr).text);
    add_number(o, "expires", lease.expires);
    add_text(o, "host_name", lease.host_name, field_len(lease.host_name));
    return o;
}

// The document takes items over, so deleting the document frees them too and the caller must not
// delete them itself.
cJSON *list_document(const char *key, cJSON *items)
{
    cJSON *document = cJSON_CreateObject();
    cJSON_AddItemToObject(document, key, items);
    return document;
}

int print_document(const cJSON *document)
{
    char *text = document != nullptr ? cJSON_Print(document) : nullptr;
    if (text == nullptr)
        return fail(kNoData, "out of memory for the JSON document");
    fputs(text, out());
    fputc('\n', out());
    // cJSON_Print allocated the text with cJSON's own allocator, so cJSON_free has to release it.
    cJSON_free(text);
    return kOk;
}

} // namespace hgwcli
