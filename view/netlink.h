// SPDX-License-Identifier: MIT
// The kernel's view of the LAN, read fresh over rtnetlink on each call: the
// links, the IPv4/IPv6 neighbours and the bridges' forwarding databases.
// No helper library: the framing is here once, for the host and the router
// alike. The parsing is a pure function over bytes in a byte order given by
// the caller (netlink is in the sender's host order), so that tests and the
// fuzzer can feed it hand-made messages of either kind; the socket side only
// adds the sender and sequence checks around it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/socket.h>

#include <linux/netlink.h>

#include "buffer.h"
#include "common/unique_fd.h"

namespace hgwcli::nl {

enum class ByteOrder : uint8_t { kLittle, kBig };
ByteOrder native_order() noexcept;

// A dump is cut after this many entries of one kind (and says so).
inline constexpr size_t kMaxDumpEntries = 100000;
// Names as the kernel limits them: 15 characters and a NUL.
inline constexpr size_t kNameRoom = 16;

// ------------------------------------------------------------ entries

// An ARP or NDP cache entry (RTM_NEWNEIGH/RTM_DELNEIGH, AF_INET/AF_INET6).
// The cache times are the kernel's clock_t, read as 1/100 s as iproute2
// shows them.
struct NeighbourEntry {
    int32_t ifindex;
    uint8_t family;       // AF_INET, AF_INET6
    uint8_t address_len;  // 4 or 16; 0 when the message had no usable NDA_DST
    uint8_t address[16];  // network byte order
    uint8_t mac[6];
    bool has_mac;         // an NDA_LLADDR of 6 bytes
    bool has_cacheinfo;
    bool deleted;         // from RTM_DELNEIGH
    uint8_t flags;        // NTF_*
    uint8_t type;         // RTN_*
    uint16_t state;       // NUD_*
    uint32_t confirmed_cs, used_cs, updated_cs;
};

// A bridge forwarding database entry (RTM_NEWNEIGH/RTM_DELNEIGH, AF_BRIDGE).
// state: NUD_PERMANENT for the bridge's own and its ports' addresses,
// NUD_NOARP for static entries, NUD_REACHABLE/NUD_STALE for learned ones.
struct FdbEntry {
    int32_t ifindex;      // the port (or the bridge itself, for its own)
    uint32_t master;      // NDA_MASTER: the bridge's ifindex, 0 when absent
    uint8_t mac[6];
    bool has_mac;
    bool has_vlan;
    uint16_t vlan;
    uint16_t state;       // NUD_*
    uint8_t flags;        // NTF_SELF, NTF_MASTER, NTF_EXT_LEARNED, ...
    bool has_cacheinfo;
    bool deleted;
    uint32_t used_cs, updated_cs; // updated: since the last frame from it
};

// A network interface (RTM_NEWLINK/RTM_DELLINK).
struct LinkEntry {
    int32_t ifindex;
    uint32_t master;      // IFLA_MASTER: the bridge a port belongs to, 0 none
    uint32_t flags;       // IFF_*
    uint16_t type;        // ARPHRD_*
    uint8_t operstate;    // IF_OPER_*; IF_OPER_UNKNOWN when absent
    bool has_mac;         // an IFLA_ADDRESS of 6 bytes
    uint8_t mac[6];
    bool is_bridge;       // IFLA_LINKINFO/IFLA_INFO_KIND "bridge"
    bool has_ageing;      // a bridge's IFLA_INFO_DATA/IFLA_BR_AGEING_TIME
    uint32_t ageing_cs;   // how long it keeps a learned entry, 1/100 s
    bool deleted;
    char name[kNameRoom]; // "" when IFLA_IFNAME was missing or unusable
    char kind[kNameRoom]; // IFLA_INFO_KIND, "" when none
};

// ------------------------------------------------------------ walking

// One message of a datagram; payload points into the datagram.
struct Message {
    uint16_t type, flags;
    uint32_t seq, pid;
    const uint8_t *payload;
    size_t payload_len;
};

// Steps through the messages of a datagram as NLMSG_OK/NLMSG_NEXT do, but
// stops (malformed()) at a header that is cut, or whose length is below the
// header or past what is left, instead of reading beyond it.
class MessageWalker {
public:
    MessageWalker(const uint8_t *data, size_t size, ByteOrder order) noexcept
        : at_(data), left_(size), order_(order) {}
    bool next(Message &m) noexcept;
    bool malformed() const noexcept { return malformed_; }

private:
    const uint8_t *at_;
    size_t left_;
    ByteOrder order_;
    bool malformed_ = false;
};

// One attribute; type without the NLA_F_NESTED/NLA_F_NET_BYTEORDER bits.
struct Attribute {
    uint16_t type;
    const uint8_t *payload;
    size_t len;
};

// Steps through attributes as RTA_OK/RTA_NEXT do; stops (malformed()) at an
// rta_len below 4 or past what is left.
class AttributeWalker {
public:
    AttributeWalker(const uint8_t *data, size_t size, ByteOrder order) noexcept
        : at_(data), left_(size), order_(order) {}
    bool next(Attribute &a) noexcept;
    bool malformed() const noexcept { return malformed_; }

private:
    const uint8_t *at_;
    size_t left_;
    ByteOrder order_;
    bool malformed_ = false;
};

// Host-order integers of an attribute payload, false when the size is not
// the type's.
bool attribute_u32(const Attribute &a, ByteOrder order, uint32_t &value) noexcept;
bool attribute_u16(const Attribute &a, ByteOrder order, uint16_t &value) noexcept;

// ------------------------------------------------------------ decoding

// What one message of a neighbour message (RTM_NEWNEIGH/RTM_DELNEIGH) holds.
enum class NeighKind : uint8_t { kNone, kNeighbour, kFdb };

// Decode one message into an entry; false when the message is not of that
// kind or too short for its fixed header. An attribute of the wrong size is
// left out; a malformed attribute list keeps what came before it.
NeighKind decode_neigh(const Message &m, ByteOrder order, NeighbourEntry &neighbour,
                       FdbEntry &fdb) noexcept;
bool decode_link(const Message &m, ByteOrder order, LinkEntry &link) noexcept;

// Where decoded entries go; a null array takes none of that kind.
struct Sink {
    Array<NeighbourEntry> *neighbours = nullptr;
    Array<FdbEntry> *fdb = nullptr;
    Array<LinkEntry> *links = nullptr;
};

struct ParseOptions {
    ByteOrder order = native_order();
    uint32_t seq = 0;             // the request's; messages with another are dropped
    bool notifications = false;   // take sequence 0 too (and expect no NLMSG_DONE)
    size_t cap = kMaxDumpEntries; // per kind, over the whole dump
};

// What one datagram of a dump gave.
struct DatagramResult {
    bool done = false;        // NLMSG_DONE seen
    int error = 0;            // errno from NLMSG_ERROR (or a failed NLMSG_DONE)
    bool malformed = false;   // the framing was broken: the rest was not read
    bool cut = false;         // an entry past the cap was not taken
    bool interrupted = false; // NLM_F_DUMP_INTR: the tables changed during the dump
    size_t dropped = 0;       // messages with another sequence number
    size_t skipped = 0;       // messages unknown or unusable
};

// Decodes one datagram into sink, adding to result's counts.
void parse_datagram(const uint8_t *data, size_t size, const ParseOptions &options,
                    Sink &sink, DatagramResult &result) noexcept;

// Entries worth looking at as hosts: a unicast, non-zero MAC (and a unicast
// destination), not the device's own entry (NTF_SELF), not the bridge's own
// or a port's address (NUD_PERMANENT in a bridge database), not a NOARP
// mapping (multicast) and not a failed or incomplete neighbour. Which
// interfaces are the LAN's is left to the caller, by the link table.
bool is_multicast_or_broadcast(const uint8_t mac[6]) noexcept;
bool is_multicast_address(uint8_t family, const uint8_t *address, size_t len) noexcept;
bool can_be_host(const NeighbourEntry &n) noexcept;
bool can_be_host(const FdbEntry &f) noexcept;

// ------------------------------------------------------------ the socket

enum class DumpState : uint8_t {
    kOk,
    kNoKernelData, // nothing usable: see reason and error
    kResync,       // the kernel dropped messages (ENOBUFS): dump again
};

enum class Reason : uint8_t {
    kNone,
    kSocket,       // socket or bind failed
    kSend,         // the request was not taken (qemu-user: EOPNOTSUPP)
    kReceive,      // recvmsg failed
    kKernelError,  // NLMSG_ERROR
    kMalformed,    // a reply that could not be parsed
};
const char *reason_text(Reason r) noexcept;

struct DumpResult {
    DumpState state = DumpState::kOk;
    Reason reason = Reason::kNone;
    int error = 0;            // errno behind reason, when there is one
    bool cut = false;         // more than the cap: the entries stop there
    bool interrupted = false; // the kernel marked the dump inconsistent
    size_t dropped = 0;       // messages from another sender or sequence
    size_t skipped = 0;
};

// Whether a datagram's source address is the kernel: AF_NETLINK, port 0, and
// for a dump no multicast group (notifications come from one).
bool from_kernel(const sockaddr_nl &source, socklen_t len, bool notification) noexcept;
// What a failed recvmsg means: kResync for ENOBUFS, else kNoKernelData.
DumpState receive_error_state(int error) noexcept;

// One socket per dump, closed before returning. The entries are appended;
// the cap counts what the array holds. On kNoKernelData the entries of the
// datagrams read before the failure stay (each one whole and checked).
DumpResult dump_links(Array<LinkEntry> &out, size_t cap = kMaxDumpEntries);
// ARP and NDP caches (AF_UNSPEC: both families in one dump), or one of
// them (AF_INET, AF_INET6).
DumpResult dump_neighbours(Array<NeighbourEntry> &out, size_t cap = kMaxDumpEntries,
                           uint8_t family = AF_UNSPEC);
// Every bridge's forwarding database.
DumpResult dump_fdb(Array<FdbEntry> &out, size_t cap = kMaxDumpEntries);

// A non-blocking socket subscribed to neighbour and link changes; invalid
// (errno set) when it cannot be had.
hgw::UniqueFd open_notifications();
// Reads what is queued on it now, at most max_datagrams datagrams, into sink.
// kResync on ENOBUFS: the caller dumps again.
DumpResult read_notifications(int fd, Sink &sink, size_t max_datagrams = 64);

} // namespace hgwcli::nl
