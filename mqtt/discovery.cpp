// SPDX-License-Identifier: MIT
#include "discovery.h"

#include "common/mac_text.h"
#include "json_out.h"

namespace hgwmqtt {

cJSON *discovery_config(const Topics &topics, const uint8_t mac[6], const char *name,
                        size_t name_len)
{
    Text id, state, record, status;
    topics.object_id(mac, id);
    topics.presence(mac, state);
    topics.host(mac, record);
    topics.status(status);

    cJSON *config = cJSON_CreateObject();
    hgwcli::add_text(config, "name", name, name_len);
    hgwcli::add_text(config, "unique_id", id.c_str());
    hgwcli::add_text(config, "object_id", id.c_str());
    hgwcli::add_text(config, "state_topic", state.c_str());
    hgwcli::add_text(config, "payload_home", "home");
    hgwcli::add_text(config, "payload_not_home", "not_home");
    hgwcli::add_text(config, "source_type", "router");
    hgwcli::add_text(config, "json_attributes_topic", record.c_str());
    hgwcli::add_text(config, "availability_topic", status.c_str());
    hgwcli::add_text(config, "payload_available", "online");
    hgwcli::add_text(config, "payload_not_available", "offline");

    cJSON *device = cJSON_CreateObject();
    cJSON *connections = cJSON_CreateArray();
    cJSON *pair = cJSON_CreateArray();
    cJSON_AddItemToArray(pair, cJSON_CreateString("mac"));
    cJSON_AddItemToArray(pair, cJSON_CreateString(hgw::mac_colon_lower(mac).text));
    cJSON_AddItemToArray(connections, pair);
    cJSON_AddItemToObject(device, "connections", connections);
    hgwcli::add_text(device, "name", name, name_len);
    cJSON_AddItemToObject(config, "device", device);
    return config;
}

} // namespace hgwmqtt
