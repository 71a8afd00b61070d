// SPDX-License-Identifier: MIT
#include "mac.h"

#include <cstdio>
#include <cstring>

namespace hgwcli {
namespace {

// The -1 for a character that is no hex digit lies outside 0 to 15, so the caller can test the
// sign alone.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool parse_mac(const char *text, unsigned char mac[6])
{
    // Digits of byte i start at i * stride; separators, if any, sit between.
    const size_t len = strlen(text);
    // The length is checked first, which makes text[2] and all later indexes lie inside the
    // string: the last digit read is at 11 or 16.
    size_t stride;
    char sep = 0;
    if (len == 12) {
        stride = 2;
    } else if (len == 17 && (text[2] == ':' || text[2] == '-')) {
        stride = 3;
        sep = text[2];
    } else {
        return false;
    }
    unsigned char bytes[6];
    for (size_t i = 0; i < 6; i++) {
        const size_t at = i * stride;
        const int hi = hex_digit(text[at]), lo = hex_digit(text[at + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // The last byte has no separator after it, hence i < 5. Since sep is fixed by the first
        // one, aa-bb:cc-dd-ee-ff is refused.
        if (sep != 0 && i < 5 && text[at + 2] != sep)
            return false;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // Copied only once all six bytes are valid, so a failed parse leaves the caller's mac as it
    // was.
    memcpy(mac, bytes, sizeof bytes);
    return true;
}

MacText mac_text(const unsigned char mac[6])
{
    MacText t;
    snprintf(t.text, sizeof t.text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
             mac[3], mac[4], mac[5]);
    return t;
}

} // namespace hgwcli
