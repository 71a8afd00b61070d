// SPDX-License-Identifier: MIT
// A MAC address as text: one formatter per form the system writes, and one
// parser that reads any of them. Header-only and libc-only, so the library,
// the command and the simulator write each form the same way.
#pragma once

#include <cstddef>

namespace hgw {

inline constexpr size_t kMacBytes = 6;

// Room for the longest form and its NUL.
struct MacText {
    char text[18];
};

namespace mac_text_detail {

inline MacText format(const unsigned char *mac, const char *hex, char separator) noexcept
{
    MacText out;
    char *p = out.text;
    for (size_t i = 0; i < kMacBytes; i++) {
        if (i > 0 && separator != '\0')
            *p++ = separator;
        *p++ = hex[mac[i] >> 4];
        *p++ = hex[mac[i] & 0x0f];
    }
    *p = '\0';
    return out;
}

} // namespace mac_text_detail

// The value of one hex digit of either case, or -1.
[[nodiscard]] inline int hex_digit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "00:1a:2b:3c:4d:5e": how the command and the simulator show a MAC.
[[nodiscard]] inline MacText mac_colon_lower(const unsigned char *mac) noexcept
{
    return mac_text_detail::format(mac, "0123456789abcdef", ':');
}

// "001A2B3C4D5E": the vendor data document's form.
[[nodiscard]] inline MacText mac_bare_upper(const unsigned char *mac) noexcept
{
    return mac_text_detail::format(mac, "0123456789ABCDEF", '\0');
}

// "00-1A-2B-3C-4D-5E": the name the library gives a host that has none.
[[nodiscard]] inline MacText mac_dashed_upper(const unsigned char *mac) noexcept
{
    return mac_text_detail::format(mac, "0123456789ABCDEF", '-');
}

// Reads a MAC written with ':' or '-' between the six bytes, or as twelve
// bare hex digits, in either case (one separator throughout); the whole
// text must be the MAC. false for anything else, and mac is then untouched.
[[nodiscard]] inline bool parse_mac(const char *text, unsigned char *mac) noexcept
{
    if (text == nullptr)
        return false;
    unsigned char bytes[kMacBytes];
    char separator = '\0';
    const char *p = text;
    for (size_t i = 0; i < kMacBytes; i++) {
        if (i > 0) {
            if (i == 1 && (*p == ':' || *p == '-'))
                separator = *p;
            if (separator != '\0') {
                if (*p != separator)
                    return false;
                p++;
            }
        }
        const int hi = hex_digit(p[0]);
        const int lo = hi < 0 ? -1 : hex_digit(p[1]);
        if (lo < 0)
            return false;
        bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
        p += 2;
    }
    if (*p != '\0')
        return false;
    for (size_t i = 0; i < kMacBytes; i++)
        mac[i] = bytes[i];
    return true;
}

} // namespace hgw
