// SPDX-License-Identifier: MIT
#include "kernel_mirror.h"

#include <cstdlib>
#include <cstring>

#include <linux/neighbour.h>

namespace hgwcli {
namespace {

int compare_int(int64_t a, int64_t b)
{
    return a < b ? -1 : a > b;
}

int compare_key(const nl::NeighbourEntry &a, const nl::NeighbourEntry &b)
{
    if (int c = compare_int(a.ifindex, b.ifindex))
        return c;
    if (int c = compare_int(a.family, b.family))
        return c;
    if (int c = compare_int(a.address_len, b.address_len))
        return c;
    return memcmp(a.address, b.address, a.address_len);
}

// The MAC first, so that a MAC's entries on every port lie side by side.
int compare_key(const nl::FdbEntry &a, const nl::FdbEntry &b)
{
    if (int c = memcmp(a.mac, b.mac, sizeof a.mac))
        return c;
    if (int c = compare_int(a.has_vlan ? a.vlan + 1 : 0, b.has_vlan ? b.vlan + 1 : 0))
        return c;
    return compare_int(a.ifindex, b.ifindex);
}

int compare_key(const nl::LinkEntry &a, const nl::LinkEntry &b)
{
    return compare_int(a.ifindex, b.ifindex);
}

bool same_group(const nl::FdbEntry &a, const nl::FdbEntry &b)
{
    return memcmp(a.mac, b.mac, sizeof a.mac) == 0 && a.has_vlan == b.has_vlan &&
           (!a.has_vlan || a.vlan == b.vlan);
}

// A notification and its place in the order they came.
template <typename E>
struct Pending {
    E entry;
    uint32_t order;
};

template <typename E>
int by_key_then_order(const void *x, const void *y)
{
    const auto &a = *static_cast<const Pending<E> *>(x);
    const auto &b = *static_cast<const Pending<E> *>(y);
    if (int c = compare_key(a.entry, b.entry))
        return c;
    return compare_int(a.order, b.order);
}

template <typename K>
int by_kept_key(const void *x, const void *y)
{
    return compare_key(static_cast<const K *>(x)->entry, static_cast<const K *>(y)->entry);
}

// The notifications sorted by key, only the last of each key kept.
template <typename E>
void last_of_each_key(const Array<E> &notes, Array<Pending<E>> &out)
{
    out.resize(0);
    for (size_t i = 0; i < notes.size(); i++)
        out.push({notes[i], static_cast<uint32_t>(i)});
    if (out.size() > 1)
        qsort(out.data(), out.size(), sizeof out[0], by_key_then_order<E>);
    size_t kept = 0;
    for (size_t i = 0; i < out.size(); i++) {
        if (kept > 0 && compare_key(out[kept - 1].entry, out[i].entry) == 0)
            out[kept - 1] = out[i];
        else
            out[kept++] = out[i];
    }
    out.resize(kept);
}

// kept (sorted by key) with the last notification of each key: replaced,
// added or removed, in one pass. fresh[i]: whether the entry at i of the
// result came now.
template <typename K, typename E>
void merge_in(Array<K> &kept, const Array<Pending<E>> &notes, int64_t now_ms,
              Array<bool> *fresh = nullptr)
{
    Array<K> out;
    size_t i = 0, j = 0;
    const auto put = [&](const K &k, bool now) {
        out.push(k);
        if (fresh != nullptr)
            fresh->push(now);
    };
    if (fresh != nullptr)
        fresh->resize(0);
    while (i < kept.size() || j < notes.size()) {
        const int c = i == kept.size()    ? 1
                      : j == notes.size() ? -1
                                          : compare_key(kept[i].entry, notes[j].entry);
        if (c < 0) {
            put(kept[i++], false);
            continue;
        }
        if (c == 0)
            i++;
        const E &e = notes[j++].entry;
        if (!e.deleted)
            put(K{e, now_ms}, true);
    }
    kept = static_cast<Array<K> &&>(out);
}

template <typename K, typename E>
void replace_all(Array<K> &kept, const Array<E> &fresh, int64_t now_ms)
{
    kept.resize(0);
    for (const E &e : fresh)
        kept.push(K{e, now_ms});
    if (kept.size() > 1)
        qsort(kept.data(), kept.size(), sizeof kept[0], by_kept_key<K>);
}

// Centiseconds of monotonic time from at_ms to now_ms, added to a cache age
// without overflow (and without a 64-bit division, which a 32-bit router
// would take from a library routine).
uint32_t aged(uint32_t cs, int64_t at_ms, int64_t now_ms)
{
    const int64_t ms = now_ms - at_ms;
    if (ms <= 0)
        return cs;
    const uint32_t add = ms > 4000000000LL ? 400000000u : static_cast<uint32_t>(ms) / 10;
    return cs > UINT32_MAX - add ? UINT32_MAX : cs + add;
}

} // namespace

bool KernelMirror::has_host_entry(const uint8_t mac[6]) const
{
    size_t lo = 0, hi = fdb_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (memcmp(fdb_[mid].entry.mac, mac, 6) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < fdb_.size() && memcmp(fdb_[lo].entry.mac, mac, 6) == 0; lo++)
        if (nl::can_be_host(fdb_[lo].entry))
            return true;
    return false;
}

const KernelMirror::Kept<nl::NeighbourEntry> *
KernelMirror::find_neighbour(const nl::NeighbourEntry &key) const
{
    size_t lo = 0, hi = neighbours_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = compare_key(neighbours_[mid].entry, key);
        if (c == 0)
            return &neighbours_[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool KernelMirror::holds(const nl::FdbEntry &key) const
{
    size_t lo = 0, hi = fdb_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = compare_key(fdb_[mid].entry, key);
        if (c == 0)
            return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void KernelMirror::reset(const KernelTables &fresh, int64_t now_ms)
{
    replace_all(neighbours_, fresh.neighbours, now_ms);
    replace_all(links_, fresh.links, now_ms);
    reset_fdb(fresh.fdb, now_ms);
    removed_.resize(0);
}

void KernelMirror::reset_fdb(const Array<nl::FdbEntry> &fresh, int64_t now_ms)
{
    replace_all(fdb_, fresh, now_ms);
    // Whatever the bridge holds again is no longer removed.
    size_t kept = 0;
    for (const Mac &m : removed_)
        if (!has_host_entry(m.mac))
            removed_[kept++] = m;
    removed_.resize(kept);
}

bool KernelMirror::removed(const uint8_t mac[6]) const
{
    size_t lo = 0, hi = removed_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = memcmp(removed_[mid].mac, mac, 6);
        if (c == 0)
            return true;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

void KernelMirror::forget_removed(const uint8_t mac[6])
{
    size_t kept = 0;
    for (const Mac &m : removed_)
        if (memcmp(m.mac, mac, 6) != 0)
            removed_[kept++] = m;
    removed_.resize(kept);
}

void KernelMirror::apply(const Array<nl::NeighbourEntry> &neighbours,
                         const Array<nl::FdbEntry> &fdb, const Array<nl::LinkEntry> &links,
                         int64_t now_ms)
{
    if (!links.empty()) {
        Array<Pending<nl::LinkEntry>> notes;
        last_of_each_key(links, notes);
        merge_in(links_, notes, now_ms);
    }
    if (!neighbours.empty()) {
        Array<Pending<nl::NeighbourEntry>> notes;
        last_of_each_key(neighbours, notes);
        // A neighbour confirmed again is new evidence of its host. The
        // bridge's deletes of the same read come after, so that a
        // confirmation from before a link went down does not undo them.
        if (!removed_.empty())
            for (const auto &n : notes)
                if (!n.entry.deleted && n.entry.has_mac && (n.entry.state & NUD_REACHABLE))
                    forget_removed(n.entry.mac);
        // A FAILED or INCOMPLETE entry comes without its MAC: the one it
        // had is whose address it was.
        for (auto &n : notes) {
            if (n.entry.deleted || n.entry.has_mac)
                continue;
            const Kept<nl::NeighbourEntry> *was = find_neighbour(n.entry);
            if (was != nullptr && was->entry.has_mac) {
                memcpy(n.entry.mac, was->entry.mac, 6);
                n.entry.has_mac = true;
            }
        }
        merge_in(neighbours_, notes, now_ms);
    }
    if (fdb.empty())
        return;
    Array<Pending<nl::FdbEntry>> notes;
    last_of_each_key(fdb, notes);
    // The hosts' entries a delete takes, as held before it.
    Array<Mac> deleted;
    for (const auto &n : notes)
        if (n.entry.deleted && n.entry.master != 0 && nl::can_be_host(n.entry) && holds(n.entry))
            deleted.push(Mac{{n.entry.mac[0], n.entry.mac[1], n.entry.mac[2], n.entry.mac[3],
                              n.entry.mac[4], n.entry.mac[5]}});
    Array<bool> fresh;
    merge_in(fdb_, notes, now_ms, &fresh);

    // A MAC's group: its entries on every port, side by side. An entry of
    // a bridge that came now ends the group's older entries of that bridge
    // on other ports (a move); when two came now, the later one stays.
    const auto order_of = [&](const nl::FdbEntry &e) -> int64_t {
        for (const auto &n : notes)
            if (compare_key(n.entry, e) == 0)
                return n.order;
        return -1;
    };
    Array<bool> drop;
    drop.assign_zero(fdb_.size());
    for (size_t start = 0; start < fdb_.size();) {
        size_t end = start + 1;
        while (end < fdb_.size() && same_group(fdb_[start].entry, fdb_[end].entry))
            end++;
        bool any_fresh = false;
        for (size_t k = start; k < end; k++)
            any_fresh = any_fresh || fresh[k];
        if (any_fresh && end - start > 1) {
            for (size_t a = start; a < end; a++) {
                const nl::FdbEntry &e = fdb_[a].entry;
                if (e.master == 0)
                    continue;
                const int64_t mine = fresh[a] ? order_of(e) : -1;
                for (size_t b = start; b < end && !drop[a]; b++) {
                    const nl::FdbEntry &o = fdb_[b].entry;
                    if (b != a && fresh[b] && o.master == e.master && order_of(o) > mine)
                        drop[a] = true;
                }
            }
        }
        start = end;
    }
    size_t kept = 0;
    for (size_t k = 0; k < fdb_.size(); k++)
        if (!drop[k])
            fdb_[kept++] = fdb_[k];
    fdb_.resize(kept);

    // The host's entry deleted, and none of its MAC left: removed. A MAC
    // learned again is not.
    for (const auto &n : notes)
        if (!n.entry.deleted && nl::can_be_host(n.entry))
            forget_removed(n.entry.mac);
    for (const Mac &m : deleted) {
        if (removed(m.mac) || has_host_entry(m.mac))
            continue;
        size_t at = 0;
        while (at < removed_.size() && memcmp(removed_[at].mac, m.mac, 6) < 0)
            at++;
        removed_.resize(removed_.size() + 1);
        memmove(removed_.data() + at + 1, removed_.data() + at,
                (removed_.size() - 1 - at) * sizeof(Mac));
        removed_[at] = m;
    }
}

void KernelMirror::tables_at(int64_t now_ms, KernelTables &out) const
{
    out.links.resize(0);
    out.neighbours.resize(0);
    out.fdb.resize(0);
    for (const auto &k : links_)
        out.links.push(k.entry);
    for (const auto &k : neighbours_) {
        nl::NeighbourEntry n = k.entry;
        if (n.has_cacheinfo) {
            n.confirmed_cs = aged(n.confirmed_cs, k.at_ms, now_ms);
            n.used_cs = aged(n.used_cs, k.at_ms, now_ms);
            n.updated_cs = aged(n.updated_cs, k.at_ms, now_ms);
        }
        out.neighbours.push(n);
    }
    for (const auto &k : fdb_) {
        nl::FdbEntry f = k.entry;
        if (f.has_cacheinfo) {
            f.used_cs = aged(f.used_cs, k.at_ms, now_ms);
            f.updated_cs = aged(f.updated_cs, k.at_ms, now_ms);
        }
        out.fdb.push(f);
    }
}

} // namespace hgwcli
