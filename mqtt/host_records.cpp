// SPDX-License-Identifier: MIT
#include "host_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/clock.h"
#include "envelope.h"
#include "lan_lists.h"

namespace hgwmqtt {
namespace {

// The MACs taken so far: open addressing, at most half full.
class MacSet {
public:
    explicit MacSet(size_t expected)
    {
        size_t n = 16;
        while (n < 2 * expected)
            n *= 2;
        slots_.assign_zero(n);
    }
    // false when mac was there already.
    bool insert(const unsigned char *mac)
    {
        uint64_t key = 1;   // 0 marks a free slot
        for (int i = 0; i < 6; i++)
            key = (key << 8) | mac[i];
        const size_t mask = slots_.size() - 1;
        size_t b = static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 40) & mask;
        for (; slots_[b] != 0; b = (b + 1) & mask)
            if (slots_[b] == key)
                return false;
        slots_[b] = key;
        return true;
    }

private:
    Array<uint64_t> slots_;
};

// {"schema", "at", ...the device's members}
cJSON *host_record(const LanDevInfo &device, const DhcpClientEntry *lease,
                   const hgwcli::LeaseClock &clock, int64_t at_ms)
{
    cJSON *record = cJSON_CreateObject();
    cJSON_AddItemToObject(record, "schema", cJSON_CreateNumber(hgwcli::kSchemaVersion));
    hgwcli::add_text(record, "at", hgwcli::time_text(at_ms).text);
    cJSON *fields = hgwcli::device_json(device, lease, clock);
    while (fields->child != nullptr) {
        cJSON *item = cJSON_DetachItemViaPointer(fields, fields->child);
        cJSON_AddItemToObject(record, item->string, item);
    }
    cJSON_Delete(fields);
    return record;
}

void set_json(RetainedSet &retained, const char *topic, const cJSON *item)
{
    Text payload;
    if (!hgwcli::json_text(item, false, payload)) {
        // cJSON prints fail only for memory, and nothing useful can follow.
        fputs("hgwlan-mqtt: out of memory\n", stderr);
        exit(1);
    }
    retained.set(topic, payload.c_str(), payload.size());
}

} // namespace

size_t host_messages(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                     const hgwcli::LeaseClock &clock, int64_t at_ms, const Topics &topics,
                     bool discovery, RetainedSet &retained)
{
    static const unsigned char kZero[6] = {};
    size_t hosts = 0;
    Text topic;
    MacSet taken(devices.size());
    for (size_t i = 0; i < devices.size(); i++) {
        const LanDevInfo &device = devices[i];
        if (memcmp(device.mac, kZero, 6) == 0 || !taken.insert(device.mac))
            continue;
        const long slot = leases.empty() ? -1 : hgwcli::lease_slot(leases, device.mac);
        const DhcpClientEntry *lease = slot >= 0 ? &leases[static_cast<size_t>(slot)] : nullptr;
        hgwcli::Json record(host_record(device, lease, clock, at_ms));
        topics.host(device.mac, topic);
        set_json(retained, topic.c_str(), record.get());
        if (discovery) {
            const char *name = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(record.get(), "name"));
            if (name == nullptr)
                name = "";
            hgwcli::Json config(discovery_config(topics, device.mac, name, strlen(name)));
            topics.discovery(device.mac, topic);
            set_json(retained, topic.c_str(), config.get());
        }
        hosts++;
    }
    return hosts;
}

} // namespace hgwmqtt
