// SPDX-License-Identifier: MIT
// MAC addresses as people type them and as the command shows them.
#pragma once

#include <cstddef>

namespace hgwcli {

// aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, in either case (one
// separator throughout). false for anything else; mac is then untouched.
bool parse_mac(const char *text, unsigned char mac[6]);

struct MacText {
    char text[18];
};
// aa:bb:cc:dd:ee:ff
MacText mac_text(const unsigned char mac[6]);

} // namespace hgwcli
