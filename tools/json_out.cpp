#include "json_out.h"

#include <string>

#include "cli.h"
#include "fields.h"
#include "mac.h"

namespace hgwcli {
namespace {

void add_text(cJSON *object, const char *key, const std::string &text)
{
    cJSON_AddItemToObject(object, key, cJSON_CreateString(text.c_str()));
}

// Unsigned 32-bit fields stay exact in a double.
void add_number(cJSON *object, const char *key, uint32_t value)
{
    cJSON_AddItemToObject(object, key, cJSON_CreateNumber(static_cast<double>(value)));
}

} // namespace

cJSON *device_json(const LanDevInfo &device)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "name", field_text(device.dev_name));
    add_text(o, "ip", ipv4_text(device.ip_addr));
    add_text(o, "mac", format_mac(device.mac));
    cJSON_AddItemToObject(o, "wired", cJSON_CreateBool(device.conn_type == 1));
    add_text(o, "ifname", field_text(device.conn_ifname));
    add_number(o, "port", device.port);
    add_number(o, "lease_expires", device.lease_expires);
    add_number(o, "conn_time", device.conn_time);
    add_number(o, "tx_rate", device.cur_tx_rate);
    add_number(o, "rx_rate", device.cur_rx_rate);
    return o;
}

cJSON *l2_json(const L2Entry &entry)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "port", entry.port);
    add_text(o, "mac", format_mac(entry.mac));
    add_text(o, "ifname", field_text(entry.ifname));
    return o;
}

cJSON *lease_json(const DhcpClientEntry &lease)
{
    cJSON *o = cJSON_CreateObject();
    add_text(o, "mac", format_mac(lease.mac));
    add_text(o, "ip", ipv4_text(lease.ip_addr));
    add_number(o, "expires", lease.expires);
    add_text(o, "host_name", field_text(lease.host_name));
    return o;
}

Json list_document(const char *key, cJSON *items)
{
    Json document(cJSON_CreateObject());
    cJSON_AddItemToObject(document.get(), key, items);
    return document;
}

int print_document(const cJSON *document)
{
    char *text = cJSON_Print(document);
    if (text == nullptr)
        return fail(kNoData, "out of memory for the JSON document");
    fputs(text, out());
    fputc('\n', out());
    cJSON_free(text);
    return kOk;
}

} // namespace hgwcli
