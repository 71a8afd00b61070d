// SPDX-License-Identifier: MIT
// The kernel's side of watch, without a kernel: the mirror of the tables
// that notifications keep (replace by key, delete, a bridge entry's move,
// the bridge's delete of a host's entry, the ages advanced), and the
// comparison of two merged views that gives the events.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <linux/neighbour.h>

#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "host_view_diff.h"
#include "kernel_mirror.h"

namespace {

using hgwcli::Active;
using hgwcli::ActiveReason;
using hgwcli::Array;
using hgwcli::HostAddress;
using hgwcli::KernelMirror;
using hgwcli::KernelTables;
using hgwcli::LanEvent;
using hgwcli::LanHost;
using hgwcli::LanView;
namespace nl = hgwcli::nl;

constexpr int32_t kBridge = 10;

void mac_of(uint8_t last, uint8_t (&mac)[6])
{
    const uint8_t m[6] = {0x02, 0, 0, 0, 0, last};
    memcpy(mac, m, 6);
}

std::string mac_text(const uint8_t *mac)
{
    return hgw::mac_colon_lower(mac).text;
}

// ------------------------------------------------------------ the mirror

// A learned bridge entry of host `host` on port `port`; deleted for a
// delete notification.
nl::FdbEntry fdb(uint8_t host, int32_t port, bool deleted = false, uint16_t state = NUD_REACHABLE)
{
    nl::FdbEntry f{};
    f.ifindex = port;
    f.master = kBridge;
    mac_of(host, f.mac);
    f.has_mac = true;
    f.state = state;
    f.flags = NTF_MASTER;
    f.has_cacheinfo = true;
    f.updated_cs = 100;
    f.deleted = deleted;
    return f;
}

// A neighbour entry of 192.168.1.<host> on the bridge.
nl::NeighbourEntry neigh(uint8_t host, uint16_t state, bool deleted = false)
{
    nl::NeighbourEntry n{};
    n.ifindex = kBridge;
    n.family = AF_INET;
    n.address_len = 4;
    const uint8_t a[4] = {192, 168, 1, host};
    memcpy(n.address, a, 4);
    mac_of(host, n.mac);
    n.has_mac = state != NUD_FAILED && state != NUD_INCOMPLETE;
    n.state = state;
    n.has_cacheinfo = true;
    n.confirmed_cs = 200;
    n.deleted = deleted;
    return n;
}

nl::LinkEntry link(int32_t ifindex, const char *name, bool deleted = false)
{
    nl::LinkEntry l{};
    l.ifindex = ifindex;
    snprintf(l.name, sizeof l.name, "%s", name);
    l.master = ifindex == kBridge ? 0 : kBridge;
    l.deleted = deleted;
    return l;
}

// One read of the socket: what it gave of each kind.
struct Batch {
    std::vector<nl::NeighbourEntry> neighbours;
    std::vector<nl::FdbEntry> fdb;
    std::vector<nl::LinkEntry> links;
};

struct MirrorCase {
    const char *name;
    Batch start;                 // the first read of the tables
    std::vector<Batch> batches;  // notifications, one read each
    // What the mirror holds then: "fdb HOST@PORT", "neigh HOST STATE",
    // "link IFINDEX NAME", in key order; and the MACs it counts as removed.
    std::vector<std::string> held;
    std::vector<uint8_t> removed;
};

void PrintTo(const MirrorCase &c, std::ostream *os)
{
    *os << c.name;
}

template <typename T>
Array<T> array_of(const std::vector<T> &v)
{
    Array<T> a;
    for (const T &e : v)
        a.push(e);
    return a;
}

std::vector<std::string> held_by(const KernelMirror &m)
{
    KernelTables t;
    m.tables_at(0, t);
    std::vector<std::string> out;
    for (const auto &f : t.fdb)
        out.push_back("fdb " + std::to_string(f.mac[5]) + "@" + std::to_string(f.ifindex));
    for (const auto &n : t.neighbours)
        out.push_back("neigh " + std::to_string(n.address[3]) + " " + std::to_string(n.state) +
                      (n.state == NUD_FAILED ? " " + (n.has_mac ? mac_text(n.mac) : "-") : ""));
    for (const auto &l : t.links)
        out.push_back("link " + std::to_string(l.ifindex) + " " + l.name);
    return out;
}

class Mirror : public testing::TestWithParam<MirrorCase> {};

// Each row: the tables after the notifications, as the kernel holds them.
TEST_P(Mirror, HoldsTheKernelsTablesAfterTheNotifications)
{
    const MirrorCase &c = GetParam();
    KernelMirror m;
    KernelTables first;
    first.neighbours = array_of(c.start.neighbours);
    first.fdb = array_of(c.start.fdb);
    first.links = array_of(c.start.links);
    m.reset(first, 0);
    for (const Batch &b : c.batches)
        m.apply(array_of(b.neighbours), array_of(b.fdb), array_of(b.links), 0);
    EXPECT_EQ(held_by(m), c.held);
    std::vector<uint8_t> removed;
    for (int host = 0; host < 256; host++) {
        uint8_t mac[6];
        mac_of(static_cast<uint8_t>(host), mac);
        if (m.removed(mac))
            removed.push_back(static_cast<uint8_t>(host));
    }
    EXPECT_EQ(removed, c.removed);
}

constexpr uint16_t R = NUD_REACHABLE, S = NUD_STALE, F = NUD_FAILED;

INSTANTIATE_TEST_SUITE_P(
    Notifications, Mirror,
    testing::Values(
        MirrorCase{"start_only", {{neigh(1, R)}, {fdb(1, 3)}, {link(3, "eth0")}}, {},
                   {"fdb 1@3", "neigh 1 " + std::to_string(R), "link 3 eth0"}, {}},
        MirrorCase{"new_entries_join_in_key_order",
                   {{neigh(5, R)}, {fdb(5, 3)}, {}},
                   {{{neigh(2, S)}, {fdb(2, 4), fdb(9, 3)}, {link(4, "eth1")}}},
                   {"fdb 2@4", "fdb 5@3", "fdb 9@3", "neigh 2 " + std::to_string(S),
                    "neigh 5 " + std::to_string(R), "link 4 eth1"},
                   {}},
        MirrorCase{"a_change_replaces_its_key",
                   {{neigh(1, R)}, {}, {}},
                   {{{neigh(1, S)}, {}, {}}, {{neigh(1, F)}, {}, {}}},
                   {"neigh 1 " + std::to_string(F) + " 02:00:00:00:00:01"},
                   {}},
        // FAILED comes without a MAC: it keeps the one its entry had.
        MirrorCase{"failed_keeps_the_mac_it_had",
                   {{neigh(1, R)}, {}, {}},
                   {{{neigh(1, F), neigh(2, F)}, {}, {}}},
                   {"neigh 1 " + std::to_string(F) + " 02:00:00:00:00:01",
                    "neigh 2 " + std::to_string(F) + " -"},
                   {}},
        MirrorCase{"the_last_of_one_read_counts",
                   {},
                   {{{neigh(1, R), neigh(1, S), neigh(1, R)}, {}, {}}},
                   {"neigh 1 " + std::to_string(R)},
                   {}},
        MirrorCase{"a_delete_removes",
                   {{neigh(1, R), neigh(2, R)}, {}, {link(3, "eth0"), link(4, "eth1")}},
                   {{{neigh(1, R, true)}, {}, {link(3, "eth0", true)}}},
                   {"neigh 2 " + std::to_string(R), "link 4 eth1"},
                   {}},
        MirrorCase{"a_delete_of_what_is_not_held_is_nothing", {}, {{{neigh(1, R, true)}, {fdb(1, 3, true)}, {}}},
                   {}, {}},
        // A move: the new port's entry, no delete before it.
        MirrorCase{"a_move_ends_the_old_port", {{}, {fdb(1, 3), fdb(2, 3)}, {}},
                   {{{}, {fdb(1, 4)}, {}}}, {"fdb 1@4", "fdb 2@3"}, {}},
        MirrorCase{"two_moves_in_one_read_the_later_stays", {{}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 5), fdb(1, 4)}, {}}}, {"fdb 1@4"}, {}},
        MirrorCase{"the_same_port_again_is_no_move", {{}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 3)}, {}}}, {"fdb 1@3"}, {}},
        // The bridge deletes a host's entry (its port lost its link).
        MirrorCase{"the_bridges_delete_marks_the_host", {{}, {fdb(1, 3), fdb(2, 3)}, {}},
                   {{{}, {fdb(1, 3, true)}, {}}}, {"fdb 2@3"}, {1}},
        MirrorCase{"learned_again_it_is_not_removed", {{}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 3, true)}, {}}, {{}, {fdb(1, 4)}, {}}}, {"fdb 1@4"}, {}},
        MirrorCase{"deleted_and_learned_in_one_read", {{}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 3, true), fdb(1, 4)}, {}}}, {"fdb 1@4"}, {}},
        MirrorCase{"a_permanent_entry_is_no_host", {{}, {fdb(1, 3, false, NUD_PERMANENT)}, {}},
                   {{{}, {fdb(1, 3, true, NUD_PERMANENT)}, {}}}, {}, {}},
        // A confirmation later is evidence again; one of the same read as
        // the delete came before it.
        MirrorCase{"reachable_later_undoes_the_mark", {{neigh(1, R)}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 3, true)}, {}}, {{neigh(1, R)}, {}, {}}},
                   {"neigh 1 " + std::to_string(R)}, {}},
        MirrorCase{"reachable_in_the_deletes_read_does_not",
                   {{neigh(1, S)}, {fdb(1, 3)}, {}},
                   {{{neigh(1, R)}, {fdb(1, 3, true)}, {}}},
                   {"neigh 1 " + std::to_string(R)}, {1}},
        MirrorCase{"stale_is_no_evidence", {{neigh(1, R)}, {fdb(1, 3)}, {}},
                   {{{}, {fdb(1, 3, true)}, {}}, {{neigh(1, S)}, {}, {}}},
                   {"neigh 1 " + std::to_string(S)}, {1}}),
    [](const testing::TestParamInfo<MirrorCase> &info) { return std::string(info.param.name); });

// The ages were the kernel's when each entry came: advanced by the time
// since, in centiseconds; entries without cache times stay without.
TEST(MirrorAges, AdvanceByTheTimeSinceEachEntryCame)
{
    KernelMirror m;
    KernelTables first;
    first.fdb.push(fdb(1, 3));          // updated 100 cs at 1,000 ms
    first.neighbours.push(neigh(1, R)); // confirmed 200 cs at 1,000 ms
    m.reset(first, 1000);
    Array<nl::FdbEntry> later;
    later.push(fdb(2, 3));              // at 3,000 ms
    nl::FdbEntry bare = fdb(3, 3);
    bare.has_cacheinfo = false;
    bare.updated_cs = 0;
    later.push(bare);
    m.apply({}, later, {}, 3000);
    KernelTables t;
    m.tables_at(3500, t);
    ASSERT_EQ(t.fdb.size(), 3u);
    EXPECT_EQ(t.fdb[0].updated_cs, 100u + 250u);
    EXPECT_EQ(t.fdb[1].updated_cs, 100u + 50u);
    EXPECT_EQ(t.fdb[2].updated_cs, 0u);
    ASSERT_EQ(t.neighbours.size(), 1u);
    EXPECT_EQ(t.neighbours[0].confirmed_cs, 200u + 250u);
    // A clock read before the entry came takes nothing off.
    m.tables_at(0, t);
    EXPECT_EQ(t.fdb[0].updated_cs, 100u);
    // Near the top, an age stays at the top.
    KernelTables old;
    nl::FdbEntry aged = fdb(1, 3);
    aged.updated_cs = UINT32_MAX - 5;
    old.fdb.push(aged);
    m.reset(old, 0);
    m.tables_at(1000000, t);
    EXPECT_EQ(t.fdb[0].updated_cs, UINT32_MAX);
}

// The bridge table read again replaces the kept one, and a host it holds
// again is no longer removed.
TEST(MirrorReread, ReplacesTheBridgeTableAndTheMarksOfWhatIsBack)
{
    KernelMirror m;
    KernelTables first;
    first.fdb.push(fdb(1, 3));
    first.fdb.push(fdb(2, 3));
    first.neighbours.push(neigh(1, R));
    m.reset(first, 0);
    Array<nl::FdbEntry> gone;
    gone.push(fdb(1, 3, true));
    gone.push(fdb(2, 3, true));
    m.apply({}, gone, {}, 0);
    uint8_t one[6], two[6];
    mac_of(1, one);
    mac_of(2, two);
    ASSERT_TRUE(m.removed(one) && m.removed(two));
    Array<nl::FdbEntry> fresh;
    fresh.push(fdb(2, 4));
    m.reset_fdb(fresh, 0);
    EXPECT_TRUE(m.removed(one));
    EXPECT_FALSE(m.removed(two));
    EXPECT_EQ(held_by(m), (std::vector<std::string>{"fdb 2@4", "neigh 1 " + std::to_string(R)}));
}

// ------------------------------------------------------------ the views compared

struct Addr {
    const char *text;
    uint16_t state;     // 0: no neighbour entry
    uint8_t from;       // HostSource bits
};

struct HostSpec {
    uint8_t mac;
    Active active;
    ActiveReason reason;
    int32_t bridge_port;
    std::vector<Addr> addresses;
};

constexpr uint8_t kN = hgwcli::kFromNeighbour, kT = hgwcli::kFromTable;

LanView view_of(const std::vector<HostSpec> &specs)
{
    LanView v;
    for (const HostSpec &s : specs) {
        LanHost h;
        mac_of(s.mac, h.mac);
        h.active = s.active;
        h.reason = s.reason;
        h.bridge_port = s.bridge_port;
        h.first_address = static_cast<uint32_t>(v.addresses.size());
        for (int family : {AF_INET, AF_INET6}) {
            for (const Addr &a : s.addresses) {
                HostAddress ha{};
                if (inet_pton(family, a.text, ha.address) != 1)
                    continue;
                ha.family = static_cast<uint8_t>(family);
                ha.state = a.state;
                ha.from = a.from;
                v.addresses.push(ha);
                (family == AF_INET ? h.ipv4_count : h.ipv6_count)++;
            }
        }
        v.hosts.push(h);
    }
    return v;
}

struct DiffCase {
    const char *name;
    std::vector<HostSpec> before, after;
    std::vector<std::string> events;
};

void PrintTo(const DiffCase &c, std::ostream *os)
{
    *os << c.name;
}

class Diff : public testing::TestWithParam<DiffCase> {};

// "EVENT MAC [ADDRESS]", as report is called.
std::vector<std::string> events_of(const LanView &before, const LanView &after)
{
    hgwcli::HostIndex bi, ai;
    bi.build(before);
    ai.build(after);
    std::vector<std::string> got;
    hgwcli::diff_views(
        before, bi, after, ai,
        [](const LanHost &h, const LanView &) { return hgwcli::Presence{h.active, h.reason}; },
        [&](LanEvent e, const LanHost *was, const LanHost *now, const HostAddress *a) {
            const LanHost &h = now != nullptr ? *now : *was;
            std::string s = std::string(hgwcli::event_name(e)) + " " + mac_text(h.mac);
            if (e == LanEvent::kChanged)
                s += " " + std::to_string(was->bridge_port) + "->" + std::to_string(now->bridge_port);
            if (a != nullptr) {
                char t[64];
                inet_ntop(a->family, a->address, t, sizeof t);
                s += std::string(" ") + t;
            }
            got.push_back(s);
            return true;
        });
    return got;
}

TEST_P(Diff, GivesTheEventsOfEachHost)
{
    const DiffCase &c = GetParam();
    EXPECT_EQ(events_of(view_of(c.before), view_of(c.after)), c.events);
}

constexpr Active Y = Active::kYes, N = Active::kNo, U = Active::kUnknown;
constexpr ActiveReason kFdb = ActiveReason::kFdbSeen, kNeigh = ActiveReason::kNeighReachable,
                       kNot = ActiveReason::kNotSeen, kFail = ActiveReason::kNeighFailed,
                       kNoData = ActiveReason::kNoKernelData;

INSTANTIATE_TEST_SUITE_P(
    Views, Diff,
    testing::Values(
        DiffCase{"nothing_changed", {{1, Y, kFdb, 3, {{"192.168.1.1", R, kN}}}},
                 {{1, Y, kFdb, 3, {{"192.168.1.1", R, kN}}}}, {}},
        DiffCase{"first_evidence", {{1, N, kNot, 0, {}}}, {{1, Y, kFdb, 3, {}}},
                 {"active 02:00:00:00:00:01"}},
        DiffCase{"a_new_host_with_evidence",
                 {},
                 {{2, Y, kNeigh, 0, {{"192.168.1.2", R, kN}, {"fd00:1::2", R, kN}}}},
                 {"address_added 02:00:00:00:00:02 192.168.1.2",
                  "address_added 02:00:00:00:00:02 fd00:1::2", "active 02:00:00:00:00:02"}},
        DiffCase{"a_new_host_without_evidence", {}, {{2, N, kNot, 0, {}}}, {}},
        DiffCase{"unknown_to_yes_is_active", {{1, U, kNoData, 0, {}}}, {{1, Y, kFdb, 3, {}}},
                 {"active 02:00:00:00:00:01"}},
        DiffCase{"yes_to_unknown_says_nothing", {{1, Y, kFdb, 3, {}}}, {{1, U, kNoData, 3, {}}}, {}},
        DiffCase{"evidence_ran_out", {{1, Y, kFdb, 3, {}}}, {{1, N, kNot, 3, {}}},
                 {"inactive 02:00:00:00:00:01"}},
        DiffCase{"failed_neighbour", {{1, Y, kNeigh, 0, {{"192.168.1.1", R, kN}}}},
                 {{1, N, kFail, 0, {{"192.168.1.1", F, kN}}}},
                 {"address_removed 02:00:00:00:00:01 192.168.1.1", "inactive 02:00:00:00:00:01"}},
        DiffCase{"no_to_no_is_nothing", {{1, N, kNot, 0, {}}}, {{1, N, kFail, 0, {}}}, {}},
        DiffCase{"a_move", {{1, Y, kFdb, 3, {}}}, {{1, Y, kFdb, 4, {}}},
                 {"changed 02:00:00:00:00:01 3->4"}},
        DiffCase{"a_port_gained_or_lost_is_no_move", {{1, Y, kFdb, 0, {}}, {2, Y, kFdb, 3, {}}},
                 {{1, Y, kFdb, 3, {}}, {2, N, kNot, 0, {}}}, {"inactive 02:00:00:00:00:02"}},
        DiffCase{"addresses_come_and_go",
                 {{1, Y, kFdb, 3, {{"192.168.1.1", R, kN}, {"fe80::1", S, kN}}}},
                 {{1, Y, kFdb, 3, {{"192.168.1.1", S, kN}, {"fd00:1::1", R, kN}}}},
                 {"address_removed 02:00:00:00:00:01 fe80::1",
                  "address_added 02:00:00:00:00:01 fd00:1::1"}},
        // The table's address has its own events.
        DiffCase{"the_tables_address_is_not_the_kernels",
                 {{1, N, kNot, 0, {{"192.168.1.1", 0, kT}}}},
                 {{1, N, kNot, 0, {{"192.168.1.9", 0, kT}}}}, {}},
        DiffCase{"the_kernel_names_the_tables_address",
                 {{1, N, kNot, 0, {{"192.168.1.1", 0, kT}}}},
                 {{1, N, kNot, 0, {{"192.168.1.1", S, kT | kN}}}},
                 {"address_added 02:00:00:00:00:01 192.168.1.1"}},
        DiffCase{"failed_then_back", {{1, N, kFail, 0, {{"fd00:1::1", F, kN}}}},
                 {{1, Y, kNeigh, 0, {{"fd00:1::1", R, kN}}}},
                 {"address_added 02:00:00:00:00:01 fd00:1::1", "active 02:00:00:00:00:01"}},
        DiffCase{"a_host_gone",
                 {{1, Y, kFdb, 3, {{"192.168.1.1", R, kN}}}, {2, N, kNot, 0, {}}},
                 {},
                 {"address_removed 02:00:00:00:00:01 192.168.1.1", "inactive 02:00:00:00:00:01"}},
        // Hosts of the new view in its order, then those gone.
        DiffCase{"order",
                 {{3, Y, kFdb, 3, {}}, {1, N, kNot, 0, {}}},
                 {{2, Y, kFdb, 4, {}}, {1, Y, kNeigh, 0, {}}},
                 {"active 02:00:00:00:00:02", "active 02:00:00:00:00:01",
                  "inactive 02:00:00:00:00:03"}}),
    [](const testing::TestParamInfo<DiffCase> &info) { return std::string(info.param.name); });

// A stop from report ends the comparison there.
TEST(DiffStop, EndsAtTheFirstFalse)
{
    const LanView before = view_of({});
    const LanView after = view_of({{1, Y, kFdb, 3, {}}, {2, Y, kFdb, 3, {}}});
    hgwcli::HostIndex bi, ai;
    bi.build(before);
    ai.build(after);
    int calls = 0;
    EXPECT_FALSE(hgwcli::diff_views(
        before, bi, after, ai,
        [](const LanHost &h, const LanView &) { return hgwcli::Presence{h.active, h.reason}; },
        [&](LanEvent, const LanHost *, const LanHost *, const HostAddress *) {
            calls++;
            return false;
        }));
    EXPECT_EQ(calls, 1);
}

struct PresenceCase {
    Active active;
    ActiveReason reason;
    bool removed;
    Active want;
    ActiveReason want_reason;
};

// A host the bridge deleted is away until a bridge entry is back: a
// REACHABLE neighbour from before the delete is no evidence.
TEST(WatchedPresence, TheBridgesDeleteOutweighsAnOldNeighbour)
{
    const PresenceCase rows[] = {
        {Y, kNeigh, true, N, ActiveReason::kFdbRemoved},
        {Y, kFdb, true, Y, kFdb},
        {N, kNot, true, N, ActiveReason::kFdbRemoved},
        {N, kFail, true, N, ActiveReason::kFdbRemoved},
        {U, kNoData, true, U, kNoData},
        {Y, kNeigh, false, Y, kNeigh},
        {N, kNot, false, N, kNot},
    };
    for (const PresenceCase &r : rows) {
        LanHost h;
        h.active = r.active;
        h.reason = r.reason;
        const hgwcli::Presence p = hgwcli::watched_presence(h, r.removed);
        EXPECT_EQ(p.active, r.want) << hgwcli::reason_name(r.reason) << " removed=" << r.removed;
        EXPECT_EQ(p.reason, r.want_reason) << hgwcli::reason_name(r.reason);
    }
}

} // namespace
