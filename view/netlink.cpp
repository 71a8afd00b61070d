// SPDX-License-Identifier: MIT
#include "netlink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

namespace hgwcli::nl {

namespace {

// The kernel's fixed headers, by size: the messages are read byte by byte,
// never through a struct laid over them (MIPS traps on unaligned loads, and
// the byte order may not be ours).
constexpr size_t kHeader = sizeof(nlmsghdr);      // 16
// The fixed header's size is also the offset in the payload at which the attributes begin.
constexpr size_t kNdmsg = sizeof(ndmsg);          // 12
constexpr size_t kIfinfomsg = sizeof(ifinfomsg);  // 16
constexpr size_t kCacheinfo = sizeof(nda_cacheinfo);
// The decoders below use literal offsets such as p + 4 and p + 8, so a header of another size has
// to stop the build.
static_assert(kHeader == 16 && kNdmsg == 12 && kIfinfomsg == 16 && kCacheinfo == 16);

// Rounds up to the 4-byte boundary on which netlink messages and attributes start: 13 becomes 16,
// 16 stays 16.
constexpr size_t align4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Each byte is widened to uint32_t before its shift; a plain uint8_t would promote to signed int,
// and a high byte shifted by 24 could overflow it. The bytes 10 00 00 00 (hex) give 16 in
// little-endian order.
uint32_t load32(const uint8_t *p, ByteOrder order) noexcept
{
    if (order == ByteOrder::kBig)
        return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
    return uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}

uint16_t load16(const uint8_t *p, ByteOrder order) noexcept
{
    if (order == ByteOrder::kBig)
        return static_cast<uint16_t>(p[0] << 8 | p[1]);
    return static_cast<uint16_t>(p[1] << 8 | p[0]);
}

// A NUL-terminated name of at most 15 characters, ending inside the payload.
bool copy_name(const Attribute &a, char (&to)[kNameRoom]) noexcept
{
    // The search covers the smaller of the payload and 16 bytes, so neither the read nor the copy
    // can overrun. "br0" with its NUL copies 4 bytes; with no NUL in that range the target is left
    // as it was.
    const void *nul = memchr(a.payload, '\0', a.len < kNameRoom ? a.len : kNameRoom);
    if (nul == nullptr)
        return false;
    memcpy(to, a.payload, static_cast<size_t>(static_cast<const uint8_t *>(nul) - a.payload) + 1);
    return true;
}

// Link-layer addresses can have other lengths, on tunnels for instance; those are refused and the
// target is not written.
bool copy_mac(const Attribute &a, uint8_t (&to)[6]) noexcept
{
    if (a.len != 6)
        return false;
    memcpy(to, a.payload, 6);
    return true;
}

// IFLA_INFO_DATA means what the kind says, so it is read after the walk
// (the kernel sends the kind first, but nothing makes it so).
void decode_linkinfo(const Attribute &info, ByteOrder order, LinkEntry &link) noexcept
{
    AttributeWalker walk(info.payload, info.len, order);
    Attribute a, data{};
    bool have_data = false;
    while (walk.next(a)) {
        if (a.type == IFLA_INFO_KIND && copy_name(a, link.kind))
            link.is_bridge = strcmp(link.kind, "bridge") == 0;
        else if (a.type == IFLA_INFO_DATA) {
            // Copies only the pointer and length, so the attribute stays usable while the walk
            // reuses a, as long as the datagram's buffer lives.
            data = a;
            have_data = true;
        }
    }
    // Attribute numbers inside IFLA_INFO_DATA are private to each kind; read for another kind, the
    // same number would mean something else.
    if (!link.is_bridge || !have_data)
        return;
    AttributeWalker inner(data.payload, data.len, order);
    while (inner.next(a)) {
        if (a.type == IFLA_BR_AGEING_TIME)
            link.has_ageing = attribute_u32(a, order, link.ageing_cs);
    }
    // attribute_u32 leaves its target alone on failure, so a good value followed by a badly sized
    // repeat would otherwise linger beside has_ageing false.
    if (!link.has_ageing)
        link.ageing_cs = 0;
}

} // namespace

ByteOrder native_order() noexcept
{
    return __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? ByteOrder::kBig : ByteOrder::kLittle;
}

// Returns false both at the regular end and at broken framing; malformed() tells the two apart.
// The message is written only when true is returned, and a broken walker stays stopped.
bool MessageWalker::next(Message &m) noexcept
{
    if (malformed_ || left_ == 0)
        return false;
    if (left_ < kHeader) {
        malformed_ = true;
        return false;
    }
    const uint32_t len = load32(at_, order_);
    if (len < kHeader || len > left_) {
        malformed_ = true; // a zero length among them: stepping would not advance
        return false;
    }
    m.type = load16(at_ + 4, order_);
    m.flags = load16(at_ + 6, order_);
    m.seq = load32(at_ + 8, order_);
    m.pid = load32(at_ + 12, order_);
    m.payload = at_ + kHeader;
    // The length in the header leaves out padding: 29 means 13 bytes of payload, while the step to
    // the next message is 32.
    m.payload_len = len - kHeader;
    // The last message may come without its padding.
    const size_t step = align4(len) < left_ ? align4(len) : left_;
    // step never exceeds left_, so the unsigned subtraction cannot wrap and at_ ends at most one
    // past the datagram.
    at_ += step;
    left_ -= step;
    return true;
}

// The same stepping as for messages, with a 4-byte header of length and type. The length includes
// that header, so 4 is a valid attribute with an empty payload.
bool AttributeWalker::next(Attribute &a) noexcept
{
    if (malformed_ || left_ == 0)
        return false;
    if (left_ < 4) {
        malformed_ = true; // an attribute header cut short

        return false;
    }
    const uint16_t len = load16(at_, order_);
    if (len < 4 || len > left_) {
        malformed_ = true;
        return false;
    }
    // Without the mask, an attribute sent with the nested flag set would not match its plain IFLA_
    // or NDA_ constant.
    a.type = load16(at_ + 2, order_) & NLA_TYPE_MASK;
    a.payload = at_ + 4;
    a.len = len - 4u;
    const size_t step = align4(len) < left_ ? align4(len) : left_;
    at_ += step;
    left_ -= step;
    return true;
}

// The size must match exactly, and value is untouched on failure; callers that may see an
// attribute twice therefore reset their field themselves.
bool attribute_u32(const Attribute &a, ByteOrder order, uint32_t &value) noexcept
{
    if (a.len != 4)
        return false;
    value = load32(a.payload, order);
    return true;
}

bool attribute_u16(const Attribute &a, ByteOrder order, uint16_t &value) noexcept
{
    if (a.len != 2)
        return false;
    value = load16(a.payload, order);
    return true;
}

// Neighbours and bridge entries share the same message types, and only the family byte separates
// them. Only the entry named by the return value is written, so the other must not be read.
NeighKind decode_neigh(const Message &m, ByteOrder order, NeighbourEntry &n, FdbEntry &f) noexcept
{
    if ((m.type != RTM_NEWNEIGH && m.type != RTM_DELNEIGH) || m.payload_len < kNdmsg)
        return NeighKind::kNone;
    const uint8_t *p = m.payload;
    const uint8_t family = p[0];
    // Offsets follow ndmsg: family at 0, ifindex at 4, state at 8, flags at 10, type at 11. The
    // length check above covers them all.
    const int32_t ifindex = static_cast<int32_t>(load32(p + 4, order));
    const uint16_t state = load16(p + 8, order);
    const uint8_t flags = p[10], type = p[11];
    const bool deleted = m.type == RTM_DELNEIGH;
    AttributeWalker walk(p + kNdmsg, m.payload_len - kNdmsg, order);
    Attribute a;
    if (family == AF_INET || family == AF_INET6) {
        // Clears what an earlier message left in the caller's entry; the has_ flags and
        // address_len rely on starting at zero.
        n = NeighbourEntry{};
        n.family = family;
        n.ifindex = ifindex;
        n.state = state;
        n.flags = flags;
        n.type = type;
        n.deleted = deleted;
        const size_t want = family == AF_INET ? 4 : 16;
        while (walk.next(a)) {
            // The address length must fit the family: 16 bytes in an AF_INET message are ignored
            // and address_len stays 0, which can_be_host later refuses.
            if (a.type == NDA_DST && a.len == want) {
                memcpy(n.address, a.payload, want);
                n.address_len = static_cast<uint8_t>(want);
            } else if (a.type == NDA_LLADDR) {
                n.has_mac = copy_mac(a, n.mac);
            } else if (a.type == NDA_CACHEINFO && a.len >= kCacheinfo) {
                // Confirmed, used and updated are the first three 32-bit fields. A longer
                // structure is accepted, since fields added at the end do not move these.
                n.confirmed_cs = load32(a.payload, order);
                n.used_cs = load32(a.payload + 4, order);
                n.updated_cs = load32(a.payload + 8, order);
                n.has_cacheinfo = true;
            }
        }
        return NeighKind::kNeighbour;
    }
    if (family == AF_BRIDGE) {
        f = FdbEntry{};
        f.ifindex = ifindex;
        f.state = state;
        f.flags = flags;
        f.deleted = deleted;
        while (walk.next(a)) {
            if (a.type == NDA_LLADDR) {
                f.has_mac = copy_mac(a, f.mac);
            } else if (a.type == NDA_MASTER) {
                // A repeated attribute of the wrong size clears the value that an earlier one set,
                // so the last one decides.
                if (!attribute_u32(a, order, f.master))
                    f.master = 0;
            } else if (a.type == NDA_VLAN) {
                f.has_vlan = attribute_u16(a, order, f.vlan);
                if (!f.has_vlan)
                    f.vlan = 0;
            } else if (a.type == NDA_CACHEINFO && a.len >= kCacheinfo) {
                // Starts at offset 4 because FdbEntry has no field for the confirmed time at
                // offset 0.
                f.used_cs = load32(a.payload + 4, order);
                f.updated_cs = load32(a.payload + 8, order);
                f.has_cacheinfo = true;
            }
        }
        return NeighKind::kFdb;
    }
    // Neighbour messages of other address families end here, and parse_datagram counts them as
    // skipped.
    return NeighKind::kNone;
}

// On false the entry is untouched. On true the fixed fields are set, but name, MAC and the rest
// depend on the attributes present, so check the has_ flags and the empty name.
bool decode_link(const Message &m, ByteOrder order, LinkEntry &link) noexcept
{
    if ((m.type != RTM_NEWLINK && m.type != RTM_DELLINK) || m.payload_len < kIfinfomsg)
        return false;
    const uint8_t *p = m.payload;
    link = LinkEntry{};
    // Offsets follow ifinfomsg: type at 2, ifindex at 4, flags at 8.
    link.type = load16(p + 2, order);
    link.ifindex = static_cast<int32_t>(load32(p + 4, order));
    link.flags = load32(p + 8, order);
    link.operstate = IF_OPER_UNKNOWN;
    link.deleted = m.type == RTM_DELLINK;
    AttributeWalker walk(p + kIfinfomsg, m.payload_len - kIfinfomsg, order);
    Attribute a;
    while (walk.next(a)) {
        switch (a.type) {
        case IFLA_IFNAME:
            if (!copy_name(a, link.name))
                link.name[0] = '\0';
            break;
        case IFLA_MASTER:
            if (!attribute_u32(a, order, link.master))
                link.master = 0;
            break;
        case IFLA_ADDRESS:
            link.has_mac = copy_mac(a, link.mac);
            break;
        case IFLA_OPERSTATE:
            // A single byte has no byte order, so it is read directly.
            if (a.len == 1)
                link.operstate = a.payload[0];
            break;
        case IFLA_LINKINFO:
            // The payload is itself an attribute list and gets a walker of its own; a fault inside
            // it does not stop the walk over the link's other attributes.
            decode_linkinfo(a, order, link);
            break;
        default:
            break;
        }
    }
    return true;
}

// Handles each message in three stages: the sequence filter, the control messages, then the
// entries. result carries over between the datagrams of a dump, so once done or error is set, a
// further call reads nothing.
void parse_datagram(const uint8_t *data, size_t size, const ParseOptions &options, Sink &sink,
                    DatagramResult &result) noexcept
{
    MessageWalker walk(data, size, options.order);
    Message m;
    while (!result.done && result.error == 0 && walk.next(m)) {
        // With seq 5, a message numbered 5 passes and 7 is dropped; 0 passes only when
        // notifications is set.
        if (m.seq != options.seq && !(options.notifications && m.seq == 0)) {
            result.dropped++;
            continue;
        }
        // Tested ahead of the switch so that the flag also counts on control messages such as
        // NLMSG_DONE.
        if ((m.flags & NLM_F_DUMP_INTR) != 0)
            result.interrupted = true;
        switch (m.type) {
        case NLMSG_NOOP:
            // Inside this switch, continue moves on to the next message, while break falls through
            // to the decoding below.
            continue;
        case NLMSG_DONE:
            // A dump that failed part way says so in the int after the header.
            if (m.payload_len >= 4) {
                const int32_t code = static_cast<int32_t>(load32(m.payload, options.order));
                // The kernel sends negative errno values, so -16 is stored as 16. INT32_MIN has no
                // positive counterpart, hence EIO.
                if (code < 0)
                    result.error = code == INT32_MIN ? EIO : -code;
            }
            result.done = true;
            continue;
        case NLMSG_ERROR: {
            if (m.payload_len < 4) {
                result.malformed = true;
                return;
            }
            const int32_t code = static_cast<int32_t>(load32(m.payload, options.order));
            // A valid code is 0 or a negative errno. Refusing INT32_MIN here also keeps the
            // negation below from overflowing.
            if (code > 0 || code == INT32_MIN) {
                result.malformed = true;
                return;
            }
            result.error = -code; // 0 is an acknowledgement: nothing to report
            continue;
        }
        default:
            break;
        }
        NeighbourEntry n;
        FdbEntry f;
        LinkEntry l;
        bool taken = false;
        // Neighbour decoding is tried first; decode_link only gets messages for which it returned
        // kNone, and it checks the message type itself.
        switch (decode_neigh(m, options.order, n, f)) {
        case NeighKind::kNeighbour:
            if (sink.neighbours != nullptr) {
                // At the cap the entry is discarded but still counts as taken, not skipped. The
                // walk goes on, so an NLMSG_DONE or an error later in the datagram is still
                // noticed.
                if (sink.neighbours->size() >= options.cap)
                    result.cut = true;
                else
                    sink.neighbours->push(n);
                taken = true;
            }
            break;
        case NeighKind::kFdb:
            if (sink.fdb != nullptr) {
                if (sink.fdb->size() >= options.cap)
                    result.cut = true;
                else
                    sink.fdb->push(f);
                taken = true;
            }
            break;
        case NeighKind::kNone:
            if (sink.links != nullptr && decode_link(m, options.order, l)) {
                if (sink.links->size() >= options.cap)
                    result.cut = true;
                else
                    sink.links->push(l);
                taken = true;
            }
            break;
        }
        // Besides unknown messages, this counts entries whose kind has no array in the sink.
        if (!taken)
            result.skipped++;
    }
    // Entries decoded before the fault stay in the sink. After an early stop at done or error, the
    // remaining bytes have not been examined.
    if (walk.malformed())
        result.malformed = true;
}

bool is_multicast_or_broadcast(const uint8_t mac[6]) noexcept
{
    return (mac[0] & 1) != 0; // the group bit; ff:ff:ff:ff:ff:ff has it too
}

// Multicast IPv4 is 224 to 239 in the first byte: 239 is 0xef and masks to 0xe0, while 240 masks
// to 0xf0 and does not match. A length that does not fit the family gives false.
bool is_multicast_address(uint8_t family, const uint8_t *address, size_t len) noexcept
{
    if (family == AF_INET && len == 4) {
        const bool limited = address[0] == 255 && address[1] == 255 && address[2] == 255 &&
                             address[3] == 255;
        return (address[0] & 0xf0) == 0xe0 || limited;
    }
    if (family == AF_INET6 && len == 16)
        return address[0] == 0xff;
    return false;
}

namespace {

// The bytes ORed together are zero only when each of them is.
bool zero_mac(const uint8_t mac[6]) noexcept
{
    return (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) == 0;
}

} // namespace

// Failed and incomplete entries are not a host that is there, and an entry
// without a MAC or address names none.
bool can_be_host(const NeighbourEntry &n) noexcept
{
    if (!n.has_mac || n.address_len == 0 || is_multicast_or_broadcast(n.mac) || zero_mac(n.mac))
        return false;
    if (is_multicast_address(n.family, n.address, n.address_len))
        return false;
    if ((n.flags & NTF_SELF) != 0)
        return false;
    // Stale, reachable and permanent neighbours all pass, and so does a state of 0. A permanent
    // entry here can be a host mapped by hand, unlike in the bridge overload below.
    return (n.state & (NUD_NOARP | NUD_FAILED | NUD_INCOMPLETE)) == 0;
}

// NUD_NOARP is not refused here, because in a bridge database it marks a static entry, which can
// still be a host.
bool can_be_host(const FdbEntry &f) noexcept
{
    return f.has_mac && !is_multicast_or_broadcast(f.mac) && !zero_mac(f.mac) &&
           (f.flags & NTF_SELF) == 0 &&
           (f.state & NUD_PERMANENT) == 0;
}

// ------------------------------------------------------------ the socket

const char *reason_text(Reason r) noexcept
{
    // There is no default label, so a compiler can warn about a Reason without text; the return
    // after the switch covers values outside the enum.
    switch (r) {
    case Reason::kNone:
        return "";
    case Reason::kSocket:
        return "no netlink socket";
    case Reason::kSend:
        return "the request was refused";
    case Reason::kReceive:
        return "the reply could not be received";
    case Reason::kKernelError:
        return "the kernel answered with an error";
    case Reason::kMalformed:
        return "the reply could not be parsed";
    }
    return "";
}

// The length is tested first, because fields beyond what recvmsg filled in say nothing about the
// sender.
bool from_kernel(const sockaddr_nl &source, socklen_t len, bool notification) noexcept
{
    if (len < static_cast<socklen_t>(sizeof source) || source.nl_family != AF_NETLINK ||
        source.nl_pid != 0)
        return false;
    return notification || source.nl_groups == 0;
}

// Meant for a failed receive only: it has no result for success, and EAGAIN from a timeout counts
// as no data like other errors.
DumpState receive_error_state(int error) noexcept
{
    return error == ENOBUFS ? DumpState::kResync : DumpState::kNoKernelData;
}

namespace {

// The kernel's dump datagrams fit 32 KiB; a bigger one is seen by a peek
// first and the buffer grows to it, so no message is ever lost to MSG_TRUNC.
constexpr size_t kFirstBuffer = 32 * 1024;
// The limit applies to each wait for a datagram, not to the whole dump, so a long dump that keeps
// delivering is not cut off.
constexpr time_t kReplyWaitSeconds = 5;

// Takes the result by value so that counts gathered so far survive; only state, reason and error
// are replaced.
DumpResult no_data(Reason reason, int error, DumpResult r = {})
{
    r.state = DumpState::kNoKernelData;
    r.reason = reason;
    r.error = error;
    return r;
}

// Each dump has a socket of its own, so its sequence only has to tell its
// replies from notifications (0); dumps in other threads share nothing.
uint32_t dump_seq()
{
    // Zero is reserved for notifications in parse_datagram, so a clock that yields 0 gives 1
    // instead.
    const uint32_t seq = static_cast<uint32_t>(time(nullptr));
    return seq != 0 ? seq : 1;
}

// One datagram into buffer; its size, or -1 with errno. The sender is
// checked by the caller.
ssize_t receive(int fd, Array<uint8_t> &buffer, sockaddr_nl &source, socklen_t &source_len,
                int flags)
{
    // Starts over after an interrupted call and after the buffer has grown; msg and iov are
    // rebuilt each time, because resize can move the data.
    for (;;) {
        iovec iov{buffer.data(), buffer.size()};
        msghdr msg{};
        msg.msg_name = &source;
        msg.msg_namelen = sizeof source;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        // MSG_PEEK leaves the datagram queued, and MSG_TRUNC makes the call return its full length
        // even when the buffer is smaller. A datagram of 40000 bytes against 32768 returns 40000,
        // the buffer is resized, and the next round peeks again before reading.
        const ssize_t peeked = recvmsg(fd, &msg, flags | MSG_PEEK | MSG_TRUNC);
        if (peeked < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (static_cast<size_t>(peeked) > buffer.size()) {
            buffer.resize(static_cast<size_t>(peeked));
            continue;
        }
        iov = iovec{buffer.data(), buffer.size()};
        // recvmsg overwrote this with the length of the peeked address, so the room has to be
        // stated anew.
        msg.msg_namelen = sizeof source;
        const ssize_t got = recvmsg(fd, &msg, flags);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        source_len = msg.msg_namelen;
        if ((msg.msg_flags & MSG_TRUNC) != 0) {
            errno = EMSGSIZE; // cannot happen after the peek; never parse half of one
            return -1;
        }
        return got;
    }
}

// Sends one request and reads datagrams until NLMSG_DONE, a failure or the cap. Entries go
// straight into the sink's arrays as they arrive, so after a failure the caller finds those
// decoded up to then.
DumpResult dump(uint16_t type, uint8_t family, Sink &sink, size_t cap)
{
    hgw::UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!fd)
        return no_data(Reason::kSocket, errno);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK; // nl_pid 0: the kernel picks the port
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return no_data(Reason::kSocket, errno);
    // The kernel answers a dump at once; a reply that never comes must not
    // hold the command for ever (it then counts as a failed receive).
    const timeval patience{kReplyWaitSeconds, 0};
    // When the time runs out, recvmsg fails with EAGAIN, which ends the dump as kNoKernelData with
    // kReceive.
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);

    // The header and a family header: ndmsg for neighbours, ifinfomsg for
    // links; both start with the family byte and are zero otherwise.
    uint8_t request[kHeader + kIfinfomsg] = {};
    // The request buffer has room for the larger header, but only len bytes are sent: 32 for
    // links, 28 for neighbours.
    const size_t len = kHeader + (type == RTM_GETLINK ? kIfinfomsg : kNdmsg);
    const uint32_t seq = dump_seq();
    nlmsghdr header{};
    header.nlmsg_len = static_cast<uint32_t>(len);
    header.nlmsg_type = type;
    header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    header.nlmsg_seq = seq;
    // The header goes out in native byte order, which is what the kernel reads and what
    // ParseOptions assumes for the replies.
    memcpy(request, &header, sizeof header);
    request[kHeader] = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = sendto(fd.get(), request, len, 0, reinterpret_cast<sockaddr *>(&kernel),
                      sizeof kernel);
    while (sent < 0 && errno == EINTR);
    // A short send does not set errno, so EIO stands in for it.
    if (sent != static_cast<ssize_t>(len))
        return no_data(Reason::kSend, sent < 0 ? errno : EIO);

    ParseOptions options;
    options.seq = seq;
    options.cap = cap;
    // Declared outside the loop, because a dump spans many datagrams and done and the counts must
    // carry from one to the next.
    DatagramResult parsed;
    DumpResult r;
    size_t foreign = 0; // datagrams from another sender
    Array<uint8_t> buffer;
    buffer.resize(kFirstBuffer);
    while (!parsed.done) {
        sockaddr_nl source{};
        socklen_t source_len = 0;
        const ssize_t got = receive(fd.get(), buffer, source, source_len, 0);
        if (got < 0) {
            // Saved at once, before another call can change errno.
            const int error = errno;
            r.state = receive_error_state(error);
            r.reason = Reason::kReceive;
            r.error = error;
            return r;
        }
        if (!from_kernel(source, source_len, false)) {
            foreign++;
            // parsed.dropped is a running total, so r.dropped is assigned as a sum and not added
            // to: 2 foreign datagrams and 3 dropped messages give 5.
            r.dropped = foreign + parsed.dropped;
            continue;
        }
        // An empty datagram would parse without a fault and without progress, so it is reported as
        // malformed rather than waited past.
        if (got == 0)
            return no_data(Reason::kMalformed, 0, r);
        parse_datagram(buffer.data(), static_cast<size_t>(got), options, sink, parsed);
        r.dropped = foreign + parsed.dropped;
        r.skipped = parsed.skipped;
        r.interrupted = parsed.interrupted;
        // An error from the kernel takes precedence over malformed framing, and both over the cap.
        // This must come before the loop tests done, since a failed NLMSG_DONE sets done as well
        // as error.
        if (parsed.error != 0)
            return no_data(Reason::kKernelError, parsed.error, r);
        if (parsed.malformed)
            return no_data(Reason::kMalformed, 0, r);
        if (parsed.cut) {
            // The state stays kOk here, so callers have to look at cut to know that the list is
            // incomplete.
            r.cut = true; // closing the socket ends the dump in the kernel
            return r;
        }
    }
    return r;
}

} // namespace

DumpResult dump_links(Array<LinkEntry> &out, size_t cap)
{
    Sink sink;
    sink.links = &out;
    return dump(RTM_GETLINK, AF_UNSPEC, sink, cap);
}

DumpResult dump_neighbours(Array<NeighbourEntry> &out, size_t cap, uint8_t family)
{
    Sink sink;
    sink.neighbours = &out;
    return dump(RTM_GETNEIGH, family, sink, cap);
}

// Uses the same request type as dump_neighbours; AF_BRIDGE selects the forwarding databases, and
// decode_neigh sorts the replies by that family.
DumpResult dump_fdb(Array<FdbEntry> &out, size_t cap)
{
    Sink sink;
    sink.fdb = &out;
    return dump(RTM_GETNEIGH, AF_BRIDGE, sink, cap);
}

hgw::UniqueFd open_notifications()
{
    hgw::UniqueFd fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!fd)
        return fd;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (bind(fd.get(), reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
        return hgw::UniqueFd();
    // Groups by number (the nl_groups bit mask of old reaches only 32).
    static const int kGroups[] = {RTNLGRP_NEIGH, RTNLGRP_LINK};
    // Both memberships are required: if either fails, no socket is returned, so a caller never
    // listens to only half of the changes.
    for (const int group : kGroups) {
        if (setsockopt(fd.get(), SOL_NETLINK, NETLINK_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            return hgw::UniqueFd();
    }
    return fd;
}

// Drains what is queued without waiting. There is no NLMSG_DONE to look for, so an empty queue is
// the normal end and returns kOk.
DumpResult read_notifications(int fd, Sink &sink, size_t max_datagrams)
{
    ParseOptions options;
    options.seq = 0;
    options.notifications = true;
    DumpResult r;
    Array<uint8_t> buffer;
    buffer.resize(kFirstBuffer);
    // Datagrams from other senders use up this allowance too, which bounds the work of one call;
    // the rest stays queued for the next.
    for (size_t i = 0; i < max_datagrams; i++) {
        sockaddr_nl source{};
        socklen_t source_len = 0;
        const ssize_t got = receive(fd, buffer, source, source_len, MSG_DONTWAIT);
        if (got < 0) {
            // EAGAIN only means that the queue is empty, so it has to be sorted out before the
            // errors that end in kNoKernelData or kResync.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            const int error = errno;
            r.state = receive_error_state(error);
            r.reason = Reason::kReceive;
            r.error = error;
            return r;
        }
        // Passing true accepts a nonzero nl_groups, which multicast notifications carry and a dump
        // reply must not.
        if (!from_kernel(source, source_len, true)) {
            r.dropped++;
            continue;
        }
        // Fresh for each datagram, unlike in dump, so the counts below are added and not assigned.
        DatagramResult parsed;
        parse_datagram(buffer.data(), static_cast<size_t>(got), options, sink, parsed);
        r.dropped += parsed.dropped;
        r.skipped += parsed.skipped;
        r.cut = r.cut || parsed.cut;
        // Stops reading at once, but the counts so far are kept in r and entries already pushed
        // remain in the sink.
        if (parsed.error != 0)
            return no_data(Reason::kKernelError, parsed.error, r);
        if (parsed.malformed)
            return no_data(Reason::kMalformed, 0, r);
    }
    return r;
}

} // namespace hgwcli::nl
