// SPDX-License-Identifier: MIT
#include "topics.h"

#include "identity.h"

namespace hgwmqtt {

Topics::Topics(const char *prefix, const char *discovery_prefix, const char *router_id)
    : discovery_(discovery_prefix), router_id_(router_id)
{
    if (prefix[0] != '\0')
        prefix_.append(prefix);
    else
        prefix_.appendf("hgwlan/%s", router_id);
}

void Topics::status(Text &out) const
{
    out.clear();
    out.appendf("%s/status", prefix_.c_str());
}

void Topics::events(Text &out) const
{
    out.clear();
    out.appendf("%s/events", prefix_.c_str());
}

void Topics::host(const uint8_t mac[6], Text &out) const
{
    out.clear();
    out.appendf("%s/hosts/%s", prefix_.c_str(), mac_id(mac).text);
}

void Topics::presence(const uint8_t mac[6], Text &out) const
{
    host(mac, out);
    out.append("/presence");
}

void Topics::object_id(const uint8_t mac[6], Text &out) const
{
    out.clear();
    out.appendf("hgwlan_%s_%s", router_id_.c_str(), mac_id(mac).text);
}

void Topics::discovery(const uint8_t mac[6], Text &out) const
{
    Text id;
    object_id(mac, id);
    out.clear();
    out.appendf("%s/device_tracker/%s/config", discovery_.c_str(), id.c_str());
}

} // namespace hgwmqtt
