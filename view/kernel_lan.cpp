// SPDX-License-Identifier: MIT
#include "kernel_lan.h"

#include <cstdlib>
#include <cstring>

#include "format.h"
#include "side_task.h"

namespace hgwcli {

namespace {

// A burst that overflows the socket (ENOBUFS) or a table changed during
// the dump (NLM_F_DUMP_INTR): the dump is made again, this often at most,
// and then taken as it is (an interrupted one) or given up (ENOBUFS).
constexpr int kDumpAttempts = 3;

template <typename T>
nl::DumpResult dump_again(Array<T> &out, nl::DumpResult (*dump)(Array<T> &, size_t))
{
    nl::DumpResult r;
    for (int attempt = 0; attempt < kDumpAttempts; attempt++) {
        out.resize(0);
        r = dump(out, nl::kMaxDumpEntries);
        if (r.state != nl::DumpState::kResync && !(r.state == nl::DumpState::kOk && r.interrupted))
            break;
    }
    return r;
}

nl::DumpResult dump_ipv4_neighbours(Array<nl::NeighbourEntry> &out, size_t cap)
{
    return nl::dump_neighbours(out, cap, AF_INET);
}

nl::DumpResult dump_ipv6_neighbours(Array<nl::NeighbourEntry> &out, size_t cap)
{
    return nl::dump_neighbours(out, cap, AF_INET6);
}

// The IPv6 dump after the IPv4 one, as one dump of both would be: the first
// that failed says why, and the entries stop at the cap.
void join_neighbours(nl::DumpResult &r, Array<nl::NeighbourEntry> &out, const nl::DumpResult &more_r,
                     const Array<nl::NeighbourEntry> &more)
{
    if (r.state == nl::DumpState::kOk) {
        r.state = more_r.state;
        r.reason = more_r.reason;
        r.error = more_r.error;
    }
    // Each dump stops at the cap, so the first leaves room or none.
    const size_t at = out.size();
    const size_t n = at + more.size() > nl::kMaxDumpEntries ? nl::kMaxDumpEntries - at : more.size();
    r.cut = r.cut || more_r.cut || n < more.size();
    if (n == 0)
        return;
    out.assign_for_writing(at + n);
    memcpy(static_cast<void *>(out.data() + at), more.data(), n * sizeof(nl::NeighbourEntry));
}

int by_ifindex(const void *x, const void *y)
{
    const int32_t a = static_cast<const nl::LinkEntry *>(x)->ifindex;
    const int32_t b = static_cast<const nl::LinkEntry *>(y)->ifindex;
    return a < b ? -1 : a > b ? 1 : 0;
}

int by_int(const void *x, const void *y)
{
    const int32_t a = *static_cast<const int32_t *>(x), b = *static_cast<const int32_t *>(y);
    return a < b ? -1 : a > b ? 1 : 0;
}

struct NameAt {
    char name[nl::kNameRoom];
    uint32_t at;
};

int by_name(const void *x, const void *y)
{
    return strcmp(static_cast<const NameAt *>(x)->name, static_cast<const NameAt *>(y)->name);
}

// The links by name, for the table's interface names.
class Names {
public:
    explicit Names(const Array<nl::LinkEntry> &links) : links_(links)
    {
        for (size_t i = 0; i < links.size(); i++) {
            if (links[i].name[0] == '\0')
                continue;
            NameAt n{};
            memcpy(n.name, links[i].name, sizeof n.name);
            n.at = static_cast<uint32_t>(i);
            sorted_.push(n);
        }
        if (sorted_.size() > 1)
            qsort(sorted_.data(), sorted_.size(), sizeof(NameAt), by_name);
    }
    const nl::LinkEntry *find(const char *name, size_t len) const
    {
        if (len == 0 || len >= nl::kNameRoom)
            return nullptr;
        NameAt want{};
        memcpy(want.name, name, len);
        size_t lo = 0, hi = sorted_.size();
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            const int c = strcmp(sorted_[mid].name, want.name);
            if (c == 0)
                return &links_[sorted_[mid].at];
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        return nullptr;
    }

private:
    const Array<nl::LinkEntry> &links_;
    Array<NameAt> sorted_;
};

bool holds(const Array<int32_t> &sorted, int32_t v)
{
    // bsearch takes no null base, which an empty array has.
    return !sorted.empty() &&
           bsearch(&v, sorted.data(), sorted.size(), sizeof(int32_t), by_int) != nullptr;
}

void sort_unique(Array<int32_t> &a)
{
    if (a.size() > 1)
        qsort(a.data(), a.size(), sizeof(int32_t), by_int);
    size_t kept = 0;
    for (size_t i = 0; i < a.size(); i++)
        if (kept == 0 || a[kept - 1] != a[i])
            a[kept++] = a[i];
    a.resize(kept);
}

// The bridges among candidates, with their ports (the links whose
// IFLA_MASTER they are), in two passes over the links.
void add_bridges(const Array<nl::LinkEntry> &links, Array<int32_t> &candidates, Array<int32_t> &out)
{
    sort_unique(candidates);
    Array<int32_t> bridges;
    for (const nl::LinkEntry &l : links)
        if (l.is_bridge && holds(candidates, l.ifindex))
            bridges.push(l.ifindex);
    sort_unique(bridges);
    for (const nl::LinkEntry &l : links)
        if (holds(bridges, l.ifindex) ||
            (l.master != 0 && holds(bridges, static_cast<int32_t>(l.master))))
            out.push(l.ifindex);
}

} // namespace

KernelRead read_kernel(KernelTables &kernel)
{
    KernelRead r;
    kernel.links.resize(0);
    kernel.neighbours.resize(0);
    kernel.fdb.resize(0);
    // The links first: without them nothing says which entries are the
    // LAN's. Then the rest at once, the kernel filling each dump on its own:
    // the bridge's table, and the neighbours of each family (a table each).
    r.links = dump_again(kernel.links, nl::dump_links);
    if (r.links.state == nl::DumpState::kOk) {
        Array<nl::NeighbourEntry> ipv6;
        nl::DumpResult ipv6_read;
        auto read_fdb = [&] { r.fdb = dump_again(kernel.fdb, nl::dump_fdb); };
        auto read_ipv6 = [&] { ipv6_read = dump_again(ipv6, dump_ipv6_neighbours); };
        {
            SideTask fdb_task(read_fdb);
            SideTask ipv6_task(read_ipv6);
            r.neighbours = dump_again(kernel.neighbours, dump_ipv4_neighbours);
        }
        join_neighbours(r.neighbours, kernel.neighbours, ipv6_read, ipv6);
    }
    r.usable = r.links.state == nl::DumpState::kOk && r.neighbours.state == nl::DumpState::kOk &&
               r.fdb.state == nl::DumpState::kOk;
    if (kernel.links.size() > 1)
        qsort(kernel.links.data(), kernel.links.size(), sizeof(nl::LinkEntry), by_ifindex);
    return r;
}

void lan_interfaces(const KernelTables &kernel, const Array<LanDevInfo> &devices,
                    const HostsOptions &options, Array<int32_t> &out)
{
    out.resize(0);
    const Names names(kernel.links);
    // A bridge named or found brings its ports; a port is never expanded.
    Array<int32_t> bridges;
    auto add = [&](const nl::LinkEntry &l) {
        if (l.is_bridge)
            bridges.push(l.ifindex);
        else
            out.push(l.ifindex);
    };
    if (options.lan_count > 0) {
        for (size_t i = 0; i < options.lan_count; i++) {
            const nl::LinkEntry *l = names.find(options.lan[i], strlen(options.lan[i]));
            if (l != nullptr)
                add(*l);
        }
    } else {
        // Each interface once, however many hosts name it: thousands of
        // hosts share a few ports.
        Array<uint8_t> taken;
        taken.assign_zero(kernel.links.size());
        for (const LanDevInfo &d : devices) {
            const nl::LinkEntry *l = names.find(d.conn_ifname, field_len(d.conn_ifname));
            if (l == nullptr)
                continue;
            uint8_t &seen = taken[static_cast<size_t>(l - kernel.links.data())];
            if (seen != 0)
                continue;
            seen = 1;
            add(*l);
            if (l->master != 0)
                bridges.push(static_cast<int32_t>(l->master));
        }
        if (out.empty() && bridges.empty()) {
            const nl::LinkEntry *l = names.find("br-lan", 6);
            if (l != nullptr)
                add(*l);
        }
    }
    add_bridges(kernel.links, bridges, out);
    sort_unique(out);
}

uint32_t bridge_ageing_s(const KernelTables &kernel, const Array<int32_t> &lan)
{
    uint32_t longest = 0;
    for (const nl::LinkEntry &l : kernel.links) {
        const uint32_t s = l.ageing_cs / 100;
        if (l.is_bridge && l.has_ageing && s > longest && holds(lan, l.ifindex))
            longest = s;
    }
    return longest;
}

} // namespace hgwcli
