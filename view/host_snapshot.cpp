// SPDX-License-Identifier: MIT
#include "host_snapshot.h"

#include <cstdlib>
#include <cstring>

#include "common/mac_text.h"
#include "format.h"
#include "json_out.h"

namespace hgwcli {
namespace {

// Turns the library's LAN records into a Snapshot that can be searched by MAC, and renders and
// compares the hosts in it. take copies the records in table order and sorts an index beside them,
// marking repeated MACs as shadowed; find searches that index. Sorting and searching share this
// byte order, which must stay the same for both. The field functions work on single hosts, with
// the HostField numbers serving as table indices and as bit positions.
int compare_macs(const unsigned char *a, const unsigned char *b)
{
    return memcmp(a, b, hgw::kMacBytes);
}

// Orders indices into a Host array by MAC, then by index, so that the
// first record of a MAC comes first among its equals.
int by_mac_then_index(const void *a, const void *b, void *hosts)
{
    const uint32_t i = *static_cast<const uint32_t *>(a), j = *static_cast<const uint32_t *>(b);
    const Host *h = static_cast<const Host *>(hosts);
    const int c = compare_macs(h[i].mac, h[j].mac);
    // qsort_r promises no order among equals, so the index decides; take relies on this to keep
    // the first record of a MAC.
    return c != 0 ? c : (i < j ? -1 : i > j);
}

// The port is the one number among the fields.
static_assert([] {
    // add_host_fields writes h.port for whichever field is marked as a number, so a second numeric
    // field must fail to compile here.
    for (const HostFieldInfo &info : kHostFieldInfo)
        if (info.number != (info.field == kFieldPort))
            return false;
    return true;
}());

} // namespace

void append_field(Text &out, const Host &h, unsigned f, const DhcpClientEntry *lease)
{
    switch (f) {
    case kFieldIp: out.append(ipv4_text(h.ip).text); break;
    case kFieldName: best_name(h.name, h.mac, lease, out); break;
    case kFieldIfname: out.append(h.ifname, field_len(h.ifname)); break;
    case kFieldPort: out.append(number_text(h.port).text); break;
    default: out.append(h.wired ? "wired" : "wireless"); break;
    }
}

cJSON *add_host_fields(cJSON *o, const Host &h, const DhcpClientEntry *lease)
{
    for (unsigned f = 0; f < kHostFields; f++) {
        const HostFieldInfo &info = kHostFieldInfo[f];
        if (info.number) {
            add_number(o, info.name, h.port);
            continue;
        }
        // JSON carries the medium as a boolean named "wired", not as the text append_field gives.
        if (f == kFieldMedium) {
            add_bool(o, "wired", h.wired);
            continue;
        }
        Text value;
        // best_name fills value and tells where the name came from; the other fields leave source
        // null and get their text from append_field.
        const char *source = f == kFieldName ? best_name(h.name, h.mac, lease, value) : nullptr;
        if (source == nullptr)
            append_field(value, h, f);
        add_text(o, info.name, value.c_str(), value.size());
        if (source != nullptr)
            add_text(o, "name_source", source);
    }
    return o;
}

unsigned host_differences(const Host &a, const Host &b)
{
    // Compares only up to the NUL or the field's end, so leftover bytes behind a shorter name do
    // not count as a change.
    const auto same = [](const char(&x)[64], const char(&y)[64]) {
        const size_t n = field_len(x);
        return n == field_len(y) && memcmp(x, y, n) == 0;
    };
    // Each comparison gives 0 or 1, shifted to its field's bit: a new address and a new port give
    // 1 | 8 = 9. The result is 0 when nothing differs.
    return (a.ip != b.ip) << kFieldIp | !same(a.name, b.name) << kFieldName |
           !same(a.ifname, b.ifname) << kFieldIfname | (a.port != b.port) << kFieldPort |
           (a.wired != b.wired) << kFieldMedium;
}

void Snapshot::take(const LanNetInfoEntry *records, size_t count)
{
    // Zeroing also clears the shadowed marks of an earlier take.
    hosts_.assign_zero(count);
    Array<uint32_t> order;
    order.resize(count);
    for (size_t i = 0; i < count; i++) {
        const LanNetInfoEntry &r = records[i];
        Host &h = hosts_[i];
        memcpy(h.mac, r.mac, hgw::kMacBytes);
        h.port = r.port;
        h.wired = r.medium == 0;
        memcpy(&h.ip, &r.ip_addr, sizeof h.ip);
        memcpy(h.name, r.host_name, sizeof h.name);
        memcpy(h.ifname, r.ifname, sizeof h.ifname);
        order[i] = static_cast<uint32_t>(i);
    }
    // Sorts the indices, not the hosts, so hosts_ keeps the table order in which changes are
    // reported.
    if (count > 1)
        qsort_r(order.data(), count, sizeof(uint32_t), by_mac_then_index, hosts_.data());
    by_mac_.resize(0);
    for (size_t k = 0; k < count; k++) {
        Host &h = hosts_[order[k]];
        // Equal MACs are neighbours after the sort, so comparing with the previous one finds every
        // repeat. Records with MACs B, A, B sort to indices 1, 0, 2: by_mac_ becomes 1, 0 and host
        // 2 is shadowed.
        if (k > 0 && compare_macs(hosts_[order[k - 1]].mac, h.mac) == 0)
            h.shadowed = true;
        else
            by_mac_.push(order[k]);
    }
}

const Host *Snapshot::find(const unsigned char mac[6]) const
{
    // The match, if there is one, lies in [lo, hi). An empty index skips the loop and gives null.
    size_t lo = 0, hi = by_mac_.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const Host &h = hosts_[by_mac_[mid]];
        const int c = compare_macs(h.mac, mac);
        // Points into hosts_, so it holds only until the next take or the end of the snapshot.
        if (c == 0)
            return &h;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

} // namespace hgwcli
