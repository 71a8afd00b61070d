// SPDX-License-Identifier: MIT
// The merged host view (view/lan_hosts, view/kernel_lan) fed hand-made
// kernel tables: the presence rule row by row, which entries can be a
// host of the LAN, the order of the hosts, their addresses, the bridge
// entry that names the port, and the LAN's interfaces. The tables are as
// netlink.h decodes them, so no kernel is needed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include "kernel_lan.h"
#include "lan_hosts.h"

namespace {

namespace nl = hgwcli::nl;
using hgwcli::Active;
using hgwcli::ActiveReason;
using hgwcli::Array;
using hgwcli::KernelTables;
using hgwcli::LanHost;
using hgwcli::LanView;

// ------------------------------------------------------------ the LAN

// The links: a bridge with three ports, a standalone LAN interface, a WAN.
enum : int32_t { kLo = 1, kBrLan = 2, kEth0 = 3, kEth1 = 4, kWl0 = 5, kWan = 6, kLan2 = 7 };

// MACs by number: 02:00:00:00:HH:LL for a host; a few that are no host's.
enum : uint32_t { kNoMac = 0, kMcastMac = 0x10000, kBcastMac = 0x20000, kZeroMac = 0x30000 };

// Turns a test's number into six bytes. Anything but the three special values keeps only its low
// 16 bits, so 0x0101 gives 02:00:00:00:01:01, and a new host number must stay within 0xffff or it
// would collide with a smaller one. kNoMac has no branch here and would give 02:00:00:00:00:00, so
// neighbour() tests for it before it calls.
void mac_of(uint32_t n, uint8_t out[6])
{
    static const uint8_t mcast[6] = {0x01, 0x00, 0x5e, 0x00, 0x00, 0xfb};
    if (n == kMcastMac) {
        memcpy(out, mcast, 6);
    } else if (n == kBcastMac) {
        memset(out, 0xff, 6);
    } else if (n == kZeroMac) {
        memset(out, 0, 6);
    } else {
        const uint8_t m[6] = {0x02, 0, 0, 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
        memcpy(out, m, 6);
    }
}

// The result is in network byte order, as inet_pton stores it, so it can be compared with
// LanHost::ip as it stands. A mistyped address fails the test but does not stop it; the value is
// then 0.
uint32_t ip4(const char *text)
{
    in_addr a{};
    EXPECT_EQ(inet_pton(AF_INET, text, &a), 1) << text;
    return a.s_addr;
}

// inet_ntop writes the shortest form, so an expected IPv6 string must be written that way too:
// fd00:1::0:0 comes back as "fd00:1::". If the conversion fails the text stays empty.
std::string ip_text(uint8_t family, const uint8_t *address)
{
    char t[INET6_ADDRSTRLEN] = "";
    inet_ntop(family, address, t, sizeof t);
    return t;
}

// Builds one row of the link table. A master of 0 means the interface is in no bridge. Only a
// bridge gets a kind and an ageing time: 30000 centiseconds, which is the 300 s that
// BridgeAgeingTime expects for br-lan.
nl::LinkEntry link(int32_t ifindex, const char *name, uint32_t master = 0, bool bridge = false)
{
    nl::LinkEntry l{};
    l.ifindex = ifindex;
    l.master = master;
    snprintf(l.name, sizeof l.name, "%s", name);
    l.is_bridge = bridge;
    if (bridge) {
        snprintf(l.kind, sizeof l.kind, "bridge");
        l.has_ageing = true;
        l.ageing_cs = 30000;
    }
    return l;
}

// The rows go in by rising ifindex; LinkNames adds rows that break this order on purpose. eth0,
// eth1 and wl0 point to br-lan as their master, while wan and lan2 have none. That difference is
// what lets tests tell a bridge's port from an interface that stands alone.
void add_lan_links(KernelTables &k)
{
    k.links.push(link(kLo, "lo"));
    k.links.push(link(kBrLan, "br-lan", 0, true));
    k.links.push(link(kEth0, "eth0", kBrLan));
    k.links.push(link(kEth1, "eth1", kBrLan));
    k.links.push(link(kWl0, "wl0", kBrLan));
    k.links.push(link(kWan, "wan"));
    k.links.push(link(kLan2, "lan2"));
}

// A neighbour entry in short form. Rows fill it by position, so the order of the fields matters
// and a new one belongs at the end with a default. The address is only a pointer: its text must
// live until neighbour() has parsed it.
struct Neigh {
    int32_t ifindex;
    const char *address;
    uint32_t mac;            // kNoMac: none
    uint16_t state;
    uint32_t confirmed_cs = 0;
    uint8_t flags = 0;
    bool cacheinfo = true;
};

// Expands the short form into the decoded netlink entry. A colon in the address makes it IPv6 with
// 16 bytes, otherwise it is IPv4 with 4. kZeroMac still sets has_mac, so "a MAC of all zeros" and
// "no MAC" reach the merge as two different inputs.
nl::NeighbourEntry neighbour(const Neigh &n)
{
    nl::NeighbourEntry e{};
    e.ifindex = n.ifindex;
    e.family = strchr(n.address, ':') != nullptr ? AF_INET6 : AF_INET;
    e.address_len = e.family == AF_INET ? 4 : 16;
    EXPECT_EQ(inet_pton(e.family, n.address, e.address), 1) << n.address;
    e.has_mac = n.mac != kNoMac;
    if (e.has_mac)
        mac_of(n.mac, e.mac);
    e.state = n.state;
    e.flags = n.flags;
    e.type = RTN_UNICAST;
    e.has_cacheinfo = n.cacheinfo;
    // The three ages get the same value, so a row's result does not depend on which of them the
    // merge reads. Without cacheinfo they stay 0, and only has_cacheinfo tells that apart from an
    // entry confirmed just now.
    if (n.cacheinfo) {
        e.confirmed_cs = n.confirmed_cs;
        e.used_cs = n.confirmed_cs;
        e.updated_cs = n.confirmed_cs;
    }
    return e;
}

// A bridge forwarding entry in short form, also filled by position. The defaults describe a
// learned entry of br-lan without a VLAN, so most rows need only port, MAC and age; a row that
// changes a later field has to spell out those before it.
struct Fdb {
    int32_t port;
    uint32_t mac;
    uint32_t updated_cs;
    uint16_t state = NUD_REACHABLE;
    uint8_t flags = NTF_MASTER;
    int vlan = -1;               // -1: no VLAN
    uint32_t master = kBrLan;
    bool cacheinfo = true;
};

// Every entry made here has a MAC, even if it is the broadcast or the zero one. A vlan of -1
// becomes has_vlan false with vlan 0, since the decoded field is unsigned and cannot hold the
// marker.
nl::FdbEntry fdb_entry(const Fdb &f)
{
    nl::FdbEntry e{};
    e.ifindex = f.port;
    e.master = f.master;
    e.has_mac = true;
    mac_of(f.mac, e.mac);
    e.has_vlan = f.vlan >= 0;
    e.vlan = f.vlan >= 0 ? static_cast<uint16_t>(f.vlan) : 0;
    e.state = f.state;
    e.flags = f.flags;
    e.has_cacheinfo = f.cacheinfo;
    if (f.cacheinfo) {
        e.updated_cs = f.updated_cs;
        e.used_cs = f.updated_cs;
    }
    return e;
}

struct Dev {
    uint32_t mac;
    const char *ip;
    const char *ifname = "eth0";
};

// Builds a device table record. The interface name decides conn_type: "eth0" or "eth7" gives 1,
// while "wl0" and "lan2" give 0. The host name comes from the MAC's number, so MAC 0x30 is
// "host48".
LanDevInfo device(const Dev &d)
{
    LanDevInfo r{};
    mac_of(d.mac, r.mac);
    r.ip_addr = ip4(d.ip);
    snprintf(r.dev_name, sizeof r.dev_name, "host%u", d.mac);
    snprintf(r.conn_ifname, sizeof r.conn_ifname, "%s", d.ifname);
    r.conn_type = strncmp(d.ifname, "eth", 3) == 0 ? 1 : 0;
    return r;
}

DhcpClientEntry lease(uint32_t mac, const char *ip)
{
    DhcpClientEntry l{};
    mac_of(mac, l.mac);
    l.ip_addr = ip4(ip);
    l.expires = 3600;
    snprintf(l.host_name, sizeof l.host_name, "lease%u", mac);
    return l;
}

// The inputs of one merge.
struct Lan {
    // The position in this array is what LanHost::device refers to, so the order of dev() calls is
    // part of a test's input. The same holds for leases and LanHost::lease.
    Array<LanDevInfo> devices;
    Array<DhcpClientEntry> leases;
    KernelTables kernel;
    hgwcli::HostsOptions options;
    // Filled by merge(). The hosts refer to their addresses inside this view, so a host has to be
    // read together with the view it came from, as ipv4() and ipv6() below do.
    LanView view;

    // Each test starts from the same seven links; those that need other links change kernel.links
    // afterwards.
    Lan() { add_lan_links(kernel); }
    // The adding methods return the object so that calls can be chained. They only collect input:
    // nothing shows up in view until merge() runs.
    Lan &dev(const Dev &d)
    {
        devices.push(device(d));
        return *this;
    }
    Lan &lease_of(uint32_t mac, const char *ip)
    {
        leases.push(lease(mac, ip));
        return *this;
    }
    Lan &neigh(const Neigh &n)
    {
        kernel.neighbours.push(neighbour(n));
        return *this;
    }
    Lan &fdb(const Fdb &f)
    {
        kernel.fdb.push(fdb_entry(f));
        return *this;
    }
    // Passing false hands over a null pointer in place of the tables. Entries added before stay in
    // kernel but the merge does not see them, which is how a test shows that they were not used.
    // The returned reference is to the member, so it lives as long as this object.
    const LanView &merge(bool with_kernel = true)
    {
        hgwcli::merge_hosts(devices, leases, with_kernel ? &kernel : nullptr, options, view);
        return view;
    }
    // Searches by MAC and returns a pointer into view.hosts, or null if the host was not listed.
    // Tests that expect a host therefore assert on the pointer before they use it where a missing
    // host is possible.
    const LanHost *host(uint32_t mac) const
    {
        uint8_t m[6];
        mac_of(mac, m);
        for (const LanHost &h : view.hosts)
            if (memcmp(h.mac, m, 6) == 0)
                return &h;
        return nullptr;
    }
    // Lists the addresses in the order the view holds them, without sorting, because that order is
    // itself under test.
    std::vector<std::string> ipv4(const LanHost &h) const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < h.ipv4_count; i++)
            out.push_back(ip_text(AF_INET, view.ipv4(h)[i].address));
        return out;
    }
    // "address state" per IPv6 address ("-" for no state).
    std::vector<std::string> ipv6(const LanHost &h) const
    {
        std::vector<std::string> out;
        for (size_t i = 0; i < h.ipv6_count; i++) {
            const hgwcli::HostAddress &a = view.ipv6(h)[i];
            // The name is null for a state that is not exactly one known bit, and building a
            // string from null is not allowed, hence the dash.
            const char *state = hgwcli::neigh_state_name(a.state);
            out.push_back(ip_text(AF_INET6, a.address) + " " + (state ? state : "-"));
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

// ------------------------------------------------------------ the presence rule

// Three hosts are known before the kernel is asked: T1 (on eth0, a port of
// br-lan) and T2 (on lan2, outside the bridge) of the table, L3 of a lease
// only. Each row adds kernel entries and says what becomes
// of each host it names.
constexpr uint32_t kT1 = 1, kT2 = 2, kL3 = 3, kK9 = 9;

// What one host must look like after the merge. last_seen_cs is wider than the view's field so
// that -1 can mean "none" while every 32-bit age stays usable. away_in_cs is the time left until
// the host would count as away: a frame seen 500 cs ago under a limit of 180 s leaves 18000 - 500
// = 17500. It is 0 when there is no deadline.
struct Expect {
    uint32_t mac;
    Active active;
    ActiveReason reason;
    int64_t last_seen_cs = -1;  // -1: none
    uint32_t away_in_cs = 0;
};

// One case of the presence rule. Hosts that a row does not name are not checked one by one, but
// the total in hosts still catches an entry that wrongly became a host. The limit is in seconds
// while ages are in centiseconds, so 180 stands for 18000.
struct PresenceRow {
    const char *name;
    std::vector<Neigh> neighbours;
    std::vector<Fdb> fdb;
    std::vector<Expect> expect;
    size_t hosts = 3;            // T1, T2, L3 and any the kernel adds
    uint32_t away_after_s = 180;
};

const Active kYes = Active::kYes, kNo = Active::kNo;

// The bridge comparison is strict: an age of 17999 would count, 18000 does not. An entry too old
// still sets last_seen, so "not seen" can come with an age. With a limit of 2 s, 250 cs is too old
// because the limit is 200. Among neighbour states only REACHABLE proves presence; it also removes
// the deadline, and the smaller of its age and the bridge's is reported: 300 and 900 give 300. The
// age of a STALE entry is not reported at all.
const PresenceRow kPresence[] = {
    {"a fresh bridge entry",
     {},
     {{kEth0, kT1, 500}},
     {{kT1, kYes, ActiveReason::kFdbSeen, 500, 18000 - 500},
      {kT2, kNo, ActiveReason::kNotSeen},
      {kL3, kNo, ActiveReason::kNotSeen}}},
    {"a bridge entry as old as --away-after is no evidence",
     {},
     {{kEth0, kT1, 18000}},
     {{kT1, kNo, ActiveReason::kNotSeen, 18000}}},
    {"a bridge entry older than --away-after",
     {},
     {{kEth0, kT1, 18001}},
     {{kT1, kNo, ActiveReason::kNotSeen, 18001}}},
    {"a short --away-after",
     {},
     {{kEth0, kT1, 250}},
     {{kT1, kNo, ActiveReason::kNotSeen, 250}},
     3,
     2},
    {"a static bridge entry is evidence by its last frame too",
     {},
     {{kEth1, kT1, 100, NUD_NOARP}},
     {{kT1, kYes, ActiveReason::kFdbSeen, 100, 17900}}},
    {"a bridge entry without cache times names the port, says nothing of presence",
     {},
     {{kEth1, kT1, 0, NUD_REACHABLE, NTF_MASTER, -1, kBrLan, false}},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"a REACHABLE neighbour",
     {{kBrLan, "192.168.1.11", kT1, NUD_REACHABLE, 300}},
     {},
     {{kT1, kYes, ActiveReason::kNeighReachable, 300, 0}}},
    {"REACHABLE and a fresh bridge entry: no deadline, the freshest age",
     {{kBrLan, "192.168.1.11", kT1, NUD_REACHABLE, 300}},
     {{kEth0, kT1, 900}},
     {{kT1, kYes, ActiveReason::kFdbSeen, 300, 0}}},
    {"REACHABLE and an old bridge entry",
     {{kBrLan, "fd00:1::11", kT1, NUD_REACHABLE, 6000}},
     {{kEth0, kT1, 20000}},
     {{kT1, kYes, ActiveReason::kNeighReachable, 6000, 0}}},
    {"STALE only is no evidence",
     {{kBrLan, "192.168.1.11", kT1, NUD_STALE, 100}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"DELAY, PROBE and PERMANENT are no evidence",
     {{kBrLan, "192.168.1.11", kT1, NUD_DELAY, 100},
      {kBrLan, "fd00:1::11", kT1, NUD_PROBE, 100},
      {kBrLan, "192.168.1.12", kT2, NUD_PERMANENT, 100}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}, {kT2, kNo, ActiveReason::kNotSeen}}},
    {"a STALE host that only the kernel knows is listed, not active",
     {{kBrLan, "192.168.1.99", kK9, NUD_STALE, 100}},
     {},
     {{kK9, kNo, ActiveReason::kNotSeen}},
     4},
    {"a host only the bridge knows",
     {},
     {{kWl0, kK9, 700}},
     {{kK9, kYes, ActiveReason::kFdbSeen, 700, 17300}},
     4},
    {"FAILED only (no MAC), owned by the table's address",
     {{kBrLan, "192.168.1.11", kNoMac, NUD_FAILED}},
     {},
     {{kT1, kNo, ActiveReason::kNeighFailed}, {kT2, kNo, ActiveReason::kNotSeen}}},
    {"FAILED only, owned by a lease's address",
     {{kBrLan, "192.168.1.13", kNoMac, NUD_FAILED}},
     {},
     {{kL3, kNo, ActiveReason::kNeighFailed}}},
    {"FAILED keeping another host's MAC goes to the address's owner",
     {{kBrLan, "192.168.1.11", kT2, NUD_FAILED}},
     {},
     {{kT1, kNo, ActiveReason::kNeighFailed}, {kT2, kNo, ActiveReason::kNotSeen}}},
    {"FAILED on an address no one owns, keeping a host's MAC",
     {{kBrLan, "192.168.1.77", kT2, NUD_FAILED}},
     {},
     {{kT2, kNo, ActiveReason::kNeighFailed}}},
    {"FAILED owned by an earlier entry of the same address",
     {{kLan2, "fd00:1::3", kL3, NUD_STALE}, {kBrLan, "fd00:1::3", kT2, NUD_FAILED}},
     {},
     {{kL3, kNo, ActiveReason::kNotSeen}, {kT2, kNo, ActiveReason::kNotSeen}}},
    {"FAILED on an address no one owns, without MAC, is no host",
     {{kBrLan, "192.168.1.78", kNoMac, NUD_FAILED}, {kBrLan, "fd00:1::78", kNoMac,
                                                      NUD_INCOMPLETE}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"FAILED and STALE: not every entry failed",
     {{kBrLan, "192.168.1.11", kNoMac, NUD_FAILED}, {kBrLan, "fd00:1::11", kT1, NUD_STALE}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"INCOMPLETE only is not failed",
     {{kBrLan, "192.168.1.11", kNoMac, NUD_INCOMPLETE}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"FAILED and a fresh bridge entry",
     {{kBrLan, "192.168.1.11", kNoMac, NUD_FAILED}},
     {{kEth0, kT1, 100}},
     {{kT1, kYes, ActiveReason::kFdbSeen, 100, 17900}}},
    {"FAILED and an old bridge entry",
     {{kBrLan, "192.168.1.11", kNoMac, NUD_FAILED}},
     {{kEth0, kT1, 40000}},
     {{kT1, kNo, ActiveReason::kNeighFailed, 40000}}},
    {"a neighbour on the WAN is never a LAN host",
     {{kWan, "203.0.113.1", kK9, NUD_REACHABLE, 10}, {kWan, "192.168.1.11", kT1,
                                                       NUD_REACHABLE, 10}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"a neighbour on a bridge's port is ignored",
     {{kEth0, "192.168.1.99", kK9, NUD_REACHABLE, 10}, {kWl0, "192.168.1.11", kT1,
                                                         NUD_REACHABLE, 10}},
     {},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"a neighbour on a LAN interface outside the bridge counts",
     {{kLan2, "192.168.1.12", kT2, NUD_REACHABLE, 10}},
     {},
     {{kT2, kYes, ActiveReason::kNeighReachable, 10}}},
    {"multicast, broadcast, permanent and own entries are never hosts",
     {{kBrLan, "224.0.0.251", kMcastMac, NUD_NOARP},
      {kBrLan, "239.255.255.250", kK9, NUD_REACHABLE, 5},
      {kBrLan, "ff02::fb", kK9, NUD_REACHABLE, 5},
      {kBrLan, "192.168.1.255", kBcastMac, NUD_REACHABLE, 5},
      {kBrLan, "192.168.1.98", kK9, NUD_NOARP, 5},
      {kBrLan, "192.168.1.97", kK9, NUD_REACHABLE, 5, NTF_SELF},
      {kBrLan, "192.168.1.96", kZeroMac, NUD_REACHABLE, 5}},
     {{kEth0, kK9, 5, NUD_PERMANENT},
      {kBrLan, 10, 5, NUD_PERMANENT, NTF_SELF},
      {kEth1, 11, 5, NUD_NOARP, NTF_SELF},
      {kEth1, kMcastMac, 5, NUD_PERMANENT, NTF_SELF},
      {kEth1, kBcastMac, 5},
      {kEth1, kZeroMac, 5}},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
    {"a bridge entry of another bridge",
     {},
     {{kWan, kT1, 5, NUD_REACHABLE, NTF_MASTER, -1, 40}},
     {{kT1, kNo, ActiveReason::kNotSeen}}},
};

// GoogleTest finds this by argument-dependent lookup and uses it to print a parameter. Without it
// a failing row would be shown as raw bytes, as the struct has no stream operator.
void PrintTo(const PresenceRow &row, std::ostream *os)
{
    *os << row.name;
}

class Presence : public testing::TestWithParam<PresenceRow> {};

TEST_P(Presence, EachReason)
{
    const PresenceRow &row = GetParam();
    Lan lan;
    // T2 sits on lan2, which brings that interface into the LAN. Without this record the row with
    // a neighbour on lan2 would find no LAN interface there, and T2 would not be active.
    lan.dev({kT1, "192.168.1.11", "eth0"}).dev({kT2, "192.168.1.12", "lan2"});
    // T1's lease repeats its table address, so it must not add a host; L3 is known from its lease
    // alone. That gives the default total of 3.
    lan.lease_of(kT1, "192.168.1.11").lease_of(kL3, "192.168.1.13");
    for (const Neigh &n : row.neighbours)
        lan.neigh(n);
    for (const Fdb &f : row.fdb)
        lan.fdb(f);
    lan.options.away_after_s = row.away_after_s;
    const LanView &view = lan.merge();
    // The tables are present and name a LAN interface, so a row's "not seen" is a real answer and
    // not a lack of data.
    EXPECT_EQ(view.problem, hgwcli::KernelProblem::kNone);
    EXPECT_EQ(view.hosts.size(), row.hosts);
    for (const Expect &e : row.expect) {
        SCOPED_TRACE("host " + std::to_string(e.mac));
        const LanHost *h = lan.host(e.mac);
        // This has to be fatal: the checks after it read through the pointer.
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->active, e.active);
        // Comparing the names instead of the enum values makes a failure print readable reasons.
        EXPECT_STREQ(hgwcli::reason_name(h->reason), hgwcli::reason_name(e.reason));
        EXPECT_EQ(h->has_last_seen, e.last_seen_cs >= 0);
        // The age is only compared when one is expected; the cast would otherwise turn -1 into the
        // largest 32-bit value.
        if (e.last_seen_cs >= 0) {
            EXPECT_EQ(h->last_seen_cs, static_cast<uint32_t>(e.last_seen_cs));
        }
        EXPECT_EQ(h->away_in_cs, e.away_in_cs);
    }
}

// The prefix makes this suite "Rows/Presence", so it stands apart from the plain test in
// "Presence" below.
INSTANTIATE_TEST_SUITE_P(Rows, Presence, testing::ValuesIn(kPresence),
                         [](const testing::TestParamInfo<PresenceRow> &info) {
                             std::string name;
                             // Test names may hold only letters, digits and underscores, so every
                             // other character is replaced: "a REACHABLE neighbour" becomes
                             // "a_REACHABLE_neighbour". The names must also be unique after that,
                             // so two rows may not differ in punctuation alone.
                             for (const char *c = info.param.name; *c; c++)
                                 name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Without kernel data every host's presence is unknown, and the kernel
// adds no host.
TEST(Presence, NoKernelData)
{
    struct Case {
        const char *name;
        bool kernel;
        const char *table_ifname;
        bool br_lan;
        hgwcli::KernelProblem problem;
    };
    // Two ways to have no usable kernel data. In the first the tables are filled but withheld. In
    // the second they are given, but eth7 does not exist and there is no br-lan to fall back to,
    // so the set of LAN interfaces is empty.
    const Case cases[] = {
        {"netlink unreadable", false, "eth0", true, hgwcli::KernelProblem::kUnreadable},
        {"no LAN interface", true, "eth7", false, hgwcli::KernelProblem::kNoLanInterface},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        if (!c.br_lan) {
            // Drops the links that the constructor added, so that neither br-lan nor its ports
            // remain.
            lan.kernel.links.resize(0);
            lan.kernel.links.push(link(kLo, "lo"));
            lan.kernel.links.push(link(kWan, "wan"));
        }
        lan.dev({kT1, "192.168.1.11", c.table_ifname}).lease_of(kL3, "192.168.1.13");
        // These entries would make T1 active and add a ninth host if they were used. The checks
        // below show that they change nothing: two hosts stay, both unknown.
        lan.neigh({kBrLan, "192.168.1.11", kT1, NUD_REACHABLE, 10});
        lan.neigh({kWan, "192.168.1.99", kK9, NUD_REACHABLE, 10});
        lan.fdb({kEth0, kK9, 10});
        const LanView &view = lan.merge(c.kernel);
        EXPECT_EQ(view.problem, c.problem);
        EXPECT_TRUE(view.lan_interfaces.empty());
        ASSERT_EQ(view.hosts.size(), 2u);
        for (const LanHost &h : view.hosts) {
            EXPECT_EQ(h.active, Active::kUnknown);
            EXPECT_EQ(h.reason, ActiveReason::kNoKernelData);
            EXPECT_FALSE(h.has_last_seen);
            EXPECT_EQ(h.away_in_cs, 0u);
            // The mask looks at the kernel's two source bits only, because the table and lease
            // bits differ between the two hosts.
            EXPECT_EQ(h.sources & (hgwcli::kFromNeighbour | hgwcli::kFromFdb), 0);
        }
        // The table's address is kept even when the kernel says nothing.
        EXPECT_EQ(lan.ipv4(view.hosts[0]), Strings{"192.168.1.11"});
    }
}

// ------------------------------------------------------------ the records

TEST(Hosts, TableOrderThenOthersByMac)
{
    Lan lan;
    // The table's order is not the MACs'; a MAC twice is one host, its
    // first record.
    lan.dev({0x30, "192.168.1.30"}).dev({0x05, "192.168.1.5"}).dev({0x30, "192.168.1.31"});
    // The lease of 0x0200 takes slot 0 and that of 0x05 slot 1. The wanted lease indexes below
    // refer to these slots and not to the order of the hosts.
    lan.lease_of(0x0200, "192.168.1.40").lease_of(0x05, "192.168.1.5");
    lan.neigh({kBrLan, "192.168.1.50", 0x0101, NUD_STALE});
    lan.fdb({kEth1, 0x04, 10}).fdb({kEth1, 0x0200, 10});
    const LanView &view = lan.merge();
    std::vector<uint32_t> order;
    // Takes the number back out of the last two bytes, the reverse of mac_of() for an ordinary
    // host.
    for (const LanHost &h : view.hosts)
        order.push_back(static_cast<uint32_t>(h.mac[4]) << 8 | h.mac[5]);
    // The table's two hosts come first in table order, although 0x30 is larger than 0x05. The
    // other three came from a lease, a neighbour and the bridge, and are sorted together by MAC
    // whatever their source.
    EXPECT_EQ(order, (std::vector<uint32_t>{0x30, 0x05, 0x04, 0x0101, 0x0200}));
    struct Want {
        uint32_t mac;
        int32_t device, lease;
        uint8_t sources;
    };
    const Want wants[] = {
        {0x30, 0, -1, hgwcli::kFromTable},
        {0x05, 1, 1, hgwcli::kFromTable | hgwcli::kFromLease},
        {0x04, -1, -1, hgwcli::kFromFdb},
        {0x0101, -1, -1, hgwcli::kFromNeighbour},
        {0x0200, -1, 0, hgwcli::kFromLease | hgwcli::kFromFdb},
    };
    for (const Want &w : wants) {
        SCOPED_TRACE(w.mac);
        const LanHost *h = lan.host(w.mac);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->device, w.device);
        EXPECT_EQ(h->lease, w.lease);
        EXPECT_EQ(h->sources, w.sources);
    }
    EXPECT_EQ(lan.ipv4(*lan.host(0x30)), Strings{"192.168.1.30"});
}

// A table host has the lease the library joins to it (the earliest of the
// first 128 slots); a host that only leases know has its earliest anywhere.
TEST(Hosts, LeasesAsTheLibraryJoinsThem)
{
    Lan lan;
    lan.dev({kT1, "192.168.1.11"});
    // These fill slots 0 to 127, so the leases added next are at 128, 129 and 130. T1's lease in
    // slot 128 is just past the range joined to table hosts: it gets index -1, no lease source and
    // not the address 192.168.1.111. L3 takes 129, the earlier of its two.
    for (int i = 0; i < 128; i++)
        lan.leases.push(DhcpClientEntry{}); // empty slots
    lan.lease_of(kT1, "192.168.1.111").lease_of(kL3, "192.168.1.13").lease_of(kL3, "192.168.1.14");
    lan.merge();
    EXPECT_EQ(lan.host(kT1)->lease, -1);
    EXPECT_EQ(lan.host(kT1)->sources, hgwcli::kFromTable);
    EXPECT_EQ(lan.ipv4(*lan.host(kT1)), Strings{"192.168.1.11"});
    EXPECT_EQ(lan.host(kL3)->lease, 129);
    EXPECT_EQ(lan.ipv4(*lan.host(kL3)), Strings{"192.168.1.13"});
    // The empty slots must not turn into a host with a zero MAC.
    EXPECT_EQ(lan.view.hosts.size(), 2u);
}

TEST(Hosts, PrimaryAddress)
{
    struct Case {
        const char *name;
        bool table, lease;
        std::vector<Neigh> neighbours;
        const char *ip; // "0.0.0.0": none
    };
    const Case cases[] = {
        {"the table's", true, true, {{kBrLan, "192.168.1.60", kT1, NUD_REACHABLE, 1}},
         "192.168.1.11"},
        {"the lease's", false, true, {{kBrLan, "192.168.1.60", kT1, NUD_REACHABLE, 1}},
         "192.168.1.13"},
        {"the freshest REACHABLE neighbour's", false, false,
         {{kBrLan, "192.168.1.61", kT1, NUD_REACHABLE, 500},
          {kBrLan, "192.168.1.62", kT1, NUD_REACHABLE, 200},
          {kBrLan, "192.168.1.63", kT1, NUD_STALE, 1},
          {kBrLan, "fd00:1::64", kT1, NUD_REACHABLE, 1}},
         "192.168.1.62"},
        {"no STALE one", false, false, {{kBrLan, "192.168.1.63", kT1, NUD_STALE, 1}}, "0.0.0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        if (c.table)
            lan.dev({kT1, "192.168.1.11"});
        if (c.lease)
            lan.lease_of(kT1, "192.168.1.13");
        for (const Neigh &n : c.neighbours)
            lan.neigh(n);
        lan.merge();
        ASSERT_EQ(lan.view.hosts.size(), 1u);
        EXPECT_EQ(lan.view.hosts[0].ip, ip4(c.ip));
    }
}

TEST(Hosts, AddressesOnceEachInOrder)
{
    Lan lan;
    // The table names only eth0, which brings br-lan but not lan2, so both are named here to let
    // the lan2 entries count. The options keep a pointer to this array, so it must live until the
    // merge is done.
    const char *both[] = {"br-lan", "lan2"};
    lan.options.lan = both;
    lan.options.lan_count = 2;
    lan.dev({kT1, "192.168.1.11"}).lease_of(kT1, "192.168.1.13");
    lan.neigh({kBrLan, "fd00:1::11", kT1, NUD_STALE});
    lan.neigh({kBrLan, "192.168.1.20", kT1, NUD_STALE});
    lan.neigh({kBrLan, "192.168.1.11", kT1, NUD_REACHABLE, 40}); // the table's address
    lan.neigh({kBrLan, "fe80::11", kT1, NUD_DELAY});
    lan.neigh({kLan2, "fd00:1::11", kT1, NUD_REACHABLE, 5});    // again, elsewhere
    lan.neigh({kBrLan, "fd00:1::12", kNoMac, NUD_FAILED});      // owned by the next
    lan.neigh({kLan2, "fd00:1::12", kT1, NUD_PROBE});
    lan.merge();
    const LanHost &h = lan.view.hosts[0];
    EXPECT_EQ(lan.ipv4(h), (Strings{"192.168.1.11", "192.168.1.13", "192.168.1.20"}));
    // fd00:1::11 has two entries, STALE on br-lan and REACHABLE on lan2. It is listed once and
    // shows the br-lan entry's state. fd00:1::12 shows PROBE from the entry that carries the MAC,
    // not FAILED from the one without.
    EXPECT_EQ(lan.ipv6(h), (Strings{"fd00:1::11 stale", "fd00:1::12 probe", "fe80::11 delay"}));
    const hgwcli::HostAddress *v4 = lan.view.ipv4(h);
    // When sources agree on an address their bits are combined, and the neighbour's state is added
    // to the table's address. The lease's address has no neighbour entry, so its state stays 0.
    EXPECT_EQ(v4[0].from, hgwcli::kFromTable | hgwcli::kFromNeighbour);
    EXPECT_EQ(v4[0].state, NUD_REACHABLE);
    EXPECT_EQ(v4[1].from, hgwcli::kFromLease);
    EXPECT_EQ(v4[1].state, 0);
    EXPECT_EQ(h.neighbour_ifindex, kBrLan);
    EXPECT_EQ(h.active, Active::kYes);
    // The age comes from the REACHABLE entry on lan2 with 5, not the one on br-lan with 40, even
    // though the host's neighbour interface is br-lan.
    EXPECT_EQ(h.last_seen_cs, 5u);
}

// The entries without a MAC come last, after every host's own: the ones
// they give an earlier host still land in its list, in its place.
TEST(Hosts, AddressesOfEntriesWithoutMacGoToEarlierHosts)
{
    Lan lan;
    lan.dev({kT1, "192.168.1.11"}).dev({kT2, "192.168.1.12"});
    lan.neigh({kBrLan, "fd00:1::11", kT1, NUD_STALE});
    lan.neigh({kBrLan, "fd00:1::12", kT2, NUD_STALE});
    lan.neigh({kBrLan, "192.168.1.77", kT1, NUD_FAILED});     // no one's: the MAC's
    lan.neigh({kBrLan, "fd00:1::77", kT1, NUD_INCOMPLETE});   // no one's: the MAC's
    lan.neigh({kBrLan, "192.168.1.11", kNoMac, NUD_FAILED});  // T1's by the table
    lan.neigh({kBrLan, "fd00:1::12", kNoMac, NUD_INCOMPLETE}); // T2's by its neighbour
    lan.neigh({kBrLan, "192.168.1.12", kT1, NUD_FAILED});     // T2's by the table
    lan.merge();
    ASSERT_EQ(lan.view.hosts.size(), 2u);
    const LanHost &t1 = lan.view.hosts[0], &t2 = lan.view.hosts[1];
    EXPECT_EQ(lan.ipv4(t1), (Strings{"192.168.1.11", "192.168.1.77"}));
    EXPECT_EQ(lan.ipv6(t1), (Strings{"fd00:1::11 stale", "fd00:1::77 incomplete"}));
    // The table gave this address no state; the entry without a MAC supplied FAILED because the
    // table names T1 as owner.
    EXPECT_EQ(lan.view.ipv4(t1)[0].state, NUD_FAILED);
    EXPECT_EQ(lan.ipv4(t2), Strings{"192.168.1.12"});
    // The INCOMPLETE entry without a MAC belongs to T2 as well, but the address was already listed
    // from T2's own entry and keeps that state.
    EXPECT_EQ(lan.ipv6(t2), Strings{"fd00:1::12 stale"});
    EXPECT_EQ(lan.view.ipv4(t2)[0].state, NUD_FAILED);
    EXPECT_EQ(lan.view.ipv4(t2)[0].from, hgwcli::kFromTable | hgwcli::kFromNeighbour);
}

TEST(Hosts, FreshestBridgeEntryNamesPortAndVlan)
{
    struct Case {
        const char *name;
        std::vector<Fdb> fdb;
        int32_t port;
        int vlan;
    };
    // The lowest age wins, whatever the order of the entries or their state: 100 beats 900, and 50
    // beats 100. The VLAN is taken from the winning entry only, so the third case has none. An
    // entry without cache times has an age field of 0 but still loses, even to one that is 40000
    // cs old.
    const Case cases[] = {
        {"one entry", {{kEth0, kT1, 900, NUD_REACHABLE, NTF_MASTER, 7}}, kEth0, 7},
        {"the fresher of two ports",
         {{kEth0, kT1, 900, NUD_REACHABLE, NTF_MASTER, 1},
          {kWl0, kT1, 100, NUD_REACHABLE, NTF_MASTER, 2}},
         kWl0, 2},
        {"the fresher, without VLAN filtering",
         {{kWl0, kT1, 100, NUD_STALE}, {kEth1, kT1, 50}}, kEth1, -1},
        {"one without cache times comes last",
         {{kEth1, kT1, 0, NUD_REACHABLE, NTF_MASTER, 3, kBrLan, false},
          {kEth0, kT1, 40000, NUD_STALE, NTF_MASTER, 4}},
         kEth0, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        lan.dev({kT1, "192.168.1.11"});
        for (const Fdb &f : c.fdb)
            lan.fdb(f);
        lan.merge();
        const LanHost &h = lan.view.hosts[0];
        EXPECT_EQ(h.bridge_port, c.port);
        EXPECT_EQ(h.has_vlan, c.vlan >= 0);
        // Without a VLAN the number has to be 0 and not something left from an entry that lost.
        EXPECT_EQ(h.vlan, c.vlan >= 0 ? c.vlan : 0);
    }
}

// Many hosts, each in the table, a lease, a neighbour and a bridge entry:
// the one pass keeps every host apart (the speed is bench/'s).
TEST(Hosts, TenThousandHostsStayApart)
{
    constexpr uint32_t kCount = 10000;
    Lan lan;
    for (uint32_t i = 1; i <= kCount; i++) {
        // 7919 shares no factor with 65535, so the remainders differ for all 10000 values of i,
        // and adding 1 avoids the number 0. The first is 7920. The MACs therefore jump about while
        // staying inside the 16 bits mac_of() keeps.
        const uint32_t mac = (i * 7919) % 0xffff + 1; // not in table order
        char ip[32];
        snprintf(ip, sizeof ip, "10.%u.%u.%u", i >> 16, (i >> 8) & 255, i & 255);
        // Every second host is in the table, which gives 5000 devices; the record made for i is at
        // index i / 2 - 1. The rest are known from a lease and the kernel.
        if (i % 2 == 0)
            lan.dev({mac, ip});
        lan.lease_of(mac, ip);
        // The periods 3 and 5 mix the evidence: i = 3 is only REACHABLE, i = 5 only has a fresh
        // bridge entry, i = 15 has both and i = 1 has neither.
        const uint16_t state = i % 3 == 0 ? NUD_REACHABLE : NUD_STALE;
        const uint32_t age = i % 5 == 0 ? 100 : 30000;
        lan.neigh({kBrLan, ip, mac, state, i});
        lan.fdb({kEth0, mac, age});
    }
    const LanView &view = lan.merge();
    ASSERT_EQ(view.hosts.size(), kCount);
    for (size_t i = 0; i < kCount; i++) {
        const LanHost &h = view.hosts[i];
        // Lease, neighbour and, for half of them, table all name the same address, so each host
        // must have exactly one. A second one would mean that another host's entry was mixed in.
        // It is fatal because the first address is read below.
        ASSERT_EQ(h.ipv4_count, 1u) << i;
        // Nonzero marks the half that comes from the table, that is, indexes 0 to 4999.
        const uint32_t n = i < kCount / 2 ? static_cast<uint32_t>(2 * (i + 1)) : 0;
        if (n != 0) {
            // The table's half in table order.
            EXPECT_EQ(h.device, static_cast<int32_t>(i));
        } else if (i > kCount / 2) {
            // The other half must be strictly rising by MAC, which also rules out duplicates.
            // Index 5000 is skipped, as the host before it belongs to the table's half.
            EXPECT_LT(memcmp(view.hosts[i - 1].mac, h.mac, 6), 0);
        }
        EXPECT_EQ(h.sources & (hgwcli::kFromNeighbour | hgwcli::kFromFdb),
                  hgwcli::kFromNeighbour | hgwcli::kFromFdb);
        const bool reachable = view.ipv4(h)[0].state == NUD_REACHABLE;
        const bool fresh = h.reason == ActiveReason::kFdbSeen;
        // The neighbour's state and the bridge's reason are read from the same host, so a mix-up
        // between hosts would break this equality in one direction or the other.
        EXPECT_EQ(h.active == Active::kYes, reachable || fresh);
    }
}

// Entries without a MAC on a LAN where nothing owns an address (no table
// host, no lease, no neighbour naming one): no one's, and no host.
TEST(Hosts, EntriesWithoutMacAndNoOwnerAtAllAreNoOnes)
{
    Lan lan;
    lan.neigh({kBrLan, "192.168.1.77", kNoMac, NUD_FAILED});
    lan.neigh({kBrLan, "fd00:1::77", kNoMac, NUD_INCOMPLETE});
    const LanView &view = lan.merge();
    // With an empty table the LAN falls back to br-lan, so the entries are looked at and rejected,
    // not skipped for lack of an interface.
    EXPECT_EQ(view.problem, hgwcli::KernelProblem::kNone);
    EXPECT_EQ(view.hosts.size(), 0u);
    EXPECT_EQ(view.addresses.size(), 0u);
}

// The kernel's tables have no order: a dump lists a host's entries in its
// hash order, a live view in the order changes came. The host's list is
// the table's and the lease's address, then the neighbours' by address,
// whichever order they came in.
TEST(Hosts, AHostsAddressesDoNotDependOnTheKernelsOrder)
{
    const Neigh entries[] = {
        {kBrLan, "fe80::11", kT1, NUD_STALE},       {kBrLan, "192.168.1.30", kT1, NUD_STALE},
        {kBrLan, "fd00:1::2", kT1, NUD_REACHABLE, 9}, {kBrLan, "192.168.1.11", kT1, NUD_STALE},
        {kBrLan, "fd00:1::11", kT1, NUD_DELAY},     {kBrLan, "192.168.1.4", kT1, NUD_STALE},
    };
    // The same six entries as written, reversed and shuffled; each run must end in the same two
    // lists.
    const std::vector<size_t> orders[] = {{0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 5, 0, 3, 1, 4}};
    for (const std::vector<size_t> &order : orders) {
        Lan lan;
        lan.dev({kT1, "192.168.1.11"});
        for (size_t i : order)
            lan.neigh(entries[i]);
        lan.merge();
        ASSERT_EQ(lan.view.hosts.size(), 1u);
        const LanHost &h = lan.view.hosts[0];
        EXPECT_EQ(lan.ipv4(h), (Strings{"192.168.1.11", "192.168.1.4", "192.168.1.30"}));
        EXPECT_EQ(lan.ipv6(h), (Strings{"fd00:1::2 reachable", "fd00:1::11 delay", "fe80::11 stale"}));
    }
}

// One MAC answering for more addresses than a host's count holds: the
// first ones, in order, and the view's address list stays consistent.
TEST(Hosts, AHostKeepsItsFirstAddressesOnly)
{
    // Higher than 65535, the number of IPv6 addresses a host is expected to keep, so 4465 of them
    // have to be left out.
    constexpr uint32_t kAddresses = 70000;
    Lan lan;
    lan.dev({kT1, "192.168.1.11"});
    for (uint32_t i = 0; i < kAddresses; i++) {
        char ip[48];
        // Spreads i over the last two groups, so the addresses rise with i: 0 is fd00:1::, 65535
        // is fd00:1::ffff and 65536 is fd00:1::1:0, which the line after the loop repeats.
        snprintf(ip, sizeof ip, "fd00:1::%x:%x", i >> 16, i & 0xffff);
        lan.neigh({kBrLan, ip, kT1, NUD_STALE});
    }
    lan.neigh({kBrLan, "fd00:1::1:0", kT1, NUD_STALE}); // again: once
    // A second host follows the overfull one, to show that its addresses are still found in the
    // right place in the shared list.
    lan.dev({kT2, "192.168.1.12"});
    lan.neigh({kBrLan, "fd00:2::1", kT2, NUD_REACHABLE, 7});
    const LanView &view = lan.merge();
    ASSERT_EQ(view.hosts.size(), 2u);
    const LanHost &h = view.hosts[0];
    EXPECT_EQ(h.ipv4_count, 1u);
    EXPECT_EQ(h.ipv6_count, 65535u);
    EXPECT_EQ(ip_text(AF_INET6, view.ipv6(h)[0].address), "fd00:1::");
    // Index 65534 is 0xfffe, the last one kept; fd00:1::ffff is the first one dropped.
    EXPECT_EQ(ip_text(AF_INET6, view.ipv6(h)[65534].address), "fd00:1::fffe");
    // T1 has one IPv4 address and 65535 IPv6 ones, T2 one of each. The dropped addresses must not
    // stay in the list as entries that no host refers to.
    EXPECT_EQ(view.addresses.size(), 1u + 65535u + 2u); // and T2's two
    EXPECT_EQ(lan.ipv6(view.hosts[1]), Strings{"fd00:2::1 reachable"});
}

TEST(Hosts, NeighbourStateNames)
{
    // Only a single state bit has a name. No bit at all, or two together, gives null, which
    // callers have to handle as Lan::ipv6() does.
    const struct {
        uint16_t state;
        const char *name;
    } cases[] = {
        {NUD_REACHABLE, "reachable"}, {NUD_STALE, "stale"},     {NUD_DELAY, "delay"},
        {NUD_PROBE, "probe"},         {NUD_FAILED, "failed"},   {NUD_INCOMPLETE, "incomplete"},
        {NUD_PERMANENT, "permanent"}, {NUD_NOARP, "noarp"},     {NUD_NONE, nullptr},
        {NUD_STALE | NUD_DELAY, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state);
        const char *name = hgwcli::neigh_state_name(c.state);
        EXPECT_STREQ(name ? name : "(null)", c.name ? c.name : "(null)");
    }
}

// ------------------------------------------------------------ the LAN's interfaces

TEST(LanInterfaces, DefaultSetAndReplacements)
{
    struct Case {
        const char *name;
        std::vector<const char *> table_ifnames;
        std::vector<const char *> lan;
        std::vector<int32_t> want;
    };
    // The wanted sets are in rising ifindex, not in the order of the names: "lan2", "br-lan" still
    // gives 2, 3, 4, 5, 7. The two kinds of input differ when a port is named: from the table, wl0
    // brings the whole bridge, while eth1 given by the option stands alone. They also differ when
    // nothing matches: the table falls back to br-lan, the option leaves the set empty.
    const Case cases[] = {
        {"a port the table names brings its bridge and the bridge's ports",
         {"wl0"}, {}, {kBrLan, kEth0, kEth1, kWl0}},
        {"and an interface outside the bridge",
         {"eth0", "lan2", "eth0"}, {}, {kBrLan, kEth0, kEth1, kWl0, kLan2}},
        {"an interface that does not exist is left out", {"eth9", "lan2"}, {}, {kLan2}},
        {"br-lan when the table names none", {}, {}, {kBrLan, kEth0, kEth1, kWl0}},
        {"br-lan when the table's names do not exist", {"eth9"}, {}, {kBrLan, kEth0, kEth1, kWl0}},
        {"--lan replaces the set", {"eth0"}, {"wan"}, {kWan}},
        {"--lan with a bridge takes its ports", {}, {"lan2", "br-lan"},
         {kBrLan, kEth0, kEth1, kWl0, kLan2}},
        {"--lan with a port takes only it", {}, {"eth1"}, {kEth1}},
        {"--lan names nothing there", {"eth0"}, {"nope"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Lan lan;
        for (const char *ifname : c.table_ifnames)
            lan.dev({kT1, "192.168.1.11", ifname});
        // A count of 0 means that the option was not given, and then the pointer is not expected
        // to lead anywhere.
        lan.options.lan = c.lan.data();
        lan.options.lan_count = c.lan.size();
        Array<int32_t> got;
        hgwcli::lan_interfaces(lan.kernel, lan.devices, lan.options, got);
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), c.want);
    }
}

// --lan wan makes the WAN's neighbour a host, and the bridge's entries none.
TEST(LanInterfaces, LanOptionDecidesWhatIsAHost)
{
    Lan lan;
    const char *wan[] = {"wan"};
    lan.options.lan = wan;
    lan.options.lan_count = 1;
    lan.neigh({kWan, "203.0.113.1", kK9, NUD_REACHABLE, 10});
    lan.neigh({kBrLan, "192.168.1.12", kT2, NUD_REACHABLE, 10});
    lan.fdb({kEth0, kT1, 10});
    lan.merge();
    // There is no table and no lease, so a host can only come from the kernel. The neighbour on
    // br-lan and the bridge entry on eth0 are both outside the set that the option names.
    ASSERT_EQ(lan.view.hosts.size(), 1u);
    EXPECT_NE(lan.host(kK9), nullptr);
    EXPECT_EQ(lan.host(kK9)->reason, ActiveReason::kNeighReachable);
}

// Whether a neighbour entry can be a host is its interface's answer, entry
// by entry, however the interfaces' entries come mixed in a dump: a run of
// one interface, then another and back, the first entry of the table last.
TEST(LanInterfaces, EachNeighbourIsJudgedByItsOwnInterface)
{
    // eth0, eth1 and wl0 belong to the LAN, but as ports of br-lan their neighbour entries do not
    // count; lo and wan are not in the LAN at all.
    const struct {
        int32_t ifindex;
        bool host; // a LAN interface that holds addresses
    } entries[] = {
        {kBrLan, true}, {kBrLan, true}, {kWan, false}, {kBrLan, true}, {kEth0, false},
        {kEth0, false}, {kLan2, true},  {kWan, false}, {kLan2, true},  {kEth1, false},
        {kLo, false},   {kBrLan, true}, {kWl0, false}, {kWan, false},  {kLan2, true},
    };
    Lan lan;
    // These two records bring br-lan and lan2 into the set, and as table hosts they head the
    // expected list.
    lan.dev({kT1, "192.168.1.11", "eth0"}).dev({kT2, "192.168.2.12", "lan2"});
    Strings want = {"02:00:00:00:00:01", "02:00:00:00:00:02"};
    for (size_t i = 0; i < sizeof entries / sizeof entries[0]; i++) {
        // The numbers rise with the index and stay above the two table hosts, so the order by MAC
        // equals the order of this loop and want needs no sorting.
        const uint32_t mac = 0x100 + static_cast<uint32_t>(i);
        const std::string ip = "10.9.0." + std::to_string(i + 1);
        lan.neigh({entries[i].ifindex, ip.c_str(), mac, NUD_STALE});
        if (entries[i].host) {
            char text[24];
            snprintf(text, sizeof text, "02:00:00:00:%02x:%02x", mac >> 8, mac & 0xff);
            want.push_back(text);
        }
    }
    lan.merge();
    Strings got;
    for (const LanHost &h : lan.view.hosts) {
        char text[24];
        snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", h.mac[0], h.mac[1],
                 h.mac[2], h.mac[3], h.mac[4], h.mac[5]);
        got.push_back(text);
    }
    EXPECT_EQ(got, want);
}

TEST(LanInterfaces, BridgeAgeingTime)
{
    Lan lan;
    // Index 8 gets 600 s, and index 9 has its ageing flag cleared while its value stays at 30000,
    // so a result of 0 for it shows that the flag is respected.
    lan.kernel.links.push(link(8, "br-guest", 0, true));
    lan.kernel.links[lan.kernel.links.size() - 1].ageing_cs = 60000;
    lan.kernel.links.push(link(9, "br-iot", 0, true));
    lan.kernel.links[lan.kernel.links.size() - 1].has_ageing = false;
    struct Case {
        std::vector<int32_t> lan;
        uint32_t want;
    };
    // Of two bridges in the set, 600 is reported and not 300. A port adds nothing of its own, and
    // a set with no known ageing time gives 0, as does an empty one.
    const Case cases[] = {
        {{kBrLan, kEth0}, 300}, {{kBrLan, 8}, 600}, {{kEth0, 9}, 0}, {{}, 0},
    };
    for (const Case &c : cases) {
        Array<int32_t> set;
        for (int32_t i : c.lan)
            set.push(i);
        EXPECT_EQ(hgwcli::bridge_ageing_s(lan.kernel, set), c.want);
    }
}

TEST(LanInterfaces, LinkNames)
{
    Lan lan;
    EXPECT_STREQ(hgwcli::link_name(lan.kernel, kWl0), "wl0");
    EXPECT_STREQ(hgwcli::link_name(lan.kernel, kLan2), "lan2");
    // An index without a link gives null, not an empty string.
    EXPECT_EQ(hgwcli::link_name(lan.kernel, 99), nullptr);
    EXPECT_EQ(hgwcli::link_name(lan.kernel, 0), nullptr);
    // Out of order, as a hand-made table may be.
    lan.kernel.links.push(link(3000, "late"));
    // Index 20 now follows 3000, so a lookup that relied on rising order alone would miss one of
    // the two.
    lan.kernel.links.push(link(20, "early"));
    EXPECT_STREQ(hgwcli::link_name(lan.kernel, 20), "early");
    EXPECT_STREQ(hgwcli::link_name(lan.kernel, 3000), "late");
}

} // namespace
