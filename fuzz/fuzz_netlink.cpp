// SPDX-License-Identifier: MIT
// The kernel reader's parsing (view/netlink) on arbitrary bytes, read as a
// datagram of either byte order: the walks stay inside the input (ASan
// sees any step past it), names stay 15 characters and a NUL, and no more
// entries come out than 16-byte headers fit in the input. What was parsed
// is then merged into the host view (view/lan_hosts) with every link taken
// as the LAN's: one host per MAC, in MAC order, each address inside the
// view's list, and a presence that follows from its evidence.
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "lan_hosts.h"
#include "netlink.h"
#include "support/harness.h"

namespace {

namespace nl = hgwcli::nl;

bool name_ok(const char (&name)[nl::kNameRoom])
{
    return memchr(name, '\0', nl::kNameRoom) != nullptr;
}

void walk(const uint8_t *data, size_t size, nl::ByteOrder order)
{
    nl::MessageWalker messages(data, size, order);
    nl::Message m;
    size_t count = 0;
    while (messages.next(m)) {
        FUZZ_CHECK(++count <= size / 16);
        FUZZ_CHECK(m.payload >= data + 16 && m.payload + m.payload_len <= data + size);
        // Attributes after either family header, and at the payload's start.
        for (size_t skip : {size_t{0}, size_t{12}, size_t{16}}) {
            if (skip > m.payload_len)
                continue;
            nl::AttributeWalker attributes(m.payload + skip, m.payload_len - skip, order);
            nl::Attribute a;
            size_t n = 0;
            while (attributes.next(a)) {
                FUZZ_CHECK(++n <= (m.payload_len - skip) / 4);
                FUZZ_CHECK(a.payload >= m.payload + skip + 4 &&
                           a.payload + a.len <= m.payload + m.payload_len);
            }
        }
    }
}

void merge(hgwcli::Array<nl::NeighbourEntry> &neighbours, hgwcli::Array<nl::FdbEntry> &fdb,
           hgwcli::Array<nl::LinkEntry> &links);

void parse(const uint8_t *data, size_t size, nl::ByteOrder order, bool notifications, size_t cap)
{
    hgwcli::Array<nl::NeighbourEntry> neighbours;
    hgwcli::Array<nl::FdbEntry> fdb;
    hgwcli::Array<nl::LinkEntry> links;
    nl::Sink sink;
    sink.neighbours = &neighbours;
    sink.fdb = &fdb;
    sink.links = &links;
    nl::ParseOptions options;
    options.order = order;
    options.notifications = notifications;
    options.cap = cap;
    // The first message's sequence number, so that the fuzzer reaches past
    // the sequence check without having to guess it.
    options.seq = 0;
    if (size >= 12) {
        nl::MessageWalker first(data, size, order);
        nl::Message m;
        if (first.next(m))
            options.seq = m.seq;
    }
    nl::DatagramResult r;
    nl::parse_datagram(data, size, options, sink, r);

    const size_t entries = neighbours.size() + fdb.size() + links.size();
    FUZZ_CHECK(entries + r.dropped + r.skipped <= size / 16);
    FUZZ_CHECK(neighbours.size() <= cap && fdb.size() <= cap && links.size() <= cap);
    FUZZ_CHECK(r.error >= 0);
    for (const nl::NeighbourEntry &n : neighbours) {
        FUZZ_CHECK(n.family == AF_INET || n.family == AF_INET6);
        FUZZ_CHECK(n.address_len == 0 || n.address_len == (n.family == AF_INET ? 4 : 16));
        nl::can_be_host(n);
    }
    for (const nl::FdbEntry &f : fdb)
        nl::can_be_host(f);
    for (const nl::LinkEntry &l : links) {
        FUZZ_CHECK(name_ok(l.name) && name_ok(l.kind));
        FUZZ_CHECK(strlen(l.name) <= 15 && strlen(l.kind) <= 15);
        FUZZ_CHECK(!l.is_bridge || strcmp(l.kind, "bridge") == 0);
        FUZZ_CHECK(l.is_bridge || !l.has_ageing);
    }
    merge(neighbours, fdb, links);
}

void merge(hgwcli::Array<nl::NeighbourEntry> &neighbours, hgwcli::Array<nl::FdbEntry> &fdb,
           hgwcli::Array<nl::LinkEntry> &links)
{
    hgwcli::KernelTables kernel;
    kernel.neighbours = static_cast<hgwcli::Array<nl::NeighbourEntry> &&>(neighbours);
    kernel.fdb = static_cast<hgwcli::Array<nl::FdbEntry> &&>(fdb);
    kernel.links = static_cast<hgwcli::Array<nl::LinkEntry> &&>(links);
    const char *names[8];
    hgwcli::HostsOptions options;
    options.away_after_s = 5;
    options.lan = names;
    for (const nl::LinkEntry &l : kernel.links)
        if (options.lan_count < 8 && l.name[0] != '\0')
            names[options.lan_count++] = l.name;
    const hgwcli::Array<LanDevInfo> devices;
    const hgwcli::Array<DhcpClientEntry> leases;
    hgwcli::LanView view;
    hgwcli::merge_hosts(devices, leases, &kernel, options, view);
    FUZZ_CHECK(view.hosts.size() <= kernel.neighbours.size() + kernel.fdb.size());
    size_t at = 0;
    for (size_t i = 0; i < view.hosts.size(); i++) {
        const hgwcli::LanHost &h = view.hosts[i];
        // No table: every host by MAC, each once.
        FUZZ_CHECK(i == 0 || memcmp(view.hosts[i - 1].mac, h.mac, 6) < 0);
        FUZZ_CHECK(h.device == -1 && h.lease == -1);
        FUZZ_CHECK((h.sources & (hgwcli::kFromNeighbour | hgwcli::kFromFdb)) != 0);
        FUZZ_CHECK((h.sources & (hgwcli::kFromTable | hgwcli::kFromLease)) == 0);
        FUZZ_CHECK(h.first_address == at);
        at += h.ipv4_count + h.ipv6_count;
        FUZZ_CHECK(at <= view.addresses.size());
        for (size_t k = 0; k < h.ipv4_count; k++)
            FUZZ_CHECK(view.ipv4(h)[k].family == AF_INET);
        for (size_t k = 0; k < h.ipv6_count; k++)
            FUZZ_CHECK(view.ipv6(h)[k].family == AF_INET6);
        FUZZ_CHECK(view.problem != hgwcli::KernelProblem::kNone ||
                   h.reason != hgwcli::ActiveReason::kNoKernelData);
        const bool yes = h.reason == hgwcli::ActiveReason::kFdbSeen ||
                         h.reason == hgwcli::ActiveReason::kNeighReachable;
        if (view.problem == hgwcli::KernelProblem::kNone)
            FUZZ_CHECK((h.active == hgwcli::Active::kYes) == yes);
        FUZZ_CHECK(h.away_in_cs <= 500);
        FUZZ_CHECK(h.reason != hgwcli::ActiveReason::kFdbSeen ||
                   (h.has_last_seen && h.last_seen_cs < 500));
        FUZZ_CHECK(h.bridge_port == 0 || (h.sources & hgwcli::kFromFdb) != 0);
    }
    FUZZ_CHECK(at == view.addresses.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const size_t cap = size > 0 ? 1 + data[size - 1] % 8 : 1;
    for (nl::ByteOrder order : {nl::ByteOrder::kLittle, nl::ByteOrder::kBig}) {
        walk(data, size, order);
        parse(data, size, order, false, nl::kMaxDumpEntries);
        parse(data, size, order, true, cap);
    }
    return 0;
}
