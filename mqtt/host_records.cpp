// SPDX-License-Identifier: MIT
#include "host_records.h"

#include <cstring>

#include "discovery.h"
#include "envelope.h"
#include "json_out.h"

namespace hgwmqtt {

cJSON *with_envelope(cJSON *fields, const char *at)
{
    if (fields == nullptr)
        return nullptr;
    cJSON *record = cJSON_CreateObject();
    cJSON_AddItemToObject(record, "schema", cJSON_CreateNumber(hgwcli::kSchemaVersion));
    hgwcli::add_text(record, "at", at);
    while (fields->child != nullptr) {
        cJSON *item = cJSON_DetachItemViaPointer(fields, fields->child);
        cJSON_AddItemToObject(record, item->string, item);
    }
    cJSON_Delete(fields);
    return record;
}

cJSON *host_record(const hgwcli::HostContext &c, const hgwcli::LanHost &h,
                   const hgwcli::Presence *presence, const char *at)
{
    cJSON *record = with_envelope(hgwcli::host_json(c, h), at);
    if (record == nullptr || presence == nullptr ||
        (presence->active == h.active && presence->reason == h.reason))
        return record;
    cJSON_ReplaceItemInObjectCaseSensitive(
        record, "active",
        presence->active == hgwcli::Active::kUnknown ? cJSON_CreateNull()
                                                     : cJSON_CreateBool(presence->active == hgwcli::Active::kYes));
    cJSON_ReplaceItemInObjectCaseSensitive(record, "active_reason",
                                           cJSON_CreateString(hgwcli::reason_name(presence->reason)));
    return record;
}

bool steady_text(const cJSON *record, Text &out)
{
    const hgwcli::Json steady(cJSON_Duplicate(record, true));
    if (steady.get() == nullptr)
        return false;
    for (const char *key : {"at", "last_seen", "last_seen_at"})
        cJSON_DeleteItemFromObjectCaseSensitive(steady.get(), key);
    return hgwcli::json_text(steady.get(), false, out);
}

cJSON *record_config(const Topics &topics, const uint8_t mac[6], const cJSON *record)
{
    const char *name = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(record, "name"));
    if (name == nullptr)
        name = "";
    return discovery_config(topics, mac, name, strlen(name));
}

} // namespace hgwmqtt
