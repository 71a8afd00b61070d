// SPDX-License-Identifier: MIT
// The merge is a few sorts and linear passes, never a search per entry:
// every fact (a table record, a lease slot, a neighbour, a bridge entry)
// becomes a key (MAC, kind, index), the keys are sorted once, and each run
// of one MAC is one host. Addresses are merged the same way, so a router
// with 10,000 hosts and as many kernel entries costs O(n log n).
#include "lan_hosts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <linux/neighbour.h>

#include "common/run_files.h"
#include "format.h"
#include "kernel_lan.h"

namespace hgwcli {

namespace {

enum Kind : uint8_t { kTable, kLease, kNeigh, kFdb };

// A MAC as a number that orders as its bytes do.
uint64_t mac_number(const uint8_t mac[6])
{
    uint64_t v = 0;
    for (int i = 0; i < 6; i++)
        v = v << 8 | mac[i];
    return v;
}

// Eight bytes of an address as a number that orders as they do.
inline uint64_t be64(const uint8_t *p)
{
    uint64_t v;
    memcpy(&v, p, sizeof v);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

// An address as two such numbers, made once per address: the sorts
// compare numbers, not bytes.
struct AddressKey {
    uint64_t hi, lo;
};

inline AddressKey address_key(const uint8_t address[16])
{
    return {be64(address), be64(address + 8)};
}

[[gnu::always_inline]] inline int key_order(const AddressKey &a, const AddressKey &b)
{
    if (a.hi != b.hi)
        return a.hi < b.hi ? -1 : 1;
    return a.lo < b.lo ? -1 : a.lo > b.lo ? 1 : 0;
}

// The MAC in the top 48 bits and the kind below it: one compare of two
// numbers per pair of keys, where a memcmp was the merge's hottest call.
struct Key {
    uint64_t mac_kind;
    uint32_t index;

    uint64_t mac() const { return mac_kind >> 8; }
    uint8_t kind() const { return static_cast<uint8_t>(mac_kind); }
};

// The keys by MAC and kind, a byte at a time from the lowest (a stable
// radix sort): they are made in index order within each kind, so equal
// MACs and kinds stay by index. A byte that every key shares costs one
// counting pass and no move, as the high bytes of a LAN's MACs mostly do.
void sort_keys(Array<Key> &keys)
{
    const size_t n = keys.size();
    if (n < 2)
        return;
    Array<Key> spare;
    spare.assign_for_writing(n);
    Key *from = keys.data(), *to = spare.data();
    for (unsigned shift = 0; shift < 56; shift += 8) {
        size_t at[256] = {};
        for (size_t i = 0; i < n; i++)
            at[from[i].mac_kind >> shift & 0xff]++;
        if (at[from[0].mac_kind >> shift & 0xff] == n)
            continue;
        for (size_t b = 0, sum = 0; b < 256; b++) {
            const size_t count = at[b];
            at[b] = sum;
            sum += count;
        }
        for (size_t i = 0; i < n; i++)
            to[at[from[i].mac_kind >> shift & 0xff]++] = from[i];
        Key *t = from;
        from = to;
        to = t;
    }
    // An odd number of moves leaves them in the spare: it becomes the
    // keys, rather than be copied back.
    if (from != keys.data())
        keys = std::move(spare);
}

// One address of one host while the view is made; order: when it was
// first named (table, lease, then the neighbours as dumped), which decides
// which naming of an address is kept.
struct Pending {
    AddressKey key;
    uint32_t host;
    uint32_t order;
    HostAddress a;
};

inline bool by_host_address(const Pending &p, const Pending &q)
{
    if (p.host != q.host)
        return p.host < q.host;
    if (p.a.family != q.a.family)
        return p.a.family < q.a.family;
    const int c = key_order(p.key, q.key);
    if (c != 0)
        return c < 0;
    return p.order < q.order;
}

// IPv4 before IPv6 (AF_INET < AF_INET6); the table's and the lease's
// address first, then those only neighbour entries name, by address: the
// kernel's table has no order of its own (a dump gives its hash order, a
// watch the order changes came in), and a host's list, its TR-181 instance
// numbers included, must not differ between two looks at one LAN.
inline bool by_host_order(const Pending &p, const Pending &q)
{
    if (p.host != q.host)
        return p.host < q.host;
    if (p.a.family != q.a.family)
        return p.a.family < q.a.family;
    if (p.a.from == kFromNeighbour && q.a.from == kFromNeighbour)
        return key_order(p.key, q.key) < 0;
    return p.order < q.order;
}

bool before(const Pending &p, const Pending &q, bool by_address)
{
    return by_address ? by_host_address(p, q) : by_host_order(p, q);
}

int compare_pending(const void *a, const void *b, void *by_address)
{
    const Pending &p = *static_cast<const Pending *>(a), &q = *static_cast<const Pending *>(b);
    const bool by = *static_cast<const bool *>(by_address);
    return before(p, q, by) ? -1 : before(q, p, by) ? 1 : 0;
}

// By host first, with a stable counting pass where the list is not in
// host order already (it mostly is: the hosts' addresses are made host by
// host), then each host's few addresses by the order asked. One sort of
// the whole list was most of the merge's time. A host's few addresses are
// put in place one by one; qsort_r takes the rare host with many (one MAC
// answering for thousands), where that would cost their square. Both keep
// the router's command small, where std::sort's code was over a kilobyte.
constexpr size_t kFewAddresses = 8;

void sort_pending(Array<Pending> &pending, size_t hosts, bool by_address)
{
    const size_t n = pending.size();
    bool in_order = true;
    for (size_t i = 1; i < n && in_order; i++)
        in_order = pending[i - 1].host <= pending[i].host;
    if (!in_order) {
        Array<uint32_t> at; // where each host's addresses start
        at.assign_zero(hosts + 1);
        for (const Pending &p : pending)
            at[p.host + 1]++;
        for (size_t h = 0; h < hosts; h++)
            at[h + 1] += at[h];
        Array<Pending> spare;
        spare.assign_for_writing(n);
        for (const Pending &p : pending)
            spare[at[p.host]++] = p;
        pending = std::move(spare);
    }
    for (size_t first = 0, last; first < n; first = last) {
        for (last = first + 1; last < n && pending[last].host == pending[first].host; last++) {
        }
        const size_t count = last - first;
        Pending *run = pending.data() + first;
        if (count > kFewAddresses) {
            qsort_r(run, count, sizeof(Pending), compare_pending, &by_address);
            continue;
        }
        for (size_t i = 1; i < count; i++) {
            const Pending p = run[i];
            size_t j = i;
            for (; j > 0 && before(p, run[j - 1], by_address); j--)
                run[j] = run[j - 1];
            run[j] = p;
        }
    }
}

// Who owns an address, for the neighbour entries that name no MAC: the
// table first, then a lease, then another neighbour entry.
// Of equal claims the first made wins: seq keeps their order through the
// sort.
struct Owner {
    AddressKey key;
    uint8_t family;
    uint8_t rank;
    uint32_t host;
    uint32_t seq;
};

// By family, address, rank; without seq, for the lookup.
inline int owner_order(const Owner &a, const Owner &b)
{
    if (a.family != b.family)
        return a.family < b.family ? -1 : 1;
    const int c = key_order(a.key, b.key);
    if (c != 0)
        return c;
    return a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : 0;
}


struct LinkAt {
    int32_t ifindex;
    uint32_t at;
};

int by_ifindex(const void *x, const void *y)
{
    const int32_t a = static_cast<const LinkAt *>(x)->ifindex;
    const int32_t b = static_cast<const LinkAt *>(y)->ifindex;
    return a < b ? -1 : a > b ? 1 : 0;
}

template <typename T, typename Less>
const T *lower_bound(const T *first, size_t n, Less less)
{
    while (n > 0) {
        const size_t half = n / 2;
        if (less(first[half])) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

// What the kernel said of one host, gathered before the rule is applied.
struct Evidence {
    bool fdb = false;          // a bridge entry with cache times
    uint32_t fdb_age_cs = 0;   // the freshest one's
    bool reachable = false;
    uint32_t reachable_cs = 0; // the freshest REACHABLE confirmation's age
    bool reachable_v4 = false;
    uint32_t reachable_v4_cs = 0;
    uint32_t reachable_v4_ip = 0;
    uint32_t neighbours = 0, failed = 0;
    bool has_fdb_entry = false;
    uint32_t fdb_entry_age = 0; // for the port: the freshest entry, with or without cache times
};

class Merge {
public:
    Merge(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
          const KernelTables *kernel, const HostsOptions &options, LanView &view)
        : devices_(devices), leases_(leases), kernel_(kernel), options_(options), view_(view)
    {
    }
    void run();

private:
    const nl::LinkEntry *link(int32_t ifindex) const;
    bool in_lan(int32_t ifindex) const;
    bool lan_neighbour(const nl::NeighbourEntry &n);
    bool lan_fdb(const nl::FdbEntry &f) const;
    int64_t host_of(const uint8_t mac[6]) const;
    void add_address(uint32_t host, uint8_t family, const uint8_t *address, uint16_t state,
                     uint8_t from);
    void take_neighbour(uint32_t host, const nl::NeighbourEntry &n);
    void take_fdb(uint32_t host, const nl::FdbEntry &f);
    void attach_unnamed();
    void decide();
    void finish_addresses();

    const Array<LanDevInfo> &devices_;
    const Array<DhcpClientEntry> &leases_;
    const KernelTables *kernel_;
    const HostsOptions &options_;
    LanView &view_;
    bool use_kernel_ = false;
    // The interface lan_neighbour last looked at.
    struct {
        int32_t ifindex;
        bool known;
        bool holds;
    } holder_ = {0, false, false};

    Array<LinkAt> links_;     // sorted by ifindex
    Array<Key> keys_;         // sorted
    Array<uint32_t> key_host_; // the host of each key
    Array<Evidence> evidence_;
    Array<Pending> pending_;
};

const nl::LinkEntry *Merge::link(int32_t ifindex) const
{
    const LinkAt *at = lower_bound(links_.data(), links_.size(),
                                   [=](const LinkAt &l) { return l.ifindex < ifindex; });
    if (at == links_.end() || at->ifindex != ifindex)
        return nullptr;
    return &kernel_->links[at->at];
}

bool Merge::in_lan(int32_t ifindex) const
{
    const Array<int32_t> &lan = view_.lan_interfaces;
    const int32_t *at =
        lower_bound(lan.data(), lan.size(), [=](int32_t i) { return i < ifindex; });
    return at != lan.end() && *at == ifindex;
}

// A neighbour of a LAN interface that holds addresses: a bridge's port
// carries none of its own, so an entry there is no host of the LAN.
// A dump gives an interface's entries together, so the last interface's
// answer is kept, not looked up twice again for each entry.
bool Merge::lan_neighbour(const nl::NeighbourEntry &n)
{
    if (n.address_len == 0)
        return false;
    if (n.ifindex != holder_.ifindex || !holder_.known) {
        const nl::LinkEntry *l = link(n.ifindex);
        holder_ = {n.ifindex, true, in_lan(n.ifindex) && (l == nullptr || l->master == 0)};
    }
    return holder_.holds;
}

// A bridge entry of a LAN port, or of a LAN bridge.
bool Merge::lan_fdb(const nl::FdbEntry &f) const
{
    if (!nl::can_be_host(f))
        return false;
    if (in_lan(f.ifindex))
        return true;
    uint32_t bridge = f.master;
    if (bridge == 0) {
        const nl::LinkEntry *port = link(f.ifindex);
        bridge = port != nullptr ? port->master : 0;
    }
    return bridge != 0 && in_lan(static_cast<int32_t>(bridge));
}

int64_t Merge::host_of(const uint8_t mac[6]) const
{
    const uint64_t want = mac_number(mac);
    const Key *at = lower_bound(keys_.data(), keys_.size(),
                                [=](const Key &k) { return k.mac() < want; });
    if (at == keys_.end() || at->mac() != want)
        return -1;
    return key_host_[static_cast<size_t>(at - keys_.data())];
}

void Merge::add_address(uint32_t host, uint8_t family, const uint8_t *address, uint16_t state,
                        uint8_t from)
{
    Pending p{};
    p.host = host;
    p.order = static_cast<uint32_t>(pending_.size());
    p.a.family = family;
    memcpy(p.a.address, address, family == AF_INET ? 4 : 16);
    p.key = address_key(p.a.address);
    p.a.state = state;
    p.a.from = from;
    pending_.push(p);
}

void Merge::take_neighbour(uint32_t host, const nl::NeighbourEntry &n)
{
    LanHost &h = view_.hosts[host];
    Evidence &e = evidence_[host];
    h.sources |= kFromNeighbour;
    if (h.neighbour_ifindex == 0)
        h.neighbour_ifindex = n.ifindex;
    add_address(host, n.family, n.address, n.state, kFromNeighbour);
    e.neighbours++;
    if (n.state == NUD_FAILED)
        e.failed++;
    if (n.state != NUD_REACHABLE)
        return;
    // Without cache times an entry still says REACHABLE; its age is unknown.
    const uint32_t age = n.has_cacheinfo ? n.confirmed_cs : UINT32_MAX;
    if (!e.reachable || age < e.reachable_cs)
        e.reachable_cs = age;
    e.reachable = true;
    if (n.family == AF_INET && (!e.reachable_v4 || age < e.reachable_v4_cs)) {
        e.reachable_v4 = true;
        e.reachable_v4_cs = age;
        memcpy(&e.reachable_v4_ip, n.address, 4);
    }
}

void Merge::take_fdb(uint32_t host, const nl::FdbEntry &f)
{
    LanHost &h = view_.hosts[host];
    Evidence &e = evidence_[host];
    h.sources |= kFromFdb;
    // An entry without cache times is older than any that has them.
    const uint32_t age = f.has_cacheinfo ? f.updated_cs : UINT32_MAX;
    if (!e.has_fdb_entry || age < e.fdb_entry_age) {
        e.has_fdb_entry = true;
        e.fdb_entry_age = age;
        h.bridge_port = f.ifindex;
        h.has_vlan = f.has_vlan;
        h.vlan = f.has_vlan ? f.vlan : 0;
    }
    if (f.has_cacheinfo && (!e.fdb || f.updated_cs < e.fdb_age_cs)) {
        e.fdb = true;
        e.fdb_age_cs = f.updated_cs;
    }
}

// FAILED and INCOMPLETE entries come without a MAC (or with a stale one):
// they belong to whoever owns their address, by the table, a lease or a
// neighbour entry that names a MAC; else to the MAC they still carry, if
// that is a host; else to no one.
void Merge::attach_unnamed()
{
    auto unnamed = [&](const nl::NeighbourEntry &n) {
        return (n.state & (NUD_FAILED | NUD_INCOMPLETE)) != 0 && lan_neighbour(n) &&
               !nl::is_multicast_address(n.family, n.address, n.address_len);
    };
    // Most LANs have none: then no owner table is made.
    bool any = false;
    for (const nl::NeighbourEntry &n : kernel_->neighbours)
        if (unnamed(n)) {
            any = true;
            break;
        }
    if (!any)
        return;

    Array<Owner> owners;
    auto own = [&](uint8_t family, uint8_t rank, const void *address, size_t len, uint32_t host) {
        Owner o{};
        uint8_t bytes[16] = {};
        memcpy(bytes, address, len);
        o.key = address_key(bytes);
        o.family = family;
        o.rank = rank;
        o.host = host;
        o.seq = static_cast<uint32_t>(owners.size());
        owners.push(o);
    };
    for (size_t i = 0; i < view_.hosts.size(); i++) {
        const LanHost &h = view_.hosts[i];
        const uint32_t host = static_cast<uint32_t>(i);
        if (h.device >= 0 && devices_[static_cast<size_t>(h.device)].ip_addr != 0)
            own(AF_INET, 0, &devices_[static_cast<size_t>(h.device)].ip_addr, 4, host);
        if (h.lease >= 0 && leases_[static_cast<size_t>(h.lease)].ip_addr != 0)
            own(AF_INET, 1, &leases_[static_cast<size_t>(h.lease)].ip_addr, 4, host);
    }
    for (const Pending &p : pending_)
        if ((p.a.from & kFromNeighbour) != 0)
            own(p.a.family, 2, p.a.address, 16, p.host);
    // A rare path: qsort keeps the command small. It takes no null array,
    // and with no owner at all there is none.
    if (owners.size() > 1)
        qsort(owners.data(), owners.size(), sizeof(Owner), [](const void *x, const void *y) {
            const Owner &a = *static_cast<const Owner *>(x), &b = *static_cast<const Owner *>(y);
            const int c = owner_order(a, b);
            return c != 0 ? c : a.seq < b.seq ? -1 : a.seq > b.seq ? 1 : 0;
        });

    for (const nl::NeighbourEntry &n : kernel_->neighbours) {
        if (!unnamed(n))
            continue;
        Owner want{};
        uint8_t bytes[16] = {};
        memcpy(bytes, n.address, n.address_len);
        want.key = address_key(bytes);
        want.family = n.family;
        const Owner *at = lower_bound(owners.data(), owners.size(), [&](const Owner &o) {
            return owner_order(o, want) < 0;
        });
        int64_t host = -1;
        if (at != owners.end() && at->family == want.family && key_order(at->key, want.key) == 0)
            host = at->host;
        else if (n.has_mac)
            host = host_of(n.mac);
        if (host >= 0)
            take_neighbour(static_cast<uint32_t>(host), n);
    }
}

// The presence rule of lan_hosts.h, host by host.
void Merge::decide()
{
    const uint64_t away_cs = uint64_t{options_.away_after_s} * 100;
    for (size_t i = 0; i < view_.hosts.size(); i++) {
        LanHost &h = view_.hosts[i];
        const Evidence &e = evidence_[i];
        if (h.ip == 0 && e.reachable_v4)
            h.ip = e.reachable_v4_ip;
        if (!use_kernel_) {
            h.active = Active::kUnknown;
            h.reason = ActiveReason::kNoKernelData;
            continue;
        }
        uint32_t seen = UINT32_MAX;
        if (e.fdb)
            seen = e.fdb_age_cs;
        if (e.reachable && e.reachable_cs < seen)
            seen = e.reachable_cs;
        h.has_last_seen = seen != UINT32_MAX;
        h.last_seen_cs = h.has_last_seen ? seen : 0;
        const bool fresh = e.fdb && e.fdb_age_cs < away_cs;
        if (fresh && !e.reachable)
            h.away_in_cs = static_cast<uint32_t>(away_cs - e.fdb_age_cs);
        if (fresh) {
            h.active = Active::kYes;
            h.reason = ActiveReason::kFdbSeen;
        } else if (e.reachable) {
            h.active = Active::kYes;
            h.reason = ActiveReason::kNeighReachable;
        } else if (e.neighbours > 0 && e.failed == e.neighbours) {
            h.active = Active::kNo;
            h.reason = ActiveReason::kNeighFailed;
        } else {
            h.active = Active::kNo;
            h.reason = ActiveReason::kNotSeen;
        }
    }
}

// One entry per address of a host: the first naming keeps its place, the
// others add their sources, a neighbour entry gives its state.
void Merge::finish_addresses()
{
    sort_pending(pending_, view_.hosts.size(), true);
    size_t kept = 0;
    for (size_t i = 0; i < pending_.size(); i++) {
        const Pending &p = pending_[i];
        if (kept > 0) {
            Pending &last = pending_[kept - 1];
            if (last.host == p.host && last.a.family == p.a.family &&
                key_order(last.key, p.key) == 0) {
                last.a.from |= p.a.from;
                if (last.a.state == 0)
                    last.a.state = p.a.state;
                continue;
            }
        }
        pending_[kept++] = p;
    }
    pending_.resize(kept);
    sort_pending(pending_, view_.hosts.size(), false);
    view_.addresses.assign_zero(0);
    view_.addresses.reserve(kept);
    size_t at = 0;
    for (size_t i = 0; i < view_.hosts.size(); i++) {
        LanHost &h = view_.hosts[i];
        h.first_address = static_cast<uint32_t>(view_.addresses.size());
        for (; at < kept && pending_[at].host == i; at++) {
            const HostAddress &a = pending_[at].a;
            // The counts are 16 bits: a host with more addresses than
            // that is hostile, and its first ones are enough.
            uint16_t &count = a.family == AF_INET ? h.ipv4_count : h.ipv6_count;
            if (count == UINT16_MAX)
                continue;
            count++;
            view_.addresses.push(a);
        }
    }
}

void Merge::run()
{
    view_.hosts.assign_zero(0);
    view_.addresses.assign_zero(0);
    view_.lan_interfaces.assign_zero(0);
    view_.problem = KernelProblem::kNone;
    if (kernel_ == nullptr) {
        view_.problem = KernelProblem::kUnreadable;
    } else {
        lan_interfaces(*kernel_, devices_, options_, view_.lan_interfaces);
        if (view_.lan_interfaces.empty())
            view_.problem = KernelProblem::kNoLanInterface;
        for (size_t i = 0; i < kernel_->links.size(); i++)
            links_.push({kernel_->links[i].ifindex, static_cast<uint32_t>(i)});
        if (links_.size() > 1)
            qsort(links_.data(), links_.size(), sizeof(LinkAt), by_ifindex);
    }
    use_kernel_ = view_.problem == KernelProblem::kNone;

    // Room for every key, and for the address of each but a bridge
    // entry's, made at once: growing them as they fill faulted in and
    // copied megabytes.
    size_t named = devices_.size() + leases_.size();
    if (use_kernel_)
        named += kernel_->neighbours.size();
    keys_.reserve(named + (use_kernel_ ? kernel_->fdb.size() : 0));
    pending_.reserve(named);
    auto key = [&](const uint8_t *mac, Kind kind, size_t index) {
        Key k{};
        k.mac_kind = mac_number(mac) << 8 | kind;
        k.index = static_cast<uint32_t>(index);
        keys_.push(k);
    };
    // A table row with an all-zero MAC names no host (the kernel's tables
    // never do either).
    for (size_t i = 0; i < devices_.size(); i++)
        if (mac_number(devices_[i].mac) != 0)
            key(devices_[i].mac, kTable, i);
    for (size_t i = 0; i < leases_.size(); i++)
        if (hgw::carries_lease(leases_[i].expires, leases_[i].mac))
            key(leases_[i].mac, kLease, i);
    if (use_kernel_) {
        for (size_t i = 0; i < kernel_->neighbours.size(); i++) {
            const nl::NeighbourEntry &n = kernel_->neighbours[i];
            if (nl::can_be_host(n) && lan_neighbour(n))
                key(n.mac, kNeigh, i);
        }
        for (size_t i = 0; i < kernel_->fdb.size(); i++)
            if (lan_fdb(kernel_->fdb[i]))
                key(kernel_->fdb[i].mac, kFdb, i);
    }
    sort_keys(keys_);

    // Each run of one MAC is a host: those of the table in table order
    // (a run's first key is its earliest record), then the others by MAC.
    const size_t n = keys_.size();
    key_host_.resize(n);
    Array<int32_t> run_of_device; // the run that starts with that record
    run_of_device.resize(devices_.size());
    for (int32_t &r : run_of_device)
        r = -1;
    Array<uint32_t> runs;
    for (size_t i = 0; i < n; i++) {
        if (i > 0 && keys_[i - 1].mac() == keys_[i].mac())
            continue;
        runs.push(static_cast<uint32_t>(i));
        if (keys_[i].kind() == kTable)
            run_of_device[keys_[i].index] = static_cast<int32_t>(runs.size() - 1);
    }
    Array<uint32_t> order;
    for (const int32_t r : run_of_device)
        if (r >= 0)
            order.push(static_cast<uint32_t>(r));
    for (size_t r = 0; r < runs.size(); r++)
        if (keys_[runs[r]].kind() != kTable)
            order.push(static_cast<uint32_t>(r));

    view_.hosts.reserve(order.size());
    view_.hosts.assign_zero(order.size());
    evidence_.reserve(order.size());
    evidence_.assign_zero(order.size());
    for (size_t host = 0; host < order.size(); host++) {
        const size_t r = order[host];
        const size_t first = runs[r];
        const size_t end = r + 1 < runs.size() ? runs[r + 1] : n;
        LanHost &h = view_.hosts[host];
        for (int b = 0; b < 6; b++)
            h.mac[b] = static_cast<uint8_t>(keys_[first].mac() >> (40 - 8 * b));
        h.device = -1;
        h.lease = -1;
        for (size_t k = first; k < end; k++) {
            key_host_[k] = static_cast<uint32_t>(host);
            const Key &key = keys_[k];
            switch (key.kind()) {
            case kTable:
                h.sources |= kFromTable;
                if (h.device < 0) {
                    h.device = static_cast<int32_t>(key.index);
                    h.ip = devices_[key.index].ip_addr;
                    if (h.ip != 0)
                        add_address(static_cast<uint32_t>(host), AF_INET,
                                    reinterpret_cast<const uint8_t *>(&h.ip), 0, kFromTable);
                }
                break;
            case kLease: {
                // A table host has the lease the library joins to it: the
                // earliest of the first slots, or none.
                if (h.lease >= 0 || (h.device >= 0 && key.index >= static_cast<uint32_t>(hgw::kLeaseLookupLimit)))
                    break;
                h.sources |= kFromLease;
                h.lease = static_cast<int32_t>(key.index);
                const uint32_t ip = leases_[key.index].ip_addr;
                if (h.ip == 0)
                    h.ip = ip;
                if (ip != 0)
                    add_address(static_cast<uint32_t>(host), AF_INET,
                                reinterpret_cast<const uint8_t *>(&ip), 0, kFromLease);
                break;
            }
            case kNeigh:
                take_neighbour(static_cast<uint32_t>(host), kernel_->neighbours[key.index]);
                break;
            case kFdb:
                take_fdb(static_cast<uint32_t>(host), kernel_->fdb[key.index]);
                break;
            }
        }
    }
    if (use_kernel_)
        attach_unnamed();
    decide();
    finish_addresses();
}

} // namespace

const char *neigh_state_name(uint16_t state) noexcept
{
    switch (state) {
    case NUD_REACHABLE: return "reachable";
    case NUD_STALE: return "stale";
    case NUD_DELAY: return "delay";
    case NUD_PROBE: return "probe";
    case NUD_FAILED: return "failed";
    case NUD_INCOMPLETE: return "incomplete";
    case NUD_PERMANENT: return "permanent";
    case NUD_NOARP: return "noarp";
    default: return nullptr;
    }
}

AddressText address_text(const HostAddress &a)
{
    AddressText t{};
    if (a.family == AF_INET) {
        uint32_t ip;
        memcpy(&ip, a.address, 4);
        memcpy(t.text, ipv4_text(ip).text, sizeof(Ipv4Text));
    } else if (a.family != AF_INET6 || inet_ntop(AF_INET6, a.address, t.text, sizeof t.text) == nullptr) {
        t.text[0] = '\0';
    }
    return t;
}

void merge_hosts(const Array<LanDevInfo> &devices, const Array<DhcpClientEntry> &leases,
                 const KernelTables *kernel, const HostsOptions &options, LanView &view)
{
    Merge(devices, leases, kernel, options, view).run();
}

const char *link_name(const KernelTables &kernel, int32_t ifindex)
{
    // read_kernel sorts the links by ifindex; hand-made tables may not be.
    const Array<nl::LinkEntry> &links = kernel.links;
    const nl::LinkEntry *at = lower_bound(links.data(), links.size(), [=](const nl::LinkEntry &l) {
        return l.ifindex < ifindex;
    });
    if (at == links.end() || at->ifindex != ifindex) {
        at = nullptr;
        for (const nl::LinkEntry &l : links)
            if (l.ifindex == ifindex)
                at = &l;
    }
    if (at == nullptr || at->name[0] == '\0' || ifindex == 0)
        return nullptr;
    return at->name;
}

} // namespace hgwcli
