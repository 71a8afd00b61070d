// SPDX-License-Identifier: MIT
// Step-by-step changes of the simulated LAN, for showing and testing what
// watches the LAN host table:
//
//   # comment
//   join  mac=02:00:00:00:00:07 ip=192.168.1.40 name=guest medium=wireless ifname=wl0
//   sleep 500
//   move  mac=02:00:00:00:00:07 ifname=wl1
//   leave mac=02:00:00:00:00:07
//
// join adds a host at the end of the table (keys as for a host line of the
// LAN config; a host of that MAC is replaced where it stands); leave takes
// every record of the MAC out; move changes the given fields of the MAC's
// records (any host key: ifname, ip, port, name, ...); sleep waits that many
// milliseconds. Each change is made in place under the writer's lock.
#pragma once

#include <string>
#include <vector>

#include "hgwlan.h"

namespace hgw::sim {

struct LanStep {
    enum Kind { kJoin, kLeave, kMove, kSleep } kind;
    unsigned char mac[6];
    LanNetInfoEntry host;                // kJoin: the whole host
    std::vector<std::string> changes;    // kMove: key=value words
    int ms = 0;                          // kSleep
    std::string text;                    // the line, for messages
};

// false with "line N: why" in error on the first bad line.
bool parse_lan_script(const std::string &text, std::vector<LanStep> &steps, std::string &error);
bool load_lan_script(const char *path, std::vector<LanStep> &steps, std::string &error);

// The hosts after one step (a sleep changes nothing).
void apply_lan_step(const LanStep &step, std::vector<LanNetInfoEntry> &hosts);

} // namespace hgw::sim
