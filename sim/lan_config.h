// SPDX-License-Identifier: MIT
// The simulated LAN: hosts for the host table and leases for the DHCP
// server, read from one small text file.
//
//   # comment
//   host  mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas medium=wired port=1 ifname=eth0
//   lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
//   client mac=02:00:00:00:00:09 ip=192.168.1.50 ifname=eth3
//
// One record a line, then key=value words; a value may be "quoted" to hold
// blanks or '#', which elsewhere starts a comment; name= gives an empty text. Host keys: mac ip name medium
// (wired, wireless or a number) port ifname conn_time tx rx aux_byte
// aux_state aux_byte2 aux_byte3 aux_value1..aux_value6 aux_text1..aux_text4.
// Lease keys: mac ip expires name. Unset fields are zero. A client line takes
// the host keys: a host on the LAN with a static address that neither the
// table nor the leases know, so that only the kernel sees it (the simulated
// LAN, sim/lan_net.h, gives it a namespace like every host).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hgwlan.h"
#include "lan/lease_record.h"

namespace hgw::sim {

struct LanConfig {
    std::vector<LanNetInfoEntry> hosts;
    std::vector<DhcpLeaseRecord> leases;
    std::vector<LanNetInfoEntry> clients;
};

// false with "line N: why" in error on the first bad line.
bool parse_lan_config(const std::string &text, LanConfig &out, std::string &error);
bool load_lan_config(const char *path, LanConfig &out, std::string &error);

// Calls each_line with every line that has words, as the config has them:
// up to a '#', "quoted" blanks kept. each_line returns "" or why the line is
// bad. false with "line N: why" in error on the first bad line, an
// unterminated quote included.
using ConfigLine = std::function<std::string(const std::string &line,
                                             const std::vector<std::string> &words)>;
bool parse_config_lines(const std::string &text, std::string &error, const ConfigLine &each_line);
// The whole of a config or script file; false with "cannot read PATH".
bool read_config_file(const char *path, std::string &text, std::string &error);
// Sets the field of one host key=value word; false for a bad word.
bool set_host_key(LanNetInfoEntry &host, const std::string &word);

// aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, either case
// (common/mac_text.h).
bool parse_mac(const std::string &text, unsigned char mac[6]);

} // namespace hgw::sim
