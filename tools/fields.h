// Fields of the library's records as text, shared by the table and the JSON
// output.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace hgwcli {

// The text of a fixed field, never read past its end.
template <size_t N>
std::string field_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Dotted form of an address stored in network byte order.
std::string ipv4_text(uint32_t network_order);

} // namespace hgwcli
