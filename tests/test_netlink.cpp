// SPDX-License-Identifier: MIT
// The kernel reader of the command's model (view/netlink): hand-made
// messages in both byte orders for the framing, the decoders and the
// filters, and a live dump in a network namespace of the test's own,
// compared with what iproute2 prints there.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "netlink.h"
#include "support/netns.h"

namespace {

namespace nl = hgwcli::nl;
using nl::ByteOrder;

// The hand-made tests share one path: a Builder lays out a datagram in a chosen byte order,
// parse() runs the reader over it, and the Parsed it fills is checked. The tables of bad
// attributes and of framing faults go through this list, so a row that holds in one order and
// fails in the other names the order through order_name. The live test does not use it, since a
// running kernel sends its own order.
constexpr ByteOrder kOrders[] = {ByteOrder::kLittle, ByteOrder::kBig};
const char *order_name(ByteOrder o) { return o == ByteOrder::kBig ? "big" : "little"; }

// ------------------------------------------------------------ a message builder

// Netlink messages as a kernel of the given byte order would send them.
class Builder {
public:
    // The order is fixed for the builder's lifetime, because store16 and store32 consult it for
    // each field. Methods append to bytes and return the builder, so a message reads as one chain
    // from begin to end; several messages in a row make one datagram.
    explicit Builder(ByteOrder order) : order_(order) {}

    // Writes the 16-byte nlmsghdr: length, type, flags, sequence, port id. The length goes in as 0
    // and is patched by end, which finds it through start_, so a message must be ended before the
    // next begin or its length stays 0.
    Builder &begin(uint16_t type, uint32_t seq, uint16_t flags = NLM_F_MULTI)
    {
        start_ = bytes.size();
        u32(0).u16(type).u16(flags).u32(seq).u32(4242);
        return *this;
    }
    // Sets nlmsg_len to what was added since begin (or to len), then pads.
    Builder &end(int64_t len = -1)
    {
        // The length is taken before pad(), as netlink wants it: a message of 38 bytes says 38 and
        // occupies 40. An explicit len, 0 included, replaces it so that tests can lie about the
        // size; this is why the default is a negative number and the parameter is wider than the
        // field.
        put32(start_, len < 0 ? static_cast<uint32_t>(bytes.size() - start_)
                              : static_cast<uint32_t>(len));
        pad();
        return *this;
    }
    // The 12 bytes of struct ndmsg: family, one and two bytes of padding, ifindex, state, flags,
    // type. The family decides where the reader puts the entry: AF_BRIDGE goes to the fdb, AF_INET
    // and AF_INET6 to the neighbours.
    Builder &ndmsg(uint8_t family, int32_t ifindex, uint16_t state, uint8_t flags = 0,
                   uint8_t type = RTN_UNICAST)
    {
        return u8(family).u8(0).u16(0).u32(static_cast<uint32_t>(ifindex)).u16(state).u8(flags).u8(
            type);
    }
    // The 16 bytes of struct ifinfomsg. Its last word, the change mask, is left at 0.
    Builder &ifinfomsg(int32_t ifindex, uint32_t flags, uint16_t type = 1)
    {
        return u8(AF_UNSPEC).u8(0).u16(type).u32(static_cast<uint32_t>(ifindex)).u32(flags).u32(0);
    }
    // The attribute's length covers its 4-byte header and the data, but not the padding. A MAC of
    // 6 bytes gives a length of 10 and takes 12 bytes in the message. The length field has 16
    // bits, so n must stay within 65531.
    Builder &attr(uint16_t type, const void *data, size_t n)
    {
        u16(static_cast<uint16_t>(4 + n)).u16(type);
        raw(data, n);
        return pad();
    }
    // The value is stored in the builder's order first and then copied as plain bytes; passing &v
    // to attr would write the order of the machine running the test.
    Builder &attr_u32(uint16_t type, uint32_t v)
    {
        uint8_t b[4];
        store32(b, v);
        return attr(type, b, 4);
    }
    Builder &attr_u16(uint16_t type, uint16_t v)
    {
        uint8_t b[2];
        store16(b, v);
        return attr(type, b, 2);
    }
    // The NUL is part of the payload, as the kernel sends strings: "v0" is 3 bytes of data and a
    // length of 7. Tests that want a string without its NUL call attr with a length of their own.
    Builder &attr_str(uint16_t type, const char *s) { return attr(type, s, strlen(s) + 1); }
    // Follows struct nda_cacheinfo: confirmed, used, updated, then the reference count, here 1.
    // The three ages are in hundredths of a second, which the reader's _cs fields keep.
    Builder &cacheinfo(uint32_t confirmed, uint32_t used, uint32_t updated)
    {
        uint8_t b[16];
        store32(b, confirmed);
        store32(b + 4, used);
        store32(b + 8, updated);
        store32(b + 12, 1);
        return attr(NDA_CACHEINFO, b, 16);
    }
    // Remembers where the nest's header starts and writes a length of 0 for nest_end to fill in.
    // The offsets form a stack, so nests may lie inside each other, as IFLA_INFO_DATA does inside
    // IFLA_LINKINFO.
    Builder &nest_begin(uint16_t type)
    {
        nests_.push_back(bytes.size());
        return u16(0).u16(type | NLA_F_NESTED);
    }
    // Closes the innermost open nest; there must be one, since back() on an empty vector is
    // undefined. The length runs from the nest's header to the current end, padding of the inner
    // attributes included: a nest holding the kind "veth" has 4 bytes of header and 9 padded to
    // 12, so 16.
    Builder &nest_end()
    {
        const size_t at = nests_.back();
        nests_.pop_back();
        uint8_t b[2];
        store16(b, static_cast<uint16_t>(bytes.size() - at));
        // The place is kept as an offset, not a pointer, because appending may have moved the
        // vector's storage since nest_begin.
        memcpy(&bytes[at], b, 2);
        return *this;
    }
    Builder &u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Builder &u16(uint16_t v)
    {
        uint8_t b[2];
        store16(b, v);
        return raw(b, 2);
    }
    Builder &u32(uint32_t v)
    {
        uint8_t b[4];
        store32(b, v);
        return raw(b, 4);
    }
    Builder &raw(const void *data, size_t n)
    {
        const auto *p = static_cast<const uint8_t *>(data);
        bytes.insert(bytes.end(), p, p + n);
        return *this;
    }
    // Aligns the size of the whole buffer, which equals aligning the message as long as each
    // message starts on a multiple of 4. end() keeps that true for the one that follows.
    Builder &pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
    // A dump's usual ending.
    Builder &done(uint32_t seq) { return begin(NLMSG_DONE, seq).u32(0).end(); }

    // Public so that a test can hand the datagram to parse(), or shorten it after the fact to drop
    // the last padding.
    std::vector<uint8_t> bytes;

private:
    void store16(uint8_t *b, uint16_t v) const
    {
        if (order_ == ByteOrder::kBig) {
            b[0] = static_cast<uint8_t>(v >> 8);
            b[1] = static_cast<uint8_t>(v);
        } else {
            b[0] = static_cast<uint8_t>(v);
            b[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    void store32(uint8_t *b, uint32_t v) const
    {
        // Byte i takes the bits at shift. For 0x01020304 the big order shifts by 24, 16, 8, 0 and
        // gives 01 02 03 04; the little order shifts by 0, 8, 16, 24 and gives 04 03 02 01.
        // Shifting the value keeps the result independent of the machine's own order.
        for (int i = 0; i < 4; i++) {
            const int shift = order_ == ByteOrder::kBig ? 24 - 8 * i : 8 * i;
            b[i] = static_cast<uint8_t>(v >> shift);
        }
    }
    void put32(size_t at, uint32_t v)
    {
        uint8_t b[4];
        store32(b, v);
        memcpy(&bytes[at], b, 4);
    }

    // start_ is the offset of the message last begun, and nests_ holds the offsets of nests still
    // open in it.
    ByteOrder order_;
    size_t start_ = 0;
    std::vector<size_t> nests_;
};

constexpr uint32_t kSeq = 0x01020304; // distinct bytes: a swapped read shows
// The first byte 0x02 has the multicast bit clear, so these pass the host filter. They differ in
// the last byte, which tells a neighbour's MAC from an fdb entry's in the checks.
const uint8_t kMac2[6] = {0x02, 0, 0, 0, 0, 0x02};
const uint8_t kMac3[6] = {0x02, 0, 0, 0, 0, 0x03};
const uint8_t kV4[4] = {192, 168, 77, 2};

// What one or more calls of parse() collected. Entries are appended, so parsing into the same
// object again continues the arrays; the cap test relies on this.
struct Parsed {
    hgwcli::Array<nl::NeighbourEntry> neighbours;
    hgwcli::Array<nl::FdbEntry> fdb;
    hgwcli::Array<nl::LinkEntry> links;
    nl::DatagramResult result;
};

// Runs the reader over one datagram with all three arrays as targets. The sink holds pointers into
// p, so p has to outlive the call. The defaults are those of a dump: replies to kSeq, and the
// reader's own cap.
void parse(const std::vector<uint8_t> &bytes, ByteOrder order, Parsed &p, uint32_t seq = kSeq,
           bool notifications = false, size_t cap = nl::kMaxDumpEntries)
{
    nl::Sink sink;
    sink.neighbours = &p.neighbours;
    sink.fdb = &p.fdb;
    sink.links = &p.links;
    nl::ParseOptions options;
    options.order = order;
    options.seq = seq;
    options.notifications = notifications;
    options.cap = cap;
    // A copy of exactly the datagram's size, so that ASan sees any read past it.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    nl::parse_datagram(exact.data(), exact.size(), options, sink, p.result);
}

// ------------------------------------------------------------ decoding

TEST(NetlinkDecode, EachKindInBothByteOrders)
{
    for (ByteOrder o : kOrders) {
        SCOPED_TRACE(order_name(o));
        // The address is fd00:1::2: the first four bytes here, the last one on the next line,
        // zeros between.
        uint8_t v6[16] = {0xfd, 0x00, 0, 1};
        v6[15] = 2;
        Builder b(o);
        // The numbers are chosen so that a swap changes them: ifindex 0x01000007 would come out as
        // 0x07000001, the VLAN 0x0102 as 0x0201. Small or symmetric values would hide a field read
        // in the machine's order.
        b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 0x01000007, NUD_REACHABLE, NTF_ROUTER)
            .attr(NDA_DST, kV4, 4).attr(NDA_LLADDR, kMac2, 6).cacheinfo(150, 0x01000200, 70000)
            .end();
        // A deletion is decoded like an addition and only marked: it must land in the same array
        // with deleted set. It carries no NDA_CACHEINFO, so has_cacheinfo must stay false.
        b.begin(RTM_DELNEIGH, kSeq).ndmsg(AF_INET6, 3, NUD_STALE).attr(NDA_DST, v6, 16)
            .attr(NDA_LLADDR, kMac2, 6).end();
        // The same message type as the first, but of family AF_BRIDGE, so it must end up in the
        // fdb array and not count among the neighbours.
        b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_BRIDGE, 4, NUD_NOARP, NTF_MASTER)
            .attr(NDA_LLADDR, kMac3, 6).attr_u32(NDA_MASTER, 0x00020002).attr_u16(NDA_VLAN, 0x0102)
            .cacheinfo(0, 9, 0x00030004).end();
        b.begin(RTM_NEWLINK, kSeq).ifinfomsg(0x00040004, IFF_UP | IFF_BROADCAST)
            .attr_str(IFLA_IFNAME, "v0").attr_u32(IFLA_MASTER, 0x00020002)
            .attr(IFLA_ADDRESS, kMac3, 6).attr(IFLA_OPERSTATE, "\x06", 1)
            .nest_begin(IFLA_LINKINFO).attr_str(IFLA_INFO_KIND, "veth").nest_end().end();
        // The forward delay of 7 comes before the ageing time, so a reader that took the first
        // number of IFLA_INFO_DATA would report 7 instead of 0x00012345. This link also has no
        // master, address or operstate, which checks the values for facts that are absent.
        b.begin(RTM_NEWLINK, kSeq).ifinfomsg(2, 0).attr_str(IFLA_IFNAME, "br0")
            .nest_begin(IFLA_LINKINFO).attr_str(IFLA_INFO_KIND, "bridge")
            .nest_begin(IFLA_INFO_DATA).attr_u32(IFLA_BR_FORWARD_DELAY, 7)
            .attr_u32(IFLA_BR_AGEING_TIME, 0x00012345).nest_end().nest_end().end();
        b.done(kSeq);
        Parsed p;
        parse(b.bytes, o, p);
        EXPECT_TRUE(p.result.done);
        EXPECT_FALSE(p.result.malformed);
        EXPECT_EQ(p.result.skipped, 0u);
        // An ASSERT, because the indexing that follows needs both entries to exist.
        ASSERT_EQ(p.neighbours.size(), 2u);
        const nl::NeighbourEntry &n4 = p.neighbours[0];
        EXPECT_EQ(n4.family, AF_INET);
        EXPECT_EQ(n4.ifindex, 0x01000007);
        EXPECT_EQ(n4.state, NUD_REACHABLE);
        EXPECT_EQ(n4.flags, NTF_ROUTER);
        EXPECT_EQ(n4.address_len, 4);
        EXPECT_EQ(memcmp(n4.address, kV4, 4), 0);
        EXPECT_TRUE(n4.has_mac);
        EXPECT_EQ(memcmp(n4.mac, kMac2, 6), 0);
        EXPECT_TRUE(n4.has_cacheinfo);
        EXPECT_EQ(n4.confirmed_cs, 150u);
        EXPECT_EQ(n4.used_cs, 0x01000200u);
        EXPECT_EQ(n4.updated_cs, 70000u);
        EXPECT_FALSE(n4.deleted);
        const nl::NeighbourEntry &n6 = p.neighbours[1];
        EXPECT_EQ(n6.family, AF_INET6);
        EXPECT_EQ(n6.address_len, 16);
        EXPECT_EQ(memcmp(n6.address, v6, 16), 0);
        EXPECT_EQ(n6.state, NUD_STALE);
        EXPECT_TRUE(n6.deleted);
        EXPECT_FALSE(n6.has_cacheinfo);
        ASSERT_EQ(p.fdb.size(), 1u);
        const nl::FdbEntry &f = p.fdb[0];
        EXPECT_EQ(f.ifindex, 4);
        EXPECT_EQ(f.master, 0x00020002u);
        EXPECT_TRUE(f.has_vlan);
        EXPECT_EQ(f.vlan, 0x0102);
        EXPECT_EQ(f.state, NUD_NOARP);
        EXPECT_EQ(f.flags, NTF_MASTER);
        EXPECT_EQ(memcmp(f.mac, kMac3, 6), 0);
        EXPECT_EQ(f.used_cs, 9u);
        EXPECT_EQ(f.updated_cs, 0x00030004u);
        ASSERT_EQ(p.links.size(), 2u);
        const nl::LinkEntry &v0 = p.links[0];
        EXPECT_EQ(v0.ifindex, 0x00040004);
        EXPECT_STREQ(v0.name, "v0");
        EXPECT_EQ(v0.master, 0x00020002u);
        EXPECT_EQ(v0.flags, static_cast<uint32_t>(IFF_UP | IFF_BROADCAST));
        EXPECT_EQ(v0.operstate, IF_OPER_UP);
        EXPECT_TRUE(v0.has_mac);
        EXPECT_STREQ(v0.kind, "veth");
        EXPECT_FALSE(v0.is_bridge);
        const nl::LinkEntry &br = p.links[1];
        EXPECT_STREQ(br.name, "br0");
        EXPECT_TRUE(br.is_bridge);
        EXPECT_TRUE(br.has_ageing);
        EXPECT_EQ(br.ageing_cs, 0x00012345u);
        EXPECT_FALSE(v0.has_ageing);
        // With no IFLA_MASTER the master is 0, which is no valid ifindex and so can mean "none".
        EXPECT_EQ(br.master, 0u);
        EXPECT_EQ(br.operstate, IF_OPER_UNKNOWN);
        EXPECT_FALSE(br.has_mac);
    }
}

// Attributes that are there but unusable: the entry stays, the fact does not.
struct BadAttribute {
    const char *name;
    // A plain function pointer, which the captureless lambdas of the table convert to. A row's
    // build adds messages without the ending; the test appends NLMSG_DONE itself.
    void (*build)(Builder &);
    bool (*holds)(const Parsed &);
};

// A row passes when the damaged attribute leaves its field at the empty value while the rest of
// the entry is still there. Most rows therefore also check a neighbour field that was sound, so
// that dropping the whole attribute list would fail them.
const BadAttribute kBadAttributes[] = {
    {"4-byte NDA_LLADDR",
     [](Builder &b) {
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_DST, kV4, 4)
             .attr(NDA_LLADDR, kMac2, 4).end();
     },
     [](const Parsed &p) {
         return p.neighbours.size() == 1 && !p.neighbours[0].has_mac &&
                p.neighbours[0].address_len == 4;
     }},
    {"IPv4 NDA_DST of 16 bytes",
     [](Builder &b) {
         const uint8_t a[16] = {1};
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_DST, a, 16)
             .attr(NDA_LLADDR, kMac2, 6).end();
     },
     [](const Parsed &p) {
         return p.neighbours.size() == 1 && p.neighbours[0].address_len == 0 &&
                p.neighbours[0].has_mac;
     }},
    {"short NDA_CACHEINFO",
     [](Builder &b) {
         const uint8_t c[8] = {1, 1, 1, 1, 1, 1, 1, 1};
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_CACHEINFO, c, 8)
             .end();
     },
     [](const Parsed &p) {
         return p.neighbours.size() == 1 && !p.neighbours[0].has_cacheinfo &&
                p.neighbours[0].updated_cs == 0;
     }},
    {"NDA_VLAN of 4 bytes, NDA_MASTER of 2",
     [](Builder &b) {
         // Both numbers have the other one's size. The reader must insist on the exact size:
         // taking 2 of the 4 bytes would give 5 in one byte order and 0 in the other.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_BRIDGE, 4, NUD_REACHABLE).attr_u32(NDA_VLAN, 5)
             .attr_u16(NDA_MASTER, 2).attr(NDA_LLADDR, kMac3, 6).end();
     },
     [](const Parsed &p) {
         return p.fdb.size() == 1 && !p.fdb[0].has_vlan && p.fdb[0].master == 0 &&
                p.fdb[0].has_mac;
     }},
    {"IFLA_IFNAME of 16 characters, no NUL",
     [](Builder &b) {
         // IFNAMSIZ is 16 with the NUL, so 16 characters leave no room for it. The name must come
         // out empty rather than cut, since a shortened name could be that of another interface.
         // The master after it is still read.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).attr(IFLA_IFNAME, "abcdefghijklmnop", 16)
             .attr_u32(IFLA_MASTER, 2).end();
     },
     [](const Parsed &p) {
         return p.links.size() == 1 && p.links[0].name[0] == '\0' && p.links[0].master == 2;
     }},
    {"IFLA_IFNAME of 16 characters and a NUL",
     [](Builder &b) {
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).attr_str(IFLA_IFNAME, "abcdefghijklmnop")
             .end();
     },
     [](const Parsed &p) { return p.links.size() == 1 && p.links[0].name[0] == '\0'; }},
    {"IFLA_IFNAME of 15 characters fits",
     [](Builder &b) {
         // The longest name that is valid: 15 characters and the NUL fill the 16 bytes exactly. It
         // guards the two rows above against a limit that is one too strict.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).attr_str(IFLA_IFNAME, "abcdefghijklmno")
             .end();
     },
     [](const Parsed &p) {
         return p.links.size() == 1 && strcmp(p.links[0].name, "abcdefghijklmno") == 0;
     }},
    {"IFLA_ADDRESS of 4 bytes (a tunnel)",
     [](Builder &b) {
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).attr(IFLA_ADDRESS, kV4, 4).end();
     },
     [](const Parsed &p) { return p.links.size() == 1 && !p.links[0].has_mac; }},
    {"IFLA_INFO_KIND past its nest",
     [](Builder &b) {
         // The nest says 12 bytes; the kind inside claims 16.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).u16(12).u16(IFLA_LINKINFO | NLA_F_NESTED)
             .u16(16).u16(IFLA_INFO_KIND).raw("brid", 4).attr_str(IFLA_IFNAME, "x").end();
     },
     [](const Parsed &p) {
         return p.links.size() == 1 && !p.links[0].is_bridge && p.links[0].kind[0] == '\0' &&
                strcmp(p.links[0].name, "x") == 0;
     }},
    {"IFLA_BR_AGEING_TIME of 2 bytes",
     [](Builder &b) {
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).nest_begin(IFLA_LINKINFO)
             .attr_str(IFLA_INFO_KIND, "bridge").nest_begin(IFLA_INFO_DATA)
             .attr_u16(IFLA_BR_AGEING_TIME, 300).nest_end().nest_end().end();
     },
     [](const Parsed &p) {
         return p.links.size() == 1 && p.links[0].is_bridge && !p.links[0].has_ageing &&
                p.links[0].ageing_cs == 0;
     }},
    {"another kind's IFLA_INFO_DATA is not a bridge's",
     [](Builder &b) {
         // Data before the kind, as nothing forbids: still read by the kind.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).nest_begin(IFLA_LINKINFO)
             .nest_begin(IFLA_INFO_DATA).attr_u32(IFLA_BR_AGEING_TIME, 300).nest_end()
             .attr_str(IFLA_INFO_KIND, "vlan").nest_end().end();
         // The second link has the same layout with the kind "bridge", so the row proves both
         // sides: the number is ignored for one kind and found for the other, although the kind
         // comes after the data.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(6, 0).nest_begin(IFLA_LINKINFO)
             .nest_begin(IFLA_INFO_DATA).attr_u32(IFLA_BR_AGEING_TIME, 300).nest_end()
             .attr_str(IFLA_INFO_KIND, "bridge").nest_end().end();
     },
     [](const Parsed &p) {
         return p.links.size() == 2 && !p.links[0].has_ageing && p.links[1].has_ageing &&
                p.links[1].ageing_cs == 300;
     }},
    {"IFLA_INFO_DATA past its nest",
     [](Builder &b) {
         // The data nest claims 40 bytes inside a linkinfo of 20.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(5, 0).u16(20).u16(IFLA_LINKINFO | NLA_F_NESTED)
             .attr_str(IFLA_INFO_KIND, "bridge").u16(40).u16(IFLA_INFO_DATA).end();
     },
     [](const Parsed &p) {
         return p.links.size() == 1 && p.links[0].is_bridge && !p.links[0].has_ageing;
     }},
    {"rta_len past the message keeps what came before",
     [](Builder &b) {
         // The length of 200 reaches far past the 10 bytes that are left. The walk cannot tell
         // where a next attribute would start, so it ends there, keeping the address it already
         // has.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_DST, kV4, 4)
             .u16(200).u16(NDA_LLADDR).raw(kMac2, 6).end();
     },
     [](const Parsed &p) {
         return p.neighbours.size() == 1 && p.neighbours[0].address_len == 4 &&
                !p.neighbours[0].has_mac;
     }},
    {"rta_len of 2 stops the walk",
     [](Builder &b) {
         // A length of 2 is less than the attribute's own header. Rounded up to 4 it would lead
         // exactly to the sound NDA_LLADDR behind it, so the missing MAC shows that the walk
         // stopped and did not step on.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).u16(2).u16(NDA_DST)
             .attr(NDA_LLADDR, kMac2, 6).end();
     },
     [](const Parsed &p) { return p.neighbours.size() == 1 && !p.neighbours[0].has_mac; }},
};

TEST(NetlinkDecode, UnusableAttributesAreLeftOut)
{
    for (const BadAttribute &c : kBadAttributes) {
        for (ByteOrder o : kOrders) {
            // Names the row and the byte order in a failure, since the checks below are the same
            // lines for the whole table.
            SCOPED_TRACE(std::string(c.name) + ", " + order_name(o));
            Builder b(o);
            c.build(b);
            b.done(kSeq);
            Parsed p;
            parse(b.bytes, o, p);
            EXPECT_TRUE(c.holds(p));
            EXPECT_TRUE(p.result.done); // the message framing was sound
        }
    }
}

// ------------------------------------------------------------ framing

struct Framing {
    // One datagram and the complete result expected of it. Counting entries over all three arrays
    // also catches one that lands in an array it should not be in.
    const char *name;
    void (*build)(Builder &);
    size_t entries;      // neighbours + fdb + links taken
    bool done, malformed;
    int error;
    size_t dropped, skipped;
    // Last and with a default, so the rows that are dumps can leave it out.
    bool notifications = false;
};

// A sound message of 48 bytes: 16 of header, 12 of ndmsg, 8 for the address and 12 for the MAC.
// Rows put it before a fault to show that earlier entries are kept, or after a point where reading
// must end to show that it did.
void one_neighbour(Builder &b, uint32_t seq = kSeq)
{
    b.begin(RTM_NEWNEIGH, seq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_DST, kV4, 4)
        .attr(NDA_LLADDR, kMac2, 6).end();
}

const Framing kFraming[] = {
    {"a header cut short",
     [](Builder &b) {
         one_neighbour(b);
         // Six bytes where a header needs 16. The sound message before them still counts, and the
         // rest makes the datagram malformed.
         b.raw("\x20\0\0\0\x1c\0", 6);
     },
     1, false, true, 0, 0, 0},
    {"nlmsg_len past the datagram",
     [](Builder &b) {
         // The message really has 36 bytes and the ending adds 20, so 400 points past the
         // datagram's 56. Nothing of it may be taken, and the NLMSG_DONE behind it is not reached,
         // hence done is false.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).attr(NDA_DST, kV4, 4).end(
             400);
         b.done(kSeq);
     },
     0, false, true, 0, 0, 0},
    {"a zero nlmsg_len",
     [](Builder &b) {
         one_neighbour(b);
         // A length of 0 would move a walk forward by nothing and keep it on this message for
         // good. It has to be an error, not an empty message.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).end(0);
         b.done(kSeq);
     },
     1, false, true, 0, 0, 0},
    {"nlmsg_len below the header",
     [](Builder &b) {
         // One less than the 16-byte header, the largest length that is still impossible.
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET, 2, NUD_REACHABLE).end(15);
         b.done(kSeq);
     },
     0, false, true, 0, 0, 0},
    {"a neighbour message shorter than ndmsg",
     [](Builder &b) {
         // The framing is sound but the bodies are short: 8 bytes where ndmsg has 12, and 4 where
         // ifinfomsg has 16. Such messages are skipped and counted, and the walk goes on to the
         // ending, unlike after a bad nlmsg_len.
         b.begin(RTM_NEWNEIGH, kSeq).u32(AF_INET).u32(2).end();
         b.begin(RTM_NEWLINK, kSeq).u32(0).end();
         b.done(kSeq);
     },
     0, true, false, 0, 0, 2},
    {"NLMSG_ERROR with -EOPNOTSUPP",
     [](Builder &b) {
         // The kernel sends the error negated, followed by the header of the request it answers,
         // for which 16 bytes of filler stand here. The result holds the positive number, and the
         // dump is over without being done.
         b.begin(NLMSG_ERROR, kSeq, 0).u32(static_cast<uint32_t>(-EOPNOTSUPP)).raw(
             "0123456789abcdef", 16).end();
         one_neighbour(b); // after the error: not read
     },
     0, false, false, EOPNOTSUPP, 0, 0},
    {"NLMSG_ERROR without its error number",
     [](Builder &b) { b.begin(NLMSG_ERROR, kSeq, 0).u16(0).end(); },
     0, false, true, 0, 0, 0},
    {"NLMSG_ERROR 0 (an acknowledgement)",
     [](Builder &b) {
         // Error 0 is not an error: the walk continues, and both the neighbour and the ending
         // behind it are read.
         b.begin(NLMSG_ERROR, kSeq, 0).u32(0).raw("0123456789abcdef", 16).end();
         one_neighbour(b);
         b.done(kSeq);
     },
     1, true, false, 0, 0, 0},
    {"NLMSG_DONE of a failed dump",
     [](Builder &b) {
         one_neighbour(b);
         // NLMSG_DONE carries a status too. A negative one means that the dump ended early: done
         // and error are both set, and the entry that came before is kept.
         b.begin(NLMSG_DONE, kSeq).u32(static_cast<uint32_t>(-EINTR)).end();
     },
     1, true, false, EINTR, 0, 0},
    {"nothing read after NLMSG_DONE",
     [](Builder &b) {
         b.done(kSeq);
         one_neighbour(b);
     },
     0, true, false, 0, 0, 0},
    {"another sequence number, and 0, are dropped",
     [](Builder &b) {
         // A reply is recognised by its sequence number. Messages of another request, or
         // notifications with 0, are counted as dropped, not as skipped, which is for messages of
         // our own that the reader cannot use.
         one_neighbour(b, kSeq + 1);
         one_neighbour(b, 0);
         one_neighbour(b);
         b.done(kSeq);
     },
     1, true, false, 0, 2, 0},
    {"notifications take sequence 0",
     [](Builder &b) {
         // With notifications on, 0 is the number expected and seq is not used; 77 is a reply to
         // somebody and is dropped. No NLMSG_DONE ends a notification, so done stays false.
         one_neighbour(b, 0);
         one_neighbour(b, 77);
     },
     1, false, false, 0, 1, 0, true},
    {"NLMSG_NOOP passes, unknown types are skipped",
     [](Builder &b) {
         // NLMSG_NOOP is not counted at all. The two skipped are the route, a type the reader does
         // not handle, and the neighbour of family AF_PACKET, which is neither an address nor a
         // bridge entry.
         b.begin(NLMSG_NOOP, kSeq).end();
         b.begin(RTM_NEWROUTE, kSeq).raw("\0\0\0\0\0\0\0\0\0\0\0\0", 12).end();
         b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_PACKET, 2, NUD_REACHABLE).end();
         one_neighbour(b);
         b.done(kSeq);
     },
     1, true, false, 0, 0, 2},
    {"the last message without its padding",
     [](Builder &b) {
         // The message is 38 bytes long and padded to 40; the resize takes the padding off again.
         // Its length is then exactly the datagram's, and stepping on by the rounded 40 would pass
         // the end, which must count as the end and not as malformed.
         b.begin(RTM_NEWLINK, kSeq).ifinfomsg(1, 0).u16(6).u16(IFLA_IFNAME).raw("l", 2).end();
         b.bytes.resize(b.bytes.size() - 2);
     },
     1, false, false, 0, 0, 0},
};

TEST(NetlinkFraming, NeverReadsPastALength)
{
    for (const Framing &c : kFraming) {
        for (ByteOrder o : kOrders) {
            SCOPED_TRACE(std::string(c.name) + ", " + order_name(o));
            Builder b(o);
            c.build(b);
            Parsed p;
            parse(b.bytes, o, p, kSeq, c.notifications);
            EXPECT_EQ(p.neighbours.size() + p.fdb.size() + p.links.size(), c.entries);
            EXPECT_EQ(p.result.done, c.done);
            EXPECT_EQ(p.result.malformed, c.malformed);
            EXPECT_EQ(p.result.error, c.error);
            EXPECT_EQ(p.result.dropped, c.dropped);
            EXPECT_EQ(p.result.skipped, c.skipped);
        }
    }
}

TEST(NetlinkFraming, WrongByteOrderIsRefusedNotMisread)
{
    // A little-endian dump read as big-endian: the lengths come out huge.
    Builder b(ByteOrder::kLittle);
    // Its length of 48 is 0x30, which reads as 0x30000000 in the other order, about 805 million,
    // and fails the check against the datagram's size before anything is decoded.
    one_neighbour(b);
    b.done(kSeq);
    Parsed p;
    parse(b.bytes, ByteOrder::kBig, p);
    EXPECT_TRUE(p.result.malformed);
    EXPECT_EQ(p.neighbours.size(), 0u);
}

TEST(NetlinkFraming, DumpIsCutAtTheCapAndSaysSo)
{
    // Pins the cap that parse() and the live dumps use by default.
    EXPECT_EQ(nl::kMaxDumpEntries, 100000u);
    Builder b(nl::native_order());
    // Five neighbours and five fdb entries, interleaved, so that one array filling up does not
    // stop the other: the cap holds for each array by itself.
    for (int i = 0; i < 5; i++) {
        one_neighbour(b);
        b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_BRIDGE, 4, NUD_REACHABLE).attr(NDA_LLADDR, kMac3, 6)
            .end();
    }
    Parsed p;
    parse(b.bytes, nl::native_order(), p, kSeq, false, 3);
    EXPECT_EQ(p.neighbours.size(), 3u);
    EXPECT_EQ(p.fdb.size(), 3u);
    EXPECT_TRUE(p.result.cut);
    // Across datagrams the cap counts what the arrays already hold.
    Parsed again;
    parse(b.bytes, nl::native_order(), again, kSeq, false, 20);
    EXPECT_FALSE(again.result.cut);
    // The arrays hold 5 entries from the call before, so with a cap of 7 there is room for 2 of
    // the next 5. A cap counted per datagram would let all 5 in and give 10.
    parse(b.bytes, nl::native_order(), again, kSeq, false, 7);
    EXPECT_EQ(again.neighbours.size(), 7u);
    EXPECT_TRUE(again.result.cut);
}

TEST(NetlinkFraming, InterruptedDumpIsFlagged)
{
    Builder b(ByteOrder::kBig);
    // The kernel sets NLM_F_DUMP_INTR when its table changed during the dump. The entries are
    // still taken; the flag tells the caller that together they may not be one consistent state.
    b.begin(RTM_NEWNEIGH, kSeq, NLM_F_MULTI | NLM_F_DUMP_INTR).ndmsg(AF_INET, 2, NUD_STALE).end();
    b.done(kSeq);
    Parsed p;
    parse(b.bytes, ByteOrder::kBig, p);
    EXPECT_TRUE(p.result.interrupted);
    EXPECT_EQ(p.neighbours.size(), 1u);
}

// ------------------------------------------------------------ senders and receive errors

TEST(NetlinkSocket, OnlyTheKernelIsHeard)
{
    // The last two fields are the answers expected of from_kernel, first for a dump's reply and
    // then for a notification.
    struct Case {
        const char *name;
        uint16_t family;
        uint32_t pid, groups;
        socklen_t len;
        bool dump, notification;
    };
    const socklen_t full = sizeof(sockaddr_nl);
    // The kernel's port id is 0, so another value is another process whatever the group. A group
    // mask has bit n - 1 for group n: RTNLGRP_NEIGH is 3 and gives 4. Multicast is right for a
    // notification but never answers a dump. An address shorter than sockaddr_nl is refused even
    // though its fields look right.
    const Case cases[] = {
        {"the kernel", AF_NETLINK, 0, 0, full, true, true},
        {"another process", AF_NETLINK, 4321, 0, full, false, false},
        {"another process's multicast", AF_NETLINK, 4321, 1, full, false, false},
        {"the kernel's multicast group", AF_NETLINK, 0, 1u << (RTNLGRP_NEIGH - 1), full, false,
         true},
        {"a short address", AF_NETLINK, 0, 0, 4, false, false},
        {"not netlink", AF_UNIX, 0, 0, full, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sockaddr_nl a{};
        a.nl_family = c.family;
        a.nl_pid = c.pid;
        a.nl_groups = c.groups;
        EXPECT_EQ(nl::from_kernel(a, c.len, false), c.dump);
        EXPECT_EQ(nl::from_kernel(a, c.len, true), c.notification);
    }
}

TEST(NetlinkSocket, EnobufsMeansResynchronise)
{
    // ENOBUFS means that the socket's buffer overflowed and messages were lost. The socket still
    // works, but what was learnt from it is incomplete, so the state asks for a new dump; the
    // other errors here mean that there is no data.
    EXPECT_EQ(nl::receive_error_state(ENOBUFS), nl::DumpState::kResync);
    for (int e : {EBADF, ENOMEM, EMSGSIZE, ECONNREFUSED})
        EXPECT_EQ(nl::receive_error_state(e), nl::DumpState::kNoKernelData) << e;
}

// ------------------------------------------------------------ filters

TEST(NetlinkFilter, WhatCanBeAHost)
{
    const uint8_t bcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const uint8_t v6mcast[6] = {0x33, 0x33, 0, 0, 0, 1};
    const uint8_t v4mcast[6] = {0x01, 0x00, 0x5e, 0, 0, 1};
    const uint8_t local_admin[6] = {0x02, 0, 0, 0, 0, 1}; // unicast, locally administered
    // The multicast bit is clear in this address, so the multicast test does not catch it;
    // can_be_host has to refuse it separately for both kinds of entry.
    static const uint8_t kZero[6] = {};
    // The lowest bit of the first byte marks a group address: it is set in 0xff, 0x33 and 0x01. In
    // 0x02 the bit next to it is set instead, which marks a locally administered address that is
    // still unicast.
    EXPECT_TRUE(nl::is_multicast_or_broadcast(bcast));
    EXPECT_TRUE(nl::is_multicast_or_broadcast(v6mcast));
    EXPECT_TRUE(nl::is_multicast_or_broadcast(v4mcast));
    EXPECT_FALSE(nl::is_multicast_or_broadcast(local_admin));

    // A null mac stands for an entry without one. An IPv4 row fills the first 4 of the 16 address
    // bytes.
    struct Neigh {
        const char *name;
        uint8_t family;
        uint8_t address[16];
        const uint8_t *mac;
        uint16_t state;
        uint8_t flags;
        bool host;
    };
    // Most refused rows differ from a good host in one respect, so that a single missing condition
    // shows. The row with an address starting ff05, a unicast MAC and a reachable state can be
    // refused by its address alone, for instance, and the failed one by its state although its MAC
    // is still there.
    const Neigh neighbours[] = {
        {"a reachable IPv4 host", AF_INET, {192, 168, 1, 5}, kMac2, NUD_REACHABLE, 0, true},
        {"a static ARP entry", AF_INET, {192, 168, 1, 6}, kMac2, NUD_PERMANENT, 0, true},
        {"IPv4 multicast", AF_INET, {239, 255, 255, 250}, kMac2, NUD_REACHABLE, 0, false},
        {"224.0.0.1", AF_INET, {224, 0, 0, 1}, kMac2, NUD_REACHABLE, 0, false},
        {"the limited broadcast", AF_INET, {255, 255, 255, 255}, kMac2, NUD_REACHABLE, 0, false},
        {"a multicast MAC", AF_INET, {192, 168, 1, 7}, v4mcast, NUD_REACHABLE, 0, false},
        {"NOARP (a multicast mapping)", AF_INET, {192, 168, 1, 8}, kMac2, NUD_NOARP, 0, false},
        {"the entry of the device itself", AF_INET, {192, 168, 1, 9}, kMac2, NUD_REACHABLE,
         NTF_SELF, false},
        {"an IPv6 host", AF_INET6, {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, kMac2,
         NUD_STALE, 0, true},
        {"ff02::1", AF_INET6, {0xff, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, v6mcast,
         NUD_NOARP, 0, false},
        {"ff05::2 with a unicast MAC", AF_INET6, {0xff, 0x05}, kMac2, NUD_REACHABLE, 0, false},
        {"no MAC", AF_INET, {192, 168, 1, 10}, nullptr, NUD_REACHABLE, 0, false},
        {"a failed entry keeping its MAC", AF_INET, {192, 168, 1, 11}, kMac2, NUD_FAILED, 0,
         false},
        {"an all-zero MAC", AF_INET, {192, 168, 1, 12}, kZero, NUD_REACHABLE, 0, false},
    };
    for (const Neigh &c : neighbours) {
        SCOPED_TRACE(c.name);
        nl::NeighbourEntry n{};
        n.family = c.family;
        n.address_len = c.family == AF_INET ? 4 : 16;
        memcpy(n.address, c.address, n.address_len);
        n.has_mac = c.mac != nullptr;
        if (n.has_mac)
            memcpy(n.mac, c.mac, 6);
        n.state = c.state;
        n.flags = c.flags;
        EXPECT_EQ(nl::can_be_host(n), c.host);
    }

    struct Fdb {
        const char *name;
        const uint8_t *mac;
        uint16_t state;
        uint8_t flags;
        bool host;
    };
    // The states mean something else here than for neighbours: NUD_NOARP is a static entry and may
    // be a client, while NUD_PERMANENT is the port's own address and may not, although a permanent
    // ARP entry is a host. NTF_SELF refuses an entry in both tables.
    const Fdb fdb[] = {
        {"a learned client", kMac3, NUD_REACHABLE, NTF_MASTER, true},
        {"a learned client, stale", kMac3, NUD_STALE, NTF_MASTER, true},
        {"a static client", kMac3, NUD_NOARP, NTF_MASTER, true},
        {"learned by a switch driver", kMac3, NUD_REACHABLE, NTF_MASTER | NTF_EXT_LEARNED, true},
        {"the port's own address", kMac3, NUD_PERMANENT, NTF_MASTER, false},
        {"the device's own table", kMac3, NUD_NOARP, NTF_SELF, false},
        {"a multicast group", v6mcast, NUD_PERMANENT, NTF_SELF, false},
        {"a learned broadcast source", bcast, NUD_REACHABLE, NTF_MASTER, false},
        {"an all-zero MAC", kZero, NUD_REACHABLE, NTF_MASTER, false},
    };
    for (const Fdb &c : fdb) {
        SCOPED_TRACE(c.name);
        nl::FdbEntry f{};
        f.has_mac = true;
        memcpy(f.mac, c.mac, 6);
        f.state = c.state;
        f.flags = c.flags;
        EXPECT_EQ(nl::can_be_host(f), c.host);
    }
}

// ------------------------------------------------------------ live, in a namespace of our own

// The child's findings, one line each, sent to the test over a pipe:
// "F text" a failure, "S text" a reason to skip.
class Report {
public:
    // The descriptor is borrowed: the class does not close it, and the child's _exit does.
    explicit Report(int fd) : fd_(fd) {}
    void fail(const std::string &text) { line('F', text); }
    void skip(const std::string &text) { line('S', text); }
    void expect(bool ok, const std::string &text)
    {
        if (!ok)
            fail(text);
    }

private:
    // Sends one line with its kind in front. A text with line breaks in it, such as a command's
    // output, arrives as several lines, of which the test uses those that start with a kind. If
    // the pipe cannot be written, the exit status 3 makes the test fail, so a lost finding does
    // not pass for success.
    void line(char kind, const std::string &text)
    {
        std::string l = std::string(1, kind) + " " + text + "\n";
        if (write(fd_, l.data(), l.size()) < 0)
            _exit(3);
    }
    int fd_;
};

std::string mac_text(const uint8_t *mac)
{
    return hgw::mac_colon_lower(mac).text;
}

// Gives "" for a missing key, for a value that is no string and, as cJSON accepts a null object,
// for a missing parent. The text belongs to the JSON tree and is gone after cJSON_Delete.
const char *str(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// iproute2's JSON of a command run here; null (and a failure) when none.
cJSON *iproute2_json(Report &r, const std::string &command)
{
    // The caller owns the list returned and frees it with cJSON_Delete. The status is looked at
    // before parsing, and output that is JSON but no list is refused too, so the callers may
    // iterate without further checks.
    int status;
    const std::string out = hgw::test::shell(command, &status);
    cJSON *json = status == 0 ? cJSON_Parse(out.c_str()) : nullptr;
    if (!cJSON_IsArray(json)) {
        r.fail(command + " gave no JSON list: " + out);
        cJSON_Delete(json);
        return nullptr;
    }
    return json;
}

const char *kSetup[] = {
    "ip link set lo up",
    "ip link add br0 type bridge",
    "ip link add v0 type veth peer name v1",
    "ip link set v0 master br0",
    // Entries on links that stay down: nothing is ever sent, even inside.
    "ip neigh add 192.168.77.2 lladdr 02:00:00:00:00:02 dev br0 nud reachable",
    "ip -6 neigh add fd00:1::2 lladdr 02:00:00:00:00:02 dev br0 nud stale",
    "ip neigh add 192.168.77.9 lladdr 02:00:00:00:00:09 dev br0 nud permanent",
    "bridge fdb add 02:00:00:00:00:03 dev v0 master static",
};

// The words iproute2 prints. The states are single bits, so 0 or a combination gives "?", which is
// then reported as a mismatch.
const char *nud_word(uint16_t state)
{
    switch (state) {
    case NUD_INCOMPLETE: return "INCOMPLETE";
    case NUD_REACHABLE: return "REACHABLE";
    case NUD_STALE: return "STALE";
    case NUD_DELAY: return "DELAY";
    case NUD_PROBE: return "PROBE";
    case NUD_FAILED: return "FAILED";
    case NUD_NOARP: return "NOARP";
    case NUD_PERMANENT: return "PERMANENT";
    default: return "?";
    }
}

const char *operstate_word(uint8_t s)
{
    // Indexed by the IF_OPER_ value, 0 to 6: 6 is "UP". The bound below guards the table against a
    // number outside it.
    static const char *const words[] = {"UNKNOWN", "NOTPRESENT", "DOWN", "LOWERLAYERDOWN",
                                        "TESTING", "DORMANT", "UP"};
    return s < 7 ? words[s] : "?";
}

// Looks up each link of iproute2 in ours by ifindex. Together with the equal count this also shows
// up a link that we have and iproute2 does not.
void compare_links(Report &r, const hgwcli::Array<nl::LinkEntry> &links)
{
    cJSON *json = iproute2_json(r, "ip -j -d link show");
    if (json == nullptr)
        return;
    r.expect(static_cast<size_t>(cJSON_GetArraySize(json)) == links.size(),
             "link count: iproute2 " + std::to_string(cJSON_GetArraySize(json)) + ", ours " +
                 std::to_string(links.size()));
    const cJSON *o;
    cJSON_ArrayForEach(o, json)
    {
        const cJSON *index = cJSON_GetObjectItemCaseSensitive(o, "ifindex");
        const std::string name = str(o, "ifname");
        const nl::LinkEntry *ours = nullptr;
        for (const nl::LinkEntry &l : links) {
            if (cJSON_IsNumber(index) && l.ifindex == index->valueint)
                ours = &l;
        }
        if (ours == nullptr) {
            r.fail("link " + name + " missing");
            continue;
        }
        r.expect(name == ours->name, "link name " + name + " vs " + ours->name);
        r.expect(hgw::test::has_word(o, "flags", "UP") == ((ours->flags & IFF_UP) != 0), name + ": IFF_UP");
        r.expect(strcmp(str(o, "operstate"), operstate_word(ours->operstate)) == 0,
                 name + ": operstate " + str(o, "operstate"));
        // A link without a MAC must have no address in the JSON either, as both sides are then "".
        // The temporary string behind c_str() lives until the end of this full expression, which
        // is long enough for strcmp.
        r.expect(strcmp(str(o, "address"), ours->has_mac ? mac_text(ours->mac).c_str() : "") == 0,
                 name + ": address " + str(o, "address"));
        // iproute2 prints the master's name while the message holds its ifindex, so the name is
        // found in our own list. It stays empty for a link with no master, as does the JSON's
        // missing key.
        std::string master;
        for (const nl::LinkEntry &l : links) {
            if (ours->master != 0 && static_cast<uint32_t>(l.ifindex) == ours->master)
                master = l.name;
        }
        r.expect(master == str(o, "master"), name + ": master " + str(o, "master") + " vs " + master);
        // A link without "linkinfo", such as lo, gives a null here, which str turns into "" to
        // match our empty kind.
        const cJSON *info = cJSON_GetObjectItemCaseSensitive(o, "linkinfo");
        r.expect(strcmp(str(info, "info_kind"), ours->kind) == 0,
                 name + ": kind " + str(info, "info_kind") + " vs " + ours->kind);
        r.expect(ours->is_bridge == (name == "br0"), name + ": is_bridge");
    }
    cJSON_Delete(json);
}

// Needs the links as well, to turn an entry's ifindex into the device name that iproute2 prints.
// Both lists must come from the same unchanged namespace.
void compare_neighbours(Report &r, const hgwcli::Array<nl::NeighbourEntry> &neighbours,
                        const hgwcli::Array<nl::LinkEntry> &links)
{
    cJSON *json = iproute2_json(r, "ip -j neigh show");
    if (json == nullptr)
        return;
    r.expect(static_cast<size_t>(cJSON_GetArraySize(json)) == neighbours.size(),
             "neighbour count: iproute2 " + std::to_string(cJSON_GetArraySize(json)) + ", ours " +
                 std::to_string(neighbours.size()));
    const cJSON *o;
    cJSON_ArrayForEach(o, json)
    {
        const std::string dst = str(o, "dst");
        const nl::NeighbourEntry *ours = nullptr;
        for (const nl::NeighbourEntry &n : neighbours) {
            char text[INET6_ADDRSTRLEN] = "";
            inet_ntop(n.family, n.address, text, sizeof text);
            // Compares addresses as text. An entry without an address would be printed as all
            // zeros, so it is left out by its length.
            if (n.address_len != 0 && dst == text)
                ours = &n;
        }
        if (ours == nullptr) {
            r.fail("neighbour " + dst + " missing");
            continue;
        }
        std::string dev;
        for (const nl::LinkEntry &l : links) {
            if (l.ifindex == ours->ifindex)
                dev = l.name;
        }
        r.expect(dev == str(o, "dev"), dst + ": dev " + str(o, "dev") + " vs " + dev);
        r.expect(ours->has_mac && mac_text(ours->mac) == str(o, "lladdr"),
                 dst + ": lladdr " + str(o, "lladdr"));
        r.expect(hgw::test::has_word(o, "state", nud_word(ours->state)),
                 dst + ": state is not " + nud_word(ours->state));
        // The neighbours of kSetup are reachable, stale and permanent unicast entries, so the
        // filter must accept them all here.
        r.expect(nl::can_be_host(*ours), dst + " is a host");
    }
    cJSON_Delete(json);
}

void compare_fdb(Report &r, const hgwcli::Array<nl::FdbEntry> &fdb,
                 const hgwcli::Array<nl::LinkEntry> &links)
{
    cJSON *json = iproute2_json(r, "bridge -j fdb show");
    if (json == nullptr)
        return;
    r.expect(static_cast<size_t>(cJSON_GetArraySize(json)) == fdb.size(),
             "fdb count: iproute2 " + std::to_string(cJSON_GetArraySize(json)) + ", ours " +
                 std::to_string(fdb.size()));
    // Takes 64 bits so that both the signed ifindex and the unsigned master fit without a change
    // of value. 0 gives an empty name, which matches a "master" that the JSON leaves out.
    auto name_of = [&](int64_t index) {
        std::string name;
        for (const nl::LinkEntry &l : links) {
            if (index != 0 && l.ifindex == index)
                name = l.name;
        }
        return name;
    };
    // Besides the client that was added, the kernel lists entries of its own, such as the ports'
    // addresses and multicast groups. The filter must leave exactly one.
    size_t hosts = 0;
    for (const nl::FdbEntry &f : fdb) {
        if (!nl::can_be_host(f))
            continue;
        hosts++;
        r.expect(mac_text(f.mac) == "02:00:00:00:00:03" && name_of(f.ifindex) == "v0" &&
                     name_of(f.master) == "br0",
                 "the one host of the bridge is 02:00:00:00:00:03 on v0 of br0, not " +
                     mac_text(f.mac));
    }
    r.expect(hosts == 1, "hosts in the fdb: " + std::to_string(hosts));
    const cJSON *o;
    cJSON_ArrayForEach(o, json)
    {
        const std::string mac = str(o, "mac"), dev = str(o, "ifname");
        const bool self = hgw::test::has_word(o, "flags", "self");
        const nl::FdbEntry *ours = nullptr;
        for (const nl::FdbEntry &f : fdb) {
            // MAC and device alone do not identify an entry: the same address can be in the
            // bridge's table and in the device's own, told apart by NTF_SELF.
            if (f.has_mac && mac_text(f.mac) == mac && name_of(f.ifindex) == dev &&
                ((f.flags & NTF_SELF) != 0) == self)
                ours = &f;
        }
        if (ours == nullptr) {
            r.fail("fdb entry " + mac + " on " + dev + " missing");
            continue;
        }
        r.expect(name_of(ours->master) == str(o, "master"), mac + ": master " + str(o, "master"));
        const char *state = str(o, "state");
        // The last case, an empty word, stands for states such as NUD_REACHABLE, for which the
        // JSON has no "state" to compare.
        const char *want = ours->state == NUD_PERMANENT ? "permanent"
                           : ours->state == NUD_NOARP   ? "static"
                           : ours->state == NUD_STALE   ? "stale"
                                                        : "";
        r.expect(strcmp(state, want) == 0, mac + " on " + dev + ": state " + state + " vs " + want);
    }
    cJSON_Delete(json);
}

// A change shows on the notification socket, from the kernel, as sequence
// 0. Where neighbour messages are not translated (refused), the reader may
// say it has no kernel data, but never give an entry that is not so.
void check_notifications(Report &r, bool refused)
{
    // Opened before the change is made, because a notification goes to the sockets listening at
    // that moment and is not kept for later ones.
    hgw::UniqueFd watch = nl::open_notifications();
    if (!watch) {
        r.expect(refused, std::string("notification socket: ") + strerror(errno));
        return;
    }
    int status;
    const std::string out = hgw::test::shell("ip neigh del 192.168.77.9 dev br0", &status);
    if (status != 0)
        return r.fail("ip neigh del: " + out);
    hgwcli::Array<nl::NeighbourEntry> changes;
    nl::Sink sink;
    sink.neighbours = &changes;
    const nl::DumpResult w = nl::read_notifications(watch.get(), sink);
    bool seen = false;
    for (const nl::NeighbourEntry &e : changes) {
        // A neighbour no longer valid comes without its MAC (first as
        // NUD_FAILED, then deleted).
        const bool ours = e.family == AF_INET && e.address_len == 4 &&
                          memcmp(e.address, "\xc0\xa8\x4d\x09", 4) == 0 &&
                          (!e.has_mac || e.mac[5] == 9);
        r.expect(ours, "a notification of something else: " + mac_text(e.mac));
        // One matching entry with deleted set is enough, as the failed state may be announced
        // first. An entry that is not ours does not count, even if it is a deletion.
        seen = seen || (ours && e.deleted);
    }
    if (refused) {
        r.expect(w.state == nl::DumpState::kOk || w.reason != nl::Reason::kNone,
                 "a refused notification has a reason");
        return;
    }
    r.expect(w.state == nl::DumpState::kOk, "notifications read");
    r.expect(seen, "the deleted neighbour was announced");
}

// Runs in the forked child and talks to the test through the report alone. A missing precondition
// is a skip, while a set-up command that fails is a failure, and both end the run.
void live_child(Report &r)
{
    // Has to come before any command: those of kSetup create and change links, which must not
    // happen in the namespace the tests were started in.
    const std::string why = hgw::test::own_network_namespace();
    if (!why.empty())
        return r.skip(why);
    int status;
    hgw::test::shell("ip -V", &status);
    if (status != 0)
        return r.skip("iproute2's ip is not installed");
    for (const char *command : kSetup) {
        const std::string out = hgw::test::shell(command, &status);
        if (status != 0)
            return r.fail(std::string(command) + ": " + out);
    }

    // Dumped first because the neighbour and fdb comparisons need it for device names.
    hgwcli::Array<nl::LinkEntry> links;
    const nl::DumpResult l = nl::dump_links(links);
    r.expect(l.state == nl::DumpState::kOk,
             std::string("link dump: ") + nl::reason_text(l.reason) + ", " + strerror(l.error));
    r.expect(!l.cut && l.dropped == 0, "link dump cut or with foreign messages");
    compare_links(r, links);

    hgwcli::Array<nl::NeighbourEntry> neighbours;
    const nl::DumpResult n = nl::dump_neighbours(neighbours);
    if (n.error == EOPNOTSUPP) {
        // qemu-user translates link messages only: the reader must say so,
        // with nothing half-read.
        r.expect(n.state == nl::DumpState::kNoKernelData && neighbours.empty(),
                 "a refused neighbour dump is no kernel data");
        hgwcli::Array<nl::FdbEntry> fdb;
        const nl::DumpResult f = nl::dump_fdb(fdb);
        r.expect(f.state == nl::DumpState::kNoKernelData && f.reason != nl::Reason::kNone &&
                     fdb.empty(),
                 "a refused fdb dump is no kernel data");
        check_notifications(r, true);
        return r.skip(std::string("neighbour dumps refused here (") + nl::reason_text(n.reason) +
                      ": " + strerror(n.error) + "), as under qemu-user; links compared");
    }
    r.expect(n.state == nl::DumpState::kOk,
             std::string("neighbour dump: ") + nl::reason_text(n.reason) + ", " + strerror(n.error));
    compare_neighbours(r, neighbours, links);

    hgwcli::Array<nl::FdbEntry> fdb;
    const nl::DumpResult f = nl::dump_fdb(fdb);
    r.expect(f.state == nl::DumpState::kOk,
             std::string("fdb dump: ") + nl::reason_text(f.reason) + ", " + strerror(f.error));
    compare_fdb(r, fdb, links);

    // The cap on a real dump: the first entries, and the flag.
    hgwcli::Array<nl::FdbEntry> two;
    const nl::DumpResult c = nl::dump_fdb(two, 2);
    r.expect(c.state == nl::DumpState::kOk && c.cut && two.size() == 2, "fdb dump cut at 2");

    // Last, because it deletes a neighbour: before compare_neighbours, the list dumped earlier
    // would no longer match what iproute2 prints.
    check_notifications(r, false);
}

// The live part runs in a child so that the change of namespace ends with it and does not reach
// the other tests of this process. The child cannot use gtest's macros for the parent, so its
// findings come back as text and are turned into failures or a skip here.
TEST(NetlinkLive, DumpsAgreeWithIproute2)
{
    int fds[2];
    // Close-on-exec keeps the pipe out of the programs the child starts, so none of them can hold
    // its writing end open.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    // Empties the stdio buffers before they are duplicated by the fork, so that pending output
    // cannot be printed twice.
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        Report r(fds[1]);
        live_child(r);
        // _exit leaves without the exit handlers and buffers inherited from the test program, and
        // keeps the child from going on with the remaining tests.
        _exit(0);
    }
    // Without this the parent would itself keep the pipe open, and the loop below would never see
    // its end.
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reads to the end before waitpid. The other way round, a child with more to say than the pipe
    // holds would block in write while the parent waits for it to exit.
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Catches a child that crashed or could not write its report; an empty text from such a child
    // would otherwise look like a pass.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    std::string skip;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.rfind("F ", 0) == 0)
            ADD_FAILURE() << line.substr(2);
        else if (line.rfind("S ", 0) == 0)
            skip = line.substr(2);
        at = end + 1;
    }
    // Comes after the loop because GTEST_SKIP returns from the test: failures found before the
    // reason to skip have been recorded by then.
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

} // namespace

namespace {

// ------------------------------------------------------------ fuzzer seeds

// Writes the seeds of fuzz/corpus/netlink from the builder above; run by
// hand when the messages change, with HGWLAN_SEED_DIR=$PWD/fuzz/corpus/netlink:
//   scripts/sandbox build/tests/test_netlink --gtest_also_run_disabled_tests
//       --gtest_filter='*Seeds*'
TEST(NetlinkSeeds, DISABLED_Write)
{
    // The variable must name an existing directory, as fopen does not create one. Files of the
    // same name in it are replaced.
    const char *dir = getenv("HGWLAN_SEED_DIR");
    ASSERT_NE(dir, nullptr);
    struct Seed {
        const char *name;
        ByteOrder order;
        void (*build)(Builder &);
    };
    // Each seed is one datagram in the byte order its name ends with. Between them they cover
    // neighbours, bridge entries, links, an error and a notification, so that a fuzzer starts from
    // messages that already pass the framing.
    const Seed seeds[] = {
        {"neighbours_le", ByteOrder::kLittle,
         [](Builder &b) {
             uint8_t v6[16] = {0xfd, 0, 0, 1};
             v6[15] = 2;
             one_neighbour(b);
             b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_INET6, 3, NUD_STALE).attr(NDA_DST, v6, 16)
                 .attr(NDA_LLADDR, kMac2, 6).cacheinfo(1, 2, 3).end();
             b.done(kSeq);
         }},
        {"fdb_be", ByteOrder::kBig,
         [](Builder &b) {
             b.begin(RTM_NEWNEIGH, kSeq).ndmsg(AF_BRIDGE, 4, NUD_REACHABLE, NTF_MASTER)
                 .attr(NDA_LLADDR, kMac3, 6).attr_u32(NDA_MASTER, 2).attr_u16(NDA_VLAN, 1)
                 .cacheinfo(0, 5, 6).end();
             b.begin(RTM_DELNEIGH, kSeq).ndmsg(AF_BRIDGE, 4, NUD_PERMANENT, NTF_SELF)
                 .attr(NDA_LLADDR, kMac2, 6).end();
             b.done(kSeq);
         }},
        {"links_be", ByteOrder::kBig,
         [](Builder &b) {
             b.begin(RTM_NEWLINK, kSeq).ifinfomsg(2, IFF_UP).attr_str(IFLA_IFNAME, "br0")
                 .attr(IFLA_ADDRESS, kMac2, 6).attr(IFLA_OPERSTATE, "\x06", 1)
                 .nest_begin(IFLA_LINKINFO).attr_str(IFLA_INFO_KIND, "bridge").nest_end().end();
             b.begin(RTM_NEWLINK, kSeq).ifinfomsg(4, 0).attr_str(IFLA_IFNAME, "v0")
                 .attr_u32(IFLA_MASTER, 2).nest_begin(IFLA_LINKINFO)
                 .attr_str(IFLA_INFO_KIND, "veth").nest_end().end();
             b.done(kSeq);
         }},
        {"links_le", ByteOrder::kLittle,
         [](Builder &b) {
             b.begin(RTM_NEWLINK, kSeq).ifinfomsg(1, IFF_UP).attr_str(IFLA_IFNAME, "lo").end();
             b.begin(NLMSG_NOOP, kSeq).end();
             b.done(kSeq);
         }},
        {"error_le", ByteOrder::kLittle,
         [](Builder &b) {
             b.begin(NLMSG_ERROR, kSeq, 0).u32(static_cast<uint32_t>(-EOPNOTSUPP))
                 .raw("0123456789abcdef", 16).end();
         }},
        {"notification_be", ByteOrder::kBig,
         [](Builder &b) {
             // Sequence 0 and no NLM_F_MULTI, and no NLMSG_DONE behind it: the form of a
             // notification, as opposed to the dumps above.
             b.begin(RTM_DELNEIGH, 0, 0).ndmsg(AF_INET, 2, NUD_FAILED).attr(NDA_DST, kV4, 4)
                 .end();
         }},
    };
    for (const Seed &s : seeds) {
        Builder b(s.order);
        s.build(b);
        const std::string path = std::string(dir) + "/" + s.name;
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(fwrite(b.bytes.data(), 1, b.bytes.size(), f), b.bytes.size());
        fclose(f);
    }
}

} // namespace
