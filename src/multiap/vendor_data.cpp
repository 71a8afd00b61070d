// SPDX-License-Identifier: MIT
#include "multiap/vendor_data.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "common/mac_text.h"
#include "common/run_files.h"
#include "common/text.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "hgwlan.h"
#include "lan/views.h"

namespace hgw {
namespace {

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

// A client's texts, each ending inside its buffer.
struct ClientTexts {
    char name[sizeof LanDevInfo{}.dev_name];
    char ip[INET_ADDRSTRLEN];
    MacText mac;
    char ifname[sizeof LanDevInfo{}.conn_ifname];
};

// One member's value: text for a string member, number for a number one.
struct MemberValue {
    const char *text = nullptr;
    uint32_t number = 0;
};

[[nodiscard]] MemberValue member_value(DocField field, const LanDevInfo &dev,
                                       const ClientTexts &texts) noexcept
{
    switch (field) {
    case DocField::kDevName: return {texts.name, 0};
    case DocField::kIpAddress: return {texts.ip, 0};
    case DocField::kMacAddress: return {texts.mac.text, 0};
    case DocField::kConnType: return {nullptr, dev.conn_type};
    case DocField::kConnIfname: return {texts.ifname, 0};
    case DocField::kConnTime: return {nullptr, dev.conn_time};
    case DocField::kCurRxRate: return {nullptr, dev.cur_rx_rate};
    case DocField::kCurTxRate: return {nullptr, dev.cur_tx_rate};
    case DocField::kIsBackhaulBss: return {nullptr, 0};
    }
    return {};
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

    ClientTexts texts;
    // inet_ntop, not inet_ntoa: no static buffer shared between the threads
    // of one agent.
    in_addr addr;
    memcpy(&addr.s_addr, &dev.ip_addr, sizeof addr.s_addr);
    if (inet_ntop(AF_INET, &addr, texts.ip, sizeof texts.ip) == nullptr)
        return false;
    texts.mac = mac_bare_upper(dev.mac);
    // Never read a text past its field, terminated or not.
    copy_text(texts.name, dev.dev_name);
    copy_text(texts.ifname, dev.conn_ifname);

    for (const DocMember &member : kDocMembers) {
        const MemberValue value = member_value(member.field, dev, texts);
        if (!(member.number ? add_number(client, member.key, value.number)
                            : add_string(client, member.key, value.text)))
            return false;
    }
    return true;
}

// The document's tree, or null when a node could not be allocated.
[[nodiscard]] JsonPtr build_document(const char *ip_str, const char *device_name_str, const LanDevInfo *clients,
                       int count) noexcept
{
    JsonPtr root(cJSON_CreateObject());
    if (!root || !add_string(root.get(), kDocDeviceName, device_name_str) ||
        !add_string(root.get(), kDocIpAddr, ip_str))
        return nullptr;
    cJSON *devices = cJSON_CreateArray();
    if (!add_member(root.get(), kDocDevices, devices))
        return nullptr;
    for (int i = 0; i < count; i++) {
        if (!add_client(devices, clients[i]))
            return nullptr;
    }
    return root;
}

} // namespace

VendorData vendor_data(const char *ip, const char *name, FailureHook on_lock_failure) noexcept
{
    VendorData data;
    // 33 KiB of working records: on the heap, since agents call this from
    // worker threads with small stacks.
    const FreePtr<LanDevInfo> clients(
        static_cast<LanDevInfo *>(malloc(kMaxVendorClients * sizeof(LanDevInfo))));
    if (!clients)
        return data;
    const ViewResult wired =
        wired_clients(std::span<LanDevInfo>(clients.get(), kMaxVendorClients), on_lock_failure);
    data.lines = wired.lines;
    if (!wired.ok) {
        data.no_table = true;
        return data;
    }
    if (wired.count <= 0)
        return data;
    const JsonPtr tree = build_document(ip, name, clients.get(), wired.count);
    if (tree)
        data.text.reset(cJSON_PrintUnformatted(tree.get()));
    return data;
}

} // namespace hgw
