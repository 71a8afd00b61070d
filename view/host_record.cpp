// SPDX-License-Identifier: MIT
#include "host_record.h"

#include <cstring>

#include <netinet/in.h>

#include "common/mac_text.h"
#include "envelope.h"
#include "format.h"

namespace hgwcli {

namespace {

struct SourcesText {
    char text[32]; // "table,lease,neighbour,fdb"
};

SourcesText sources_text(uint8_t sources)
{
    SourcesText t{};
    size_t n = 0;
    for (size_t i = 0; i < sizeof kHostSourceNames / sizeof kHostSourceNames[0]; i++) {
        if ((sources >> i & 1) == 0)
            continue;
        if (n > 0)
            t.text[n++] = ',';
        const size_t len = strlen(kHostSourceNames[i]);
        memcpy(t.text + n, kHostSourceNames[i], len);
        n += len;
    }
    return t;
}

// One text for every row's and record's name: a host costs no allocation.
Text g_row_name;

const char *port_name(const HostContext &c, const LanHost &h)
{
    if (c.kernel == nullptr || h.bridge_port == 0)
        return nullptr;
    return link_name(*c.kernel, h.bridge_port);
}

// The records of `hosts --json` go straight into the output text, as
// cJSON_Print would indent them inside the envelope: a tree of some 35
// nodes per host was most of the command's time.
class Writer {
public:
    Writer(Text &out, unsigned depth) : out_(out), depth_(depth) {}
    ~Writer() { flush(); }

    void begin()
    {
        put("{\n", 2);
        depth_++;
        first_ = true;
    }
    void end()
    {
        if (!first_)
            put("\n", 1);
        tabs(depth_ - 1);
        put("}", 1);
        depth_--;
        first_ = false;
    }
    // The keys are literals: their length is known where they are named.
    // The separator, the indent and the quoted key go in as one piece:
    // some 30 keys a record, where a put for each part was the writer's
    // hottest code. A record is a few levels deep, so the piece always
    // fits the stage.
    template <size_t N>
    Writer &key(const char (&k)[N])
    {
        static_assert(N <= 64, "a key of the model's records");
        return key(k, N - 1);
    }
    Writer &key(const char *k, size_t n)
    {
        const size_t lead = first_ ? 0 : 2;
        const size_t total = lead + depth_ + 1 + n + 3;
        if (used_ + total > sizeof stage_)
            flush();
        // Stores of a few bytes each: calls to memset and memcpy for two
        // to twenty bytes cost more than the bytes.
        char *p = stage_ + used_;
        if (lead != 0) {
            p[0] = ',';
            p[1] = '\n';
            p += 2;
        }
        for (unsigned i = 0; i < depth_; i++)
            *p++ = '\t';
        *p++ = '"';
        for (size_t i = 0; i < n; i++)
            p[i] = k[i];
        p += n;
        p[0] = '"';
        p[1] = ':';
        p[2] = '\t';
        used_ += total;
        first_ = false;
        return *this;
    }
    // cJSON counts an array as a level too, though it puts it on one line.
    void begin_array()
    {
        put("[", 1);
        depth_++;
    }
    void end_array()
    {
        put("]", 1);
        depth_--;
        first_ = false;
    }
    void next_item(size_t i)
    {
        if (i > 0)
            put(", ", 2);
    }
    void null() { put("null", 4); }
    void boolean(bool b) { b ? put("true", 4) : put("false", 5); }
    void number(uint32_t v)
    {
        char digits[10];
        const size_t n = json_digits(v, digits);
        put(digits + sizeof digits - n, n);
    }
    void number_or_null(const uint32_t *v) { v != nullptr ? number(*v) : null(); }
    void text(const char *t, size_t len)
    {
        flush();
        json_string(out_, t, len);
    }
    void text(const char *t) { text(t, strlen(t)); }
    // A constant of the model or a formatted number: plain ASCII, nothing
    // to escape.
    void word(const char *w)
    {
        put("\"", 1);
        put(w, strlen(w));
        put("\"", 1);
    }
    void text_or_null(const char *t, size_t len) { len > 0 ? text(t, len) : null(); }
    // With f, the text goes there whenever it holds some 64 KiB: a large
    // LAN's document is never whole in memory (megabytes of fresh pages
    // cost more than the writes).
    void drain(FILE *f)
    {
        flush();
        if (f != nullptr && out_.size() >= 64 * 1024) {
            fwrite(out_.c_str(), 1, out_.size(), f);
            out_.clear();
        }
    }

private:
    // The small pieces gather here and go to the text in one append;
    // inline even where the build optimises for size, as it runs some
    // 150 times a record.
    [[gnu::always_inline]] void put(const char *s, size_t n)
    {
        if (used_ + n > sizeof stage_) {
            flush();
            if (n > sizeof stage_) {
                out_.append(s, n);
                return;
            }
        }
        memcpy(stage_ + used_, s, n);
        used_ += n;
    }
    void flush()
    {
        out_.append(stage_, used_);
        used_ = 0;
    }
    void tabs(unsigned n)
    {
        if (used_ + n > sizeof stage_)
            flush();
        for (; n > 0; n--)
            stage_[used_++] = '\t';
    }

    Text &out_;
    unsigned depth_;
    bool first_ = true;
    size_t used_ = 0;
    char stage_[512];
};

void lease_text(Writer &w, const DhcpClientEntry *lease, const LeaseClock &clock)
{
    if (lease == nullptr) {
        w.null();
        return;
    }
    const LeaseTime t = lease_time(lease->expires, clock);
    w.begin();
    if (t.state == LeaseTime::kInfinite) {
        w.key("expires_in").null();
        w.key("expires_at").null();
    } else {
        w.key("expires_in").number(t.expires_in);
        w.key("expires_at").word(time_text(t.expires_at_s * 1000).text);
    }
    w.key("state").word(lease_state_text(t.state));
    w.key("host_name").text_or_null(lease->host_name, field_len(lease->host_name));
    w.end();
}

void host_text(Writer &w, const HostContext &c, const LanHost &h)
{
    const LanDevInfo *d = host_device(c, h);
    const DhcpClientEntry *lease = host_lease(c, h);
    w.begin();
    {
        Text &name = g_row_name;
        name.clear();
        const char *source = host_name(c, h, name);
        w.key("name").text(name.c_str(), name.size());
        w.key("name_source").word(source);
    }
    w.key("host_name");
    if (lease != nullptr)
        w.text_or_null(lease->host_name, field_len(lease->host_name));
    else
        w.null();
    w.key("ip");
    h.ip != 0 ? w.word(ipv4_text(h.ip).text) : w.null();
    w.key("mac").word(hgw::mac_colon_lower(h.mac).text);
    // What only the table knows is null for a host it lacks.
    if (d != nullptr) {
        w.key("wired").boolean(d->conn_type == 1);
        w.key("ifname").text(d->conn_ifname, field_len(d->conn_ifname));
        w.key("port").number(d->port);
    } else {
        w.key("wired").null();
        w.key("ifname").null();
        w.key("port").null();
    }
    lease_text(w.key("lease"), lease, c.clock);
    w.key("conn_time").number_or_null(d != nullptr ? &d->conn_time : nullptr);
    w.key("tx_rate").number_or_null(d != nullptr ? &d->cur_tx_rate : nullptr);
    w.key("rx_rate").number_or_null(d != nullptr ? &d->cur_rx_rate : nullptr);
    w.key("ipv4").begin_array();
    for (size_t i = 0; i < h.ipv4_count; i++) {
        w.next_item(i);
        w.word(address_text(c.view->ipv4(h)[i]).text);
    }
    w.end_array();
    w.key("ipv6").begin_array();
    for (size_t i = 0; i < h.ipv6_count; i++) {
        const HostAddress &a = c.view->ipv6(h)[i];
        w.next_item(i);
        w.begin();
        w.key("address").word(address_text(a).text);
        const char *state = neigh_state_name(a.state);
        state != nullptr ? w.key("state").word(state) : w.key("state").null();
        w.end();
    }
    w.end_array();
    // An interface's name is the kernel's: any byte but '/', ':' and blanks.
    const char *port = port_name(c, h);
    w.key("bridge_port");
    port != nullptr ? w.text(port) : w.null();
    w.key("vlan");
    h.has_vlan ? w.number(h.vlan) : w.null();
    w.key("sources").begin_array();
    for (size_t i = 0, n = 0; i < sizeof kHostSourceNames / sizeof kHostSourceNames[0]; i++) {
        if ((h.sources >> i & 1) == 0)
            continue;
        w.next_item(n++);
        w.word(kHostSourceNames[i]);
    }
    w.end_array();
    if (h.has_last_seen) {
        w.key("last_seen").number(h.last_seen_cs / 100);
        w.key("last_seen_at").word(time_text(c.at_ms - int64_t{h.last_seen_cs} * 10).text);
    } else {
        w.key("last_seen").null();
        w.key("last_seen_at").null();
    }
    w.key("active");
    h.active == Active::kUnknown ? w.null() : w.boolean(h.active == Active::kYes);
    w.key("active_reason").word(reason_name(h.reason));
    w.end();
}

} // namespace

const LanDevInfo *host_device(const HostContext &c, const LanHost &h)
{
    return h.device >= 0 ? &(*c.devices)[static_cast<size_t>(h.device)] : nullptr;
}

const DhcpClientEntry *host_lease(const HostContext &c, const LanHost &h)
{
    return h.lease >= 0 ? &(*c.leases)[static_cast<size_t>(h.lease)] : nullptr;
}

const char *host_name(const HostContext &c, const LanHost &h, Text &name)
{
    const LanDevInfo *d = host_device(c, h);
    return best_name(d != nullptr ? d->dev_name : kNoTableName, h.mac, host_lease(c, h), name);
}

const char *active_text(Active a)
{
    return a == Active::kYes ? "yes" : a == Active::kNo ? "no" : "-";
}

void hosts_json_text(const HostContext &c, Text &out, FILE *f)
{
    // The list is a member of the envelope, whose members are at depth 1.
    Writer w(out, 1);
    w.begin_array();
    for (size_t i = 0; i < c.view->hosts.size(); i++) {
        w.next_item(i);
        host_text(w, c, c.view->hosts[i]);
        w.drain(f);
    }
    w.end_array();
}

cJSON *host_json(const HostContext &c, const LanHost &h)
{
    Text text;
    {
        Writer w(text, 0);
        host_text(w, c, h);
    }
    return cJSON_ParseWithLength(text.c_str(), text.size());
}

void host_columns(Table &table)
{
    table.column("NAME");
    table.column("IP");
    table.column("IPV6");
    table.column("MAC");
    table.column("IFACE");
    table.column("BRIDGE PORT");
    table.column("ACTIVE");
    table.column("SEEN", true);
    table.column("SOURCES");
}

void host_row(Table &table, const HostContext &c, const LanHost &h, bool raw)
{
    Text &name = g_row_name;
    name.clear();
    host_name(c, h, name);
    table.router_cell(name.c_str(), name.size());
    table.cell(h.ip != 0 ? ipv4_text(h.ip).text : "-");
    if (h.ipv6_count == 1)
        table.cell(address_text(c.view->ipv6(h)[0]).text);
    else
        table.cell(h.ipv6_count == 0 ? "-" : number_text(h.ipv6_count).text);
    table.cell(hgw::mac_colon_lower(h.mac).text);
    const LanDevInfo *d = host_device(c, h);
    if (d != nullptr && d->conn_ifname[0] != '\0')
        table.router_cell(d->conn_ifname, field_len(d->conn_ifname));
    else
        table.cell("-");
    const char *port = port_name(c, h);
    if (port != nullptr)
        table.router_cell(port, strlen(port));
    else
        table.cell("-");
    table.cell(active_text(h.active));
    if (!h.has_last_seen) {
        table.cell("-");
    } else {
        const uint32_t s = h.last_seen_cs / 100;
        table.cell(raw ? number_text(s).text : duration_text(s).text);
    }
    table.cell(sources_text(h.sources).text);
}

} // namespace hgwcli
