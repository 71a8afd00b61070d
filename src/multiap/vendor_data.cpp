// SPDX-License-Identifier: MIT
// The agent's side of the vendor data: its wired clients as one compact JSON
// document for the topology response.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/diagnostics.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "hgwlan.h"
#include "lan/device_views.h"
#include "lan/host_table.h"
#include "multiap/json_tree.h"

namespace hgw {
namespace {

constexpr int kMaxClients = 64;

// Takes ownership of item; false (item released) when it could not be
// allocated. Keys are string literals, so the object keeps no copy of them.
[[nodiscard]] bool add_member(cJSON *object, const char *key, cJSON *item) noexcept
{
    if (item == nullptr)
        return false;
    if (!cJSON_AddItemToObjectCS(object, key, item)) {
        cJSON_Delete(item);
        return false;
    }
    return true;
}

// Host names and agent names are bytes from other processes and peers, and
// a strict JSON reader refuses a whole document over one stray byte: each
// invalid UTF-8 sequence becomes U+FFFD first. Valid text, the usual case,
// goes in as it is, without a copy.
[[nodiscard]] bool add_string(cJSON *object, const char *key, const char *text) noexcept
{
    const size_t len = strlen(text);
    if (is_valid_utf8(text, len))
        return add_member(object, key, cJSON_CreateString(text));
    if (len > (SIZE_MAX - 1) / 3)
        return false;
    // On the heap: the callers' texts have no bound, and threads' stacks are small.
    const FreePtr<char> repaired(static_cast<char *>(malloc(utf8_repair_room(len))));
    if (!repaired)
        return false;
    repair_utf8(text, len, repaired.get());
    return add_member(object, key, cJSON_CreateString(repaired.get()));
}

// The record's fields are unsigned: 4294967295 must print as such, not as -1.
// cJSON would print a number node with sprintf("%1.15g") and read it back
// with sscanf to check it, which made up most of the document's cost; the
// decimal digits of a 32-bit value are that same text, so they go in raw.
[[nodiscard]] bool add_number(cJSON *object, const char *key, uint32_t value) noexcept
{
    char digits[11];
    char *p = digits + sizeof digits - 1;
    *p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return add_member(object, key, cJSON_CreateRaw(p));
}

[[nodiscard]] bool add_client(cJSON *devices, const LanDevInfo &dev) noexcept
{
    cJSON *client = cJSON_CreateObject();
    if (client == nullptr)
        return false;
    if (!cJSON_AddItemToArray(devices, client)) {
        cJSON_Delete(client);
        return false;
    }

    // inet_ntop, not inet_ntoa: no static buffer shared between the threads
    // of one agent.
    char ip[INET_ADDRSTRLEN] = {};
    in_addr addr;
    memcpy(&addr.s_addr, &dev.ip_addr, sizeof addr.s_addr);
    if (inet_ntop(AF_INET, &addr, ip, sizeof ip) == nullptr)
        return false;

    char mac[18] = {};
    snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", dev.mac[0], dev.mac[1], dev.mac[2],
             dev.mac[3], dev.mac[4], dev.mac[5]);

    // Never read a text past its field, terminated or not.
    char name[sizeof dev.dev_name];
    char ifname[sizeof dev.conn_ifname];
    copy_text(name, dev.dev_name);
    copy_text(ifname, dev.conn_ifname);

    return add_string(client, "DevName", name) && add_string(client, "IPAddress", ip) &&
           add_string(client, "MacAddress", mac) && add_number(client, "ConnType", dev.conn_type) &&
           add_string(client, "ConnIfname", ifname) &&
           add_number(client, "ConnTime", dev.conn_time) &&
           add_number(client, "CurRxRate", dev.cur_rx_rate) &&
           add_number(client, "CurTxRate", dev.cur_tx_rate) &&
           add_number(client, "IsBackhaulBSS", 0);
}

// The document's tree, or null when a node could not be allocated.
[[nodiscard]] JsonPtr build_document(const char *ip_str, const char *device_name_str, const LanDevInfo *clients,
                       int count) noexcept
{
    JsonPtr root(cJSON_CreateObject());
    if (!root || !add_string(root.get(), "DeviceName", device_name_str) ||
        !add_string(root.get(), "IpAddr", ip_str))
        return nullptr;
    cJSON *devices = cJSON_CreateArray();
    if (!add_member(root.get(), "Devices", devices))
        return nullptr;
    for (int i = 0; i < count; i++) {
        if (!add_client(devices, clients[i]))
            return nullptr;
    }
    return root;
}

} // namespace
} // namespace hgw

extern "C" char *map_fill_topo_response_vendor_data(const char *ip_str, const char *device_name_str)
{
    if (ip_str == nullptr || device_name_str == nullptr)
        return nullptr;
    // 33 KiB of working records: on the heap, since agents call this from
    // worker threads with small stacks.
    hgw::FreePtr<LanDevInfo> clients(
        static_cast<LanDevInfo *>(malloc(hgw::kMaxClients * sizeof(LanDevInfo))));
    if (!clients)
        return nullptr;

    const hgw::ViewResult wired = hgw::wired_clients(
        std::span<LanDevInfo>(clients.get(), hgw::kMaxClients), hgw::say_table_lock_failed);
    if (!wired.ok) {
        hgw::say_all(wired.lines | hgw::kWiredListFailed | hgw::line_bit(hgw::Line::kVendorNoClients));
        return nullptr;
    }
    hgw::say_all(wired.lines);
    const int count = wired.count;
    if (count <= 0)
        return nullptr;

    const hgw::JsonPtr tree = hgw::build_document(ip_str, device_name_str, clients.get(), count);
    if (!tree)
        return nullptr;
    return cJSON_PrintUnformatted(tree.get());
}
