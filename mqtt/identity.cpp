// SPDX-License-Identifier: MIT
#include "identity.h"

#include <cstring>

#include "netlink.h"

namespace hgwmqtt {

void reduce_host_name(const char *host_name, Text &out)
{
    out.clear();
    for (const char *p = host_name; *p != '\0' && out.size() < 64; p++) {
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            out.push(c);
    }
}

MacId mac_id(const uint8_t mac[6])
{
    static const char hex[] = "0123456789abcdef";
    MacId id;
    for (int i = 0; i < 6; i++) {
        id.text[2 * i] = hex[mac[i] >> 4];
        id.text[2 * i + 1] = hex[mac[i] & 0x0f];
    }
    id.text[12] = '\0';
    return id;
}

bool bridge_mac(const char *ifname, uint8_t mac[6])
{
    hgwcli::Array<hgwcli::nl::LinkEntry> links;
    hgwcli::nl::dump_links(links);
    // Whatever part of the dump arrived whole is good for a name lookup.
    for (const hgwcli::nl::LinkEntry &link : links) {
        if (strcmp(link.name, ifname) == 0 && link.has_mac) {
            memcpy(mac, link.mac, 6);
            return true;
        }
    }
    return false;
}

bool default_router_id(const char *host_name, Text &id, Text &why)
{
    reduce_host_name(host_name, id);
    if (!id.empty())
        return true;
    uint8_t mac[6];
    if (bridge_mac("br-lan", mac)) {
        id = Text(mac_id(mac).text);
        return true;
    }
    why = Text("the host name has none of [a-z0-9_-] and br-lan has no MAC to name the "
               "router by: give --router-id");
    return false;
}

void default_client_id(const char *router_id, Text &out)
{
    out.clear();
    out.appendf("hgwlan-%s", router_id);
}

} // namespace hgwmqtt
