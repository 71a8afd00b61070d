// SPDX-License-Identifier: MIT
// The kernel's tables as watch keeps them between reads: one full read at
// the start (or after the kernel dropped notifications), then each
// neighbour, bridge and link notification applied by its key. The entries'
// cache ages were the kernel's when each came, so they are advanced by the
// time since before the tables are merged; a bridge entry refreshed by
// frames sends no notification, which is why the command reads the bridge
// table again when a host's evidence looks to run out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "buffer.h"
#include "lan_hosts.h"
#include "netlink.h"

namespace hgwcli {

class KernelMirror {
public:
    // Everything replaced by a fresh read made at now_ms (monotonic).
    void reset(const KernelTables &fresh, int64_t now_ms);
    // The bridge table alone replaced by a fresh dump.
    void reset_fdb(const Array<nl::FdbEntry> &fresh, int64_t now_ms);

    // Notifications in the order they came: a new or changed entry replaces
    // the one of its key (neighbours: interface, family, address; bridge:
    // port, MAC, VLAN; links: index), a deleted one removes it. A bridge
    // entry of a MAC on a new port of the same bridge ends the one on the
    // old port: the kernel moves an entry without a delete before it.
    void apply(const Array<nl::NeighbourEntry> &neighbours, const Array<nl::FdbEntry> &fdb,
               const Array<nl::LinkEntry> &links, int64_t now_ms);

    // The tables as they stand at now_ms, ages advanced (out emptied first).
    void tables_at(int64_t now_ms, KernelTables &out) const;

    // True when the bridge deleted mac's last entry (not a move) and no new
    // evidence of it came since: a learned entry, or a neighbour entry that
    // turned REACHABLE.
    bool removed(const uint8_t mac[6]) const;

    size_t neighbours() const noexcept { return neighbours_.size(); }
    size_t fdb() const noexcept { return fdb_.size(); }
    size_t links() const noexcept { return links_.size(); }

private:
    template <typename E>
    struct Kept {
        E entry;
        int64_t at_ms;   // when the kernel gave it
    };
    struct Mac {
        uint8_t mac[6];
    };

    void forget_removed(const uint8_t mac[6]);
    // Whether the bridge holds an entry of mac that can be a host's.
    bool has_host_entry(const uint8_t mac[6]) const;
    // Whether the bridge table holds an entry of key's key.
    bool holds(const nl::FdbEntry &key) const;
    const Kept<nl::NeighbourEntry> *find_neighbour(const nl::NeighbourEntry &key) const;

    Array<Kept<nl::NeighbourEntry>> neighbours_;   // by key
    Array<Kept<nl::FdbEntry>> fdb_;                // by MAC, VLAN, port
    Array<Kept<nl::LinkEntry>> links_;             // by index
    Array<Mac> removed_;                           // by MAC
};

} // namespace hgwcli
