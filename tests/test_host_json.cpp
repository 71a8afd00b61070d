// SPDX-License-Identifier: MIT
// The records of `hosts --json` are written straight into the text
// (hosts_json_text); they must be byte for byte what a cJSON tree of the
// same record gives through json_text inside the envelope. The tree here is
// the reference, made with cJSON and the model's add_text family, over a
// table of hostile records: controls, bidi and separators, invalid UTF-8,
// names that fill their field, null fields, many addresses.
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <linux/neighbour.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "envelope.h"
#include "format.h"
#include "host_record.h"
#include "json_out.h"

namespace {

using namespace hgwcli;

// ---------------------------------------------------------- the reference

cJSON *text_or_null(const char *t)
{
    return t != nullptr ? cJSON_CreateString(t) : cJSON_CreateNull();
}

cJSON *reference_record(const HostContext &c, const LanHost &h)
{
    const LanDevInfo *d = host_device(c, h);
    const DhcpClientEntry *lease = host_lease(c, h);
    cJSON *o = cJSON_CreateObject();
    Text name;
    const char *source = host_name(c, h, name);
    add_text(o, "name", name.c_str(), name.size());
    add_text(o, "name_source", source);
    if (lease != nullptr)
        add_text_or_null(o, "host_name", lease->host_name, field_len(lease->host_name));
    else
        add_null(o, "host_name");
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &h.ip, ip, sizeof ip);
    cJSON_AddItemToObject(o, "ip", h.ip != 0 ? cJSON_CreateString(ip) : cJSON_CreateNull());
    add_text(o, "mac", hgw::mac_colon_lower(h.mac).text);
    if (d != nullptr) {
        add_bool(o, "wired", d->conn_type == 1);
        add_text(o, "ifname", d->conn_ifname, field_len(d->conn_ifname));
        add_number(o, "port", d->port);
    } else {
        add_null(o, "wired");
        add_null(o, "ifname");
        add_null(o, "port");
    }
    cJSON_AddItemToObject(o, "lease", lease_object(lease, c.clock));
    if (d != nullptr) {
        add_number(o, "conn_time", d->conn_time);
        add_number(o, "tx_rate", d->cur_tx_rate);
        add_number(o, "rx_rate", d->cur_rx_rate);
    } else {
        add_null(o, "conn_time");
        add_null(o, "tx_rate");
        add_null(o, "rx_rate");
    }
    char text[INET6_ADDRSTRLEN];
    cJSON *v4 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv4_count; i++) {
        inet_ntop(AF_INET, c.view->ipv4(h)[i].address, text, sizeof text);
        cJSON_AddItemToArray(v4, cJSON_CreateString(text));
    }
    cJSON_AddItemToObject(o, "ipv4", v4);
    cJSON *v6 = cJSON_CreateArray();
    for (size_t i = 0; i < h.ipv6_count; i++) {
        const HostAddress &a = c.view->ipv6(h)[i];
        cJSON *entry = cJSON_CreateObject();
        inet_ntop(AF_INET6, a.address, text, sizeof text);
        add_text(entry, "address", text);
        cJSON_AddItemToObject(entry, "state", text_or_null(neigh_state_name(a.state)));
        cJSON_AddItemToArray(v6, entry);
    }
    cJSON_AddItemToObject(o, "ipv6", v6);
    const char *port = c.kernel != nullptr && h.bridge_port != 0
                           ? link_name(*c.kernel, h.bridge_port)
                           : nullptr;
    if (port != nullptr)
        add_text(o, "bridge_port", port);
    else
        add_null(o, "bridge_port");
    if (h.has_vlan)
        add_number(o, "vlan", h.vlan);
    else
        add_null(o, "vlan");
    cJSON *sources = cJSON_CreateArray();
    for (size_t i = 0; i < 4; i++)
        if ((h.sources >> i & 1) != 0)
            cJSON_AddItemToArray(sources, cJSON_CreateString(kHostSourceNames[i]));
    cJSON_AddItemToObject(o, "sources", sources);
    if (h.has_last_seen) {
        add_number(o, "last_seen", h.last_seen_cs / 100);
        add_text(o, "last_seen_at", time_text(c.at_ms - int64_t{h.last_seen_cs} * 10).text);
    } else {
        add_null(o, "last_seen");
        add_null(o, "last_seen_at");
    }
    if (h.active == Active::kUnknown)
        add_null(o, "active");
    else
        add_bool(o, "active", h.active == Active::kYes);
    add_text(o, "active_reason", reason_name(h.reason));
    return o;
}

// An envelope of the shape the command prints, around value.
cJSON *document(cJSON *value)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "schema", 1);
    add_text(o, "at", "2026-12-24T13:40:27.123Z");
    cJSON_AddItemToObject(o, "hosts", value);
    cJSON *server = cJSON_CreateObject();
    add_text(server, "state", "running");
    add_number(server, "pid", 42);
    cJSON_AddItemToObject(o, "dhcp_server", server);
    cJSON *warnings = cJSON_CreateArray();
    cJSON_AddItemToArray(warnings, cJSON_CreateString("a warning with \"hosts\":\t in it"));
    cJSON_AddItemToObject(o, "warnings", warnings);
    return o;
}

std::string reference_text(const HostContext &c)
{
    cJSON *items = cJSON_CreateArray();
    for (const LanHost &h : c.view->hosts)
        cJSON_AddItemToArray(items, reference_record(c, h));
    cJSON *doc = document(items);
    Text out;
    EXPECT_TRUE(json_text(doc, true, out));
    cJSON_Delete(doc);
    return out.c_str();
}

std::string written_text(const HostContext &c)
{
    cJSON *doc = document(json_slot());
    Text head, tail;
    EXPECT_TRUE(json_text_split(doc, "hosts", head, tail));
    cJSON_Delete(doc);
    hosts_json_text(c, head);
    head.append(tail.c_str(), tail.size());
    return head.c_str();
}

// ---------------------------------------------------------- the records

// Texts a client or the router may send, each in a name, a lease's host
// name, an interface name and a bridge port's name.
const char *const kHostile[] = {
    "",
    "plain-name",
    "unknown",
    "\x01\x02\x1f quote\" backslash\\ \b\f\n\r\t",
    "del\x7f",
    "nel\xc2\x85 c1",
    "rlo\xe2\x80\xae bidi \xe2\x81\xa6isolate\xe2\x81\xa9",
    "line\xe2\x80\xa8sep para\xe2\x80\xa9sep",
    "zwj\xe2\x80\x8d zwsp\xe2\x80\x8b bom\xef\xbb\xbf",
    "tag\xf3\xa0\x80\x81 above the BMP",
    "emoji\xf0\x9f\x98\x80 wide\xe4\xb8\xad",
    "bad\xff\xfe bytes",
    "cut\xe2\x82",
    "overlong\xc0\xaf surrogate\xed\xa0\x80",
    "\x80\x80\x80\x80",
    "a string of sixty-four bytes that fills its field with no NUL!!",
};

template <size_t N>
void put_field(char (&field)[N], const char *text)
{
    memset(field, 0, N);
    memcpy(field, text, std::min(strlen(text), N));
}

struct Lan {
    LanView view;
    Array<LanDevInfo> devices;
    Array<DhcpClientEntry> leases;
    KernelTables kernel;
    HostContext context() const
    {
        return HostContext{&view, &devices, &leases, &kernel, LeaseClock{1800000000, 1799999000},
                           1800000000123};
    }
};

// One host per row of every combination the record distinguishes.
void add_host(Lan &lan, size_t n, const char *text)
{
    LanHost h{};
    h.mac[0] = 0x02;
    h.mac[4] = static_cast<uint8_t>(n >> 8);
    h.mac[5] = static_cast<uint8_t>(n);
    h.device = h.lease = -1;
    const bool has_device = n % 3 != 1;
    const bool has_lease = n % 4 != 2;
    if (has_device) {
        LanDevInfo d{};
        memcpy(d.mac, h.mac, 6);
        put_field(d.dev_name, n % 5 == 0 ? "" : text);
        put_field(d.conn_ifname, n % 7 == 3 ? "" : text);
        d.conn_type = n % 2;
        d.port = static_cast<uint32_t>(n * 7);
        d.conn_time = n % 6 == 0 ? 4294967295u : static_cast<uint32_t>(n * 1000003);
        d.cur_tx_rate = static_cast<uint32_t>(n);
        d.cur_rx_rate = n % 2 ? 0 : 1000000000;
        h.device = static_cast<int32_t>(lan.devices.size());
        lan.devices.push(d);
        h.sources |= kFromTable;
    }
    if (has_lease) {
        DhcpClientEntry l{};
        memcpy(l.mac, h.mac, 6);
        put_field(l.host_name, n % 3 == 0 ? "" : text);
        l.ip_addr = htonl(0x0a000000u + static_cast<uint32_t>(n));
        l.expires = n % 5 == 1 ? 4294967295u : n % 5 == 2 ? 0 : static_cast<uint32_t>(n * 3600);
        h.lease = static_cast<int32_t>(lan.leases.size());
        lan.leases.push(l);
        h.sources |= kFromLease;
    }
    h.ip = n % 8 == 5 ? 0 : htonl(0x0a000000u + static_cast<uint32_t>(n));
    h.first_address = static_cast<uint32_t>(lan.view.addresses.size());
    // Up to 40 addresses: the many-address host and its neighbours.
    const size_t v4 = n % 4 == 3 ? 12 : n % 2, v6 = n % 5 == 4 ? 28 : n % 3;
    static const uint16_t kStates[] = {0, NUD_REACHABLE, NUD_STALE, NUD_DELAY, NUD_PROBE,
                                       NUD_FAILED, NUD_INCOMPLETE, NUD_PERMANENT, NUD_NOARP,
                                       0x1234};
    for (size_t i = 0; i < v4 + v6; i++) {
        HostAddress a{};
        a.family = i < v4 ? AF_INET : AF_INET6;
        if (i < v4) {
            const uint32_t ip = htonl(0xc0a80000u + static_cast<uint32_t>(n * 64 + i));
            memcpy(a.address, &ip, 4);
        } else {
            a.address[0] = 0xfd;
            a.address[15] = static_cast<uint8_t>(i);
            a.address[7] = static_cast<uint8_t>(n);
            if (i % 3 == 0)
                a.address[1] = 0xff; // no run of zeros to shorten
        }
        a.state = kStates[(n + i) % (sizeof kStates / sizeof kStates[0])];
        lan.view.addresses.push(a);
    }
    h.ipv4_count = static_cast<uint16_t>(v4);
    h.ipv6_count = static_cast<uint16_t>(v6);
    // The port's name is the text too, as the kernel would give any byte.
    if (n % 6 != 5) {
        nl::LinkEntry link{};
        link.ifindex = static_cast<int32_t>(100 + n);
        put_field(link.name, n % 2 ? text : "eth0");
        link.name[sizeof link.name - 1] = '\0';
        lan.kernel.links.push(link);
        h.bridge_port = link.ifindex;
        h.sources |= kFromFdb;
    }
    h.has_vlan = n % 4 == 1;
    h.vlan = static_cast<uint16_t>(n % 4095);
    h.has_last_seen = n % 3 != 2;
    h.last_seen_cs = n % 9 == 0 ? 4294967295u : static_cast<uint32_t>(n * 1234);
    h.active = static_cast<Active>(n % 3);
    h.reason = static_cast<ActiveReason>(n % 6);
    if (n % 5 == 3)
        h.sources |= kFromNeighbour;
    lan.view.hosts.push(h);
}

TEST(HostJson, EveryHostileRecordIsWrittenAsTheTreePrintsIt)
{
    // Each text in several records, so that it meets every combination
    // of present and missing fields.
    for (size_t t = 0; t < sizeof kHostile / sizeof kHostile[0]; t++) {
        for (size_t shift = 0; shift < 6; shift++) {
            Lan lan;
            for (size_t n = shift; n < shift + 30; n++)
                add_host(lan, n, kHostile[t]);
            const HostContext c = lan.context();
            EXPECT_EQ(written_text(c), reference_text(c)) << "text " << t << ", hosts from "
                                                            << shift;
        }
    }
}

// Every byte value inside a name, alone and between letters, is written as
// the tree prints it: as it is, escaped or repaired.
TEST(HostJson, EveryByteInATextIsWrittenAsTheTreePrintsIt)
{
    for (const bool alone : {true, false}) {
        Lan lan;
        std::vector<std::string> texts;
        for (int b = 1; b < 256; b++) {
            const std::string one(1, static_cast<char>(b));
            texts.push_back(alone ? one : "name-" + one + "-end");
        }
        // Each text in six records, for the fields each kind of record has.
        for (size_t n = 0; n < texts.size() * 6; n++)
            add_host(lan, n, texts[n / 6].c_str());
        const HostContext c = lan.context();
        // Where they part, not the whole of two long documents.
        const std::string written = written_text(c), reference = reference_text(c);
        size_t at = 0;
        while (at < written.size() && at < reference.size() && written[at] == reference[at])
            at++;
        const size_t from = at > 80 ? at - 80 : 0;
        EXPECT_EQ(written.substr(from, 160), reference.substr(from, 160))
            << (alone ? "alone" : "between letters") << ", at byte " << at;
        EXPECT_EQ(written.size(), reference.size());
    }
}

TEST(HostJson, AnEmptyListAndOneHost)
{
    Lan lan;
    EXPECT_EQ(written_text(lan.context()), reference_text(lan.context()));
    add_host(lan, 7, "one");
    EXPECT_EQ(written_text(lan.context()), reference_text(lan.context()));
    // No kernel read: no bridge port names.
    HostContext c = lan.context();
    c.kernel = nullptr;
    EXPECT_EQ(written_text(c), reference_text(c));
}

// A list far larger than what the writer keeps in memory goes out as it is
// made: what the text held before comes first, nothing is written twice,
// and only the last piece is left in the text.
TEST(HostJson, ALargeListWrittenAsItIsMadeIsTheSameDocument)
{
    Lan lan;
    for (size_t n = 0; n < 600; n++)
        add_host(lan, n, n % 2 ? "plain-name" : "\x01 quote\" del\x7f");
    const HostContext c = lan.context();
    cJSON *doc = document(json_slot());
    Text head, tail;
    ASSERT_TRUE(json_text_split(doc, "hosts", head, tail));
    cJSON_Delete(doc);

    char *sent = nullptr;
    size_t sent_size = 0;
    FILE *f = open_memstream(&sent, &sent_size);
    ASSERT_NE(f, nullptr);
    hosts_json_text(c, head, f);
    fclose(f);
    std::string whole(sent, sent_size);
    free(sent);
    EXPECT_GT(whole.size(), 0u);
    EXPECT_LT(head.size(), 80u * 1024);
    whole.append(head.c_str(), head.size());
    whole.append(tail.c_str(), tail.size());
    EXPECT_EQ(whole, reference_text(c));
}

struct StringCase {
    const char *what;
    std::string text;
};

// The string writer alone against cJSON's string and json_text, with
// every byte value and texts longer than the stack's room.
TEST(HostJson, StringsAreEscapedAsJsonTextEscapesThem)
{
    std::vector<StringCase> cases;
    for (int b = 1; b < 256; b++)
        cases.push_back({"one byte", std::string(1, static_cast<char>(b))});
    for (const char *t : kHostile)
        cases.push_back({"hostile", t});
    cases.push_back({"long", std::string(5000, 'x') + "\xe2\x80\xae" + std::string(300, '\xff')});
    cases.push_back({"NUL inside", std::string("before\0after", 12)});
    for (const StringCase &k : cases) {
        cJSON *tree = cJSON_CreateObject();
        add_text(tree, "k", k.text.data(), k.text.size());
        Text expected;
        ASSERT_TRUE(json_text(tree, true, expected));
        cJSON_Delete(tree);
        Text got;
        got.append("{\n\t\"k\":\t");
        json_string(got, k.text.data(), k.text.size());
        got.append("\n}");
        EXPECT_EQ(std::string(got.c_str(), got.size()),
                  std::string(expected.c_str(), expected.size()))
            << k.what << ": " << k.text.substr(0, 40);
    }
}

TEST(HostJson, NumbersAreWrittenAsCjsonPrintsWholeOnes)
{
    for (uint32_t v : {0u, 1u, 9u, 10u, 99u, 100u, 65535u, 1000000000u, 4294967294u, 4294967295u}) {
        cJSON *n = cJSON_CreateNumber(static_cast<double>(v));
        char *expected = cJSON_PrintUnformatted(n);
        Text got;
        json_number(got, v);
        EXPECT_STREQ(got.c_str(), expected) << v;
        cJSON_free(expected);
        cJSON_Delete(n);
    }
}

// The dotted form is written by hand; it must be inet_ntop's.
TEST(HostJson, Ipv4AddressesAreWrittenAsInetNtopWritesThem)
{
    const uint8_t octets[] = {0, 1, 9, 10, 42, 99, 100, 199, 200, 255};
    for (uint8_t a : octets)
        for (uint8_t b : octets)
            for (uint8_t c : octets)
                for (uint8_t d : {uint8_t{0}, uint8_t{7}, uint8_t{100}, uint8_t{255}}) {
                    const uint8_t bytes[4] = {a, b, c, d};
                    uint32_t ip;
                    memcpy(&ip, bytes, 4);
                    char expected[INET_ADDRSTRLEN];
                    inet_ntop(AF_INET, &ip, expected, sizeof expected);
                    EXPECT_STREQ(ipv4_text(ip).text, expected);
                }
}

// The dates of 1970 to 2106 are made by hand; they must be gmtime's and
// strftime's, and the rest goes to those.
TEST(HostJson, TimesAreWrittenAsGmtimeFormatsThem)
{
    std::vector<int64_t> seconds = {0, 1, 59, 60, 86399, 86400, 951782400 /* 2000-02-29 */,
                                    951868800, 1709164800 /* 2024-02-29 */, 1798761599,
                                    1798761600, 4102444799 /* 2099-12-31 */, 4102444800,
                                    4107542400 /* 2100-03-01 */, 4294967295, -1, -86401};
    for (int64_t s = 0; s < 4294967296; s += 7654321)
        seconds.push_back(s);
    if (sizeof(time_t) > 4)
        seconds.insert(seconds.end(), {4294967296, 253402300799});
    for (const int64_t s : seconds) {
        for (const int ms : {0, 7, 999}) {
            const time_t at = static_cast<time_t>(s);
            tm u{};
            char expected[40];
            const size_t n =
                strftime(expected, sizeof expected, "%Y-%m-%dT%H:%M:%S", gmtime_r(&at, &u));
            snprintf(expected + n, sizeof expected - n, ".%03dZ", ms);
            EXPECT_STREQ(time_text(s * 1000 + ms).text, expected) << s << " s, " << ms << " ms";
        }
    }
}

} // namespace
