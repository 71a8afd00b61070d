// SPDX-License-Identifier: MIT
// The vendor data document of the benchmarks' wired clients, as the builder
// writes it: members in the order of common/run_files.h.
#include <cstdio>
#include <string>

#include <arpa/inet.h>

#include "common/mac_text.h"
#include "common/run_files.h"
#include "sim_lan.h"

namespace hgw::bench {
namespace {

// Builds the JSON by plain string concatenation from the records make_hosts returns.
// vendor_document writes the device's own members, then walks kDocMembers for each host and asks
// member_value for the value, so keys and their order come from that one table. Nothing is
// escaped, so texts must hold no quotes, backslashes or control characters, which is true of the
// names make_hosts generates.
std::string quoted(const char *text)
{
    return std::string("\"") + text + "\"";
}

// The member's value of host h, in JSON.
std::string member_value(DocField field, const LanNetInfoEntry &h)
{
    char name[64];
    char ip[INET_ADDRSTRLEN];
    switch (field) {
    case DocField::kDevName:
        if (table_has_no_name(h.host_name))
            name_by_mac(h.mac, name);
        else
            snprintf(name, sizeof name, "%s", h.host_name);
        return quoted(name);
    case DocField::kIpAddress:
        inet_ntop(AF_INET, &h.ip_addr, ip, sizeof ip);
        return quoted(ip);
    case DocField::kMacAddress: return quoted(mac_bare_upper(h.mac).text);
    // Constant because vendor_document asks make_hosts for wired hosts only.
    case DocField::kConnType: return "1";
    case DocField::kConnIfname: return quoted(h.ifname);
    case DocField::kConnTime: return std::to_string(h.conn_time);
    case DocField::kCurRxRate: return std::to_string(h.rx_rate);
    case DocField::kCurTxRate: return std::to_string(h.tx_rate);
    // Leaves the switch for the shared "0" below, which a field without a case would also get.
    case DocField::kIsBackhaulBss: break;
    }
    return "0";
}

} // namespace

std::string vendor_document(int devices)
{
    const std::vector<LanNetInfoEntry> hosts = make_hosts(devices, true);
    std::string doc = "{";
    doc += quoted(kDocDeviceName) + ":\"bench-ap\",";
    doc += quoted(kDocIpAddr) + ":\"10.0.0.1\",";
    doc += quoted(kDocDevices) + ":[";
    for (int i = 0; i < devices; i++) {
        const LanNetInfoEntry &h = hosts[static_cast<size_t>(i)];
        doc += i == 0 ? "{" : ",{";
        for (const DocMember &m : kDocMembers) {
            // The address tells the first member from the rest, so the loop must bind by
            // reference; a copy would never compare equal.
            if (&m != kDocMembers)
                doc += ',';
            doc += quoted(m.key) + ":" + member_value(m.field, h);
        }
        doc += '}';
    }
    doc += "]}";
    return doc;
}

} // namespace hgw::bench
