// SPDX-License-Identifier: MIT
// Who is on the LAN: one record per MAC, merged from the host table (the
// library's device list), the leases and the kernel (the neighbours and the
// bridges' forwarding databases), and whether the host is there now.
//
// The presence rule. Evidence of presence is a bridge entry whose last
// frame is at most away_after seconds old, or a REACHABLE neighbour entry.
// STALE, DELAY, PROBE, PERMANENT and NOARP entries are no evidence either
// way (a STALE entry can sit for hours after a phone has left). active is
//   yes with fdb_seen or neigh_reachable;
//   no  with neigh_failed (every neighbour entry of the host FAILED and no
//       fresh bridge entry) or not_seen (the kernel was read, no evidence);
//   unknown with no_kernel_data (no LAN interface, or netlink unreadable).
// watch adds fdb_removed: the bridge deleted the host's entry. Nothing here
// sends a packet to a host.
//
// merge_hosts is pure (no I/O): the kernel's tables are read beforehand
// (kernel_lan.h), so tests and benchmarks feed it entries of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "hgwlan.h"
#include "netlink.h"

namespace hgwcli {

enum class Active : uint8_t { kUnknown, kNo, kYes };   // JSON null, false, true

enum class ActiveReason : uint8_t {
    kFdbSeen,
    kNeighReachable,
    kNotSeen,
    kNeighFailed,
    kNoKernelData,
    kFdbRemoved,      // watch only
};

struct ActiveReasonInfo {
    ActiveReason reason;
    const char *name;
};

inline constexpr ActiveReasonInfo kActiveReasons[] = {
    {ActiveReason::kFdbSeen, "fdb_seen"},
    {ActiveReason::kNeighReachable, "neigh_reachable"},
    {ActiveReason::kNotSeen, "not_seen"},
    {ActiveReason::kNeighFailed, "neigh_failed"},
    {ActiveReason::kNoKernelData, "no_kernel_data"},
    {ActiveReason::kFdbRemoved, "fdb_removed"},
};

static_assert([] {
    for (size_t i = 0; i < sizeof kActiveReasons / sizeof kActiveReasons[0]; i++)
        if (static_cast<size_t>(kActiveReasons[i].reason) != i)
            return false;
    return sizeof kActiveReasons / sizeof kActiveReasons[0] ==
           static_cast<size_t>(ActiveReason::kFdbRemoved) + 1;
}());

constexpr const char *reason_name(ActiveReason r)
{
    return kActiveReasons[static_cast<size_t>(r)].name;
}

// Where a host was seen, as bits; the names in this order in "sources".
enum HostSource : uint8_t {
    kFromTable = 1,
    kFromLease = 2,
    kFromNeighbour = 4,
    kFromFdb = 8,
};
inline constexpr const char *kHostSourceNames[] = {"table", "lease", "neighbour", "fdb"};

// A neighbour state (NUD_*) as a snake_case word: "reachable", "stale",
// "delay", "probe", "failed", "incomplete", "permanent", "noarp"; null for
// none of those.
const char *neigh_state_name(uint16_t state) noexcept;

// One address of a host. IPv4 addresses of the table and the lease carry
// state 0 (no neighbour entry says anything of them).
struct HostAddress {
    uint8_t family;       // AF_INET, AF_INET6
    uint8_t address[16];  // network byte order; IPv4 in the first 4
    uint16_t state;       // NUD_* of its neighbour entry, 0 when none
    uint8_t from;         // HostSource bits that named it
};

// An address of a host as text: dotted IPv4, or IPv6 in inet_ntop's form;
// empty for another family.
struct AddressText {
    char text[46]; // INET6_ADDRSTRLEN
};
AddressText address_text(const HostAddress &a);

struct LanHost {
    uint8_t mac[6];
    uint8_t sources = 0;          // HostSource bits
    int32_t device = -1;          // index in the device list, -1 when the table has none
    int32_t lease = -1;           // slot in the leases, -1 when none
    uint32_t ip = 0;              // the primary IPv4 (table, lease, freshest REACHABLE), network order
    // The host's addresses in LanView::addresses: first the IPv4 ones (table,
    // lease, then the neighbours' by address, each once), then the IPv6 ones
    // (by address).
    uint32_t first_address = 0;
    uint16_t ipv4_count = 0;
    uint16_t ipv6_count = 0;
    int32_t neighbour_ifindex = 0; // the interface of its neighbour entries, 0 none
    int32_t bridge_port = 0;      // the port of its freshest bridge entry, 0 none
    bool has_vlan = false;        // the freshest bridge entry's VLAN (VLAN filtering)
    uint16_t vlan = 0;
    bool has_last_seen = false;
    uint32_t last_seen_cs = 0;    // age of the freshest evidence, 1/100 s
    // Centiseconds until the evidence runs out when it is only a bridge
    // entry's age (watch's one deadline); 0 when no such deadline.
    uint32_t away_in_cs = 0;
    Active active = Active::kUnknown;
    ActiveReason reason = ActiveReason::kNoKernelData;
};

// The kernel's three tables, as read once.
struct KernelTables {
    Array<nl::LinkEntry> links;
    Array<nl::NeighbourEntry> neighbours;
    Array<nl::FdbEntry> fdb;
};

struct HostsOptions {
    uint32_t away_after_s = 180;
    // --lan IFNAME...: replaces the default set of LAN interfaces.
    const char *const *lan = nullptr;
    size_t lan_count = 0;
};

// Why active is unknown for every host of a view.
enum class KernelProblem : uint8_t {
    kNone,
    kNoLanInterface,   // no interface of the LAN set exists
    kUnreadable,       // netlink could not be read (kernel is null)
};

struct LanView {
    Array<LanHost> hosts;         // table order, then the others by MAC
    Array<HostAddress> addresses;
    KernelProblem problem = KernelProblem::kNone;
    // The LAN interfaces chosen, sorted by ifindex.
    Array<int32_t> lan_interfaces;

    const HostAddress *ipv4(const LanHost &h) const { return addresses.data() + h.first_address; }
    const HostAddress *ipv6(const LanHost &h) const
    {
        return addresses.data() + h.first_address + h.ipv4_count;
    }
};

// The merged view. kernel null: netlink could not be read. Every record of
// devices counts, in order; leases are every slot of the lease file (the
// lease of a table host is the one the library joins to it).
void merge_hosts(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                 const KernelTables *kernel, const HostsOptions &options, LanView &view);

// The name of an interface of the tables, or null.
const char *link_name(const KernelTables &kernel, int32_t ifindex);

} // namespace hgwcli
