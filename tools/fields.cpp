/*
 * Turns an address already in network byte order into dotted text for output.
 */
#include "fields.h"

#include <arpa/inet.h>

namespace hgwcli {

std::string ipv4_text(uint32_t network_order)
{
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &network_order, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace hgwcli
