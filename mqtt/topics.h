// SPDX-License-Identifier: MIT
// Every topic hgwlan-mqtt publishes on. They are built only from the
// prefixes the operator gave, the router id ([a-z0-9_-]) and MACs as hex
// digits: never from a name the LAN or an agent sent, so nothing a host
// calls itself can add a level, a wildcard or a control character.
#pragma once

#include <cstdint>

#include "buffer.h"

namespace hgwmqtt {

using hgwcli::Text;

class Topics {
public:
    // prefix empty: hgwlan/<router_id>.
    Topics(const char *prefix, const char *discovery_prefix, const char *router_id);

    const char *prefix() const { return prefix_.c_str(); }
    const char *router_id() const { return router_id_.c_str(); }

    // <prefix>/status
    void status(Text &out) const;
    // <prefix>/events
    void events(Text &out) const;
    // <prefix>/hosts/<mac>
    void host(const uint8_t mac[6], Text &out) const;
    // <prefix>/hosts/<mac>/presence
    void presence(const uint8_t mac[6], Text &out) const;
    // hgwlan_<router id>_<mac>: Home Assistant's object and unique id.
    void object_id(const uint8_t mac[6], Text &out) const;
    // <discovery>/device_tracker/<object id>/config
    void discovery(const uint8_t mac[6], Text &out) const;

private:
    Text prefix_;
    Text discovery_;
    Text router_id_;
};

} // namespace hgwmqtt
