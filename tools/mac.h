// MAC addresses as people type them and as the tool shows them.
#pragma once

#include <string>

namespace hgwcli {

// aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, in either case (one
// separator throughout). false for anything else; mac is then untouched.
bool parse_mac(const std::string &text, unsigned char mac[6]);

// aa:bb:cc:dd:ee:ff
std::string format_mac(const unsigned char mac[6]);

} // namespace hgwcli
