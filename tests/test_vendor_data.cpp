// SPDX-License-Identifier: MIT
// The agent's vendor data document, built from the wired clients of the
// LAN host table.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "hgwlan.h"
#include "support/fixtures.h"

using hgw::test::make_host;
using hgw::test::OutputCapture;
using hgw::test::write_host_table;

namespace {

// The document as a string; "<null>" for no text.
std::string fill(const char *ip, const char *name)
{
    // The text is the caller's to release, and it must go back through cJSON_free, which calls
    // whichever free hook is installed. A real document starts with a brace, so "<null>" can't be
    // mistaken for one, and one EXPECT_EQ covers both outcomes.
    char *text = map_fill_topo_response_vendor_data(ip, name);
    if (text == nullptr)
        return "<null>";
    std::string s = text;
    cJSON_free(text);
    return s;
}

LanNetInfoEntry wired(const char *mac, const char *ip, const char *name, const char *ifname,
                      uint32_t conn_time, uint32_t rx, uint32_t tx)
{
    // The pair true, 1 marks a wired client here; the wireless hosts below pass false, 0 and must
    // stay out of the document.
    LanNetInfoEntry h = make_host(mac, ip, name, true, 1, ifname);
    h.conn_time = conn_time;
    h.rx_rate = rx;
    h.tx_rate = tx;
    return h;
}

// A printer on eth0 and a client without a host name on eth1, with a
// wireless host between them that must not appear.
std::vector<LanNetInfoEntry> office_hosts()
{
    // The wireless host stands in the middle so that a builder that stops at the first host it
    // skips, or leaves a gap for it, is caught. The last client's empty name makes DevName fall
    // back to its MAC, written with dashes.
    return {wired("0A:1B:2C:3D:4E:5F", "192.168.1.20", "printer", "eth0", 3600, 100, 1000),
            make_host("02:99:99:99:99:99", "192.168.1.25", "phone", false, 0, "wlan0"),
            wired("02:11:22:33:44:55", "192.168.1.31", "", "eth1", 42, 0, 0)};
}

// Compared as bytes, so the order of the keys and the absence of blanks count as much as the
// values. MacAddress drops the separators (0A1B2C3D4E5F), while a MAC standing in for a name keeps
// dashes (02-11-22-33-44-55).
const char kOfficeDocument[] =
    R"({"DeviceName":"Office-AP","IpAddr":"192.168.1.2","Devices":[)"
    R"({"DevName":"printer","IPAddress":"192.168.1.20","MacAddress":"0A1B2C3D4E5F","ConnType":1,)"
    R"("ConnIfname":"eth0","ConnTime":3600,"CurRxRate":100,"CurTxRate":1000,"IsBackhaulBSS":0},)"
    R"({"DevName":"02-11-22-33-44-55","IPAddress":"192.168.1.31","MacAddress":"021122334455",)"
    R"("ConnType":1,"ConnIfname":"eth1","ConnTime":42,"CurRxRate":0,"CurTxRate":0,)"
    R"("IsBackhaulBSS":0}]})";

TEST(VendorData, OfficeExampleByteForByte)
{
    write_host_table(office_hosts());
    EXPECT_EQ(fill("192.168.1.2", "Office-AP"), kOfficeDocument);
}

// One wired client, and the whole document it gives.
struct ClientCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    LanNetInfoEntry host;
    const char *ip_str;
    const char *device_name;
    // An owning string, because some cases join their document at run time from pieces such as
    // kFffd; a pointer into such a temporary would dangle.
    std::string document;
};

// GoogleTest finds this by the argument's namespace, so it must stay beside ClientCase. Without it
// a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ClientCase &c, std::ostream *os)
{
    *os << c.name;
}

LanNetInfoEntry with_name_bytes(LanNetInfoEntry h, char fill_byte)
{
    // A host name filling its whole field, without a terminator.
    memset(h.host_name, fill_byte, sizeof h.host_name);
    return h;
}

// A host name of exactly the field's size, without a terminator.
LanNetInfoEntry with_name_text(LanNetInfoEntry h, const std::string &text)
{
    // Copies the field's full size whatever the length of text, so text must hold at least that
    // many bytes; a shorter one would be read past its end.
    memcpy(h.host_name, text.data(), sizeof h.host_name);
    return h;
}

const std::string kFffd = "\xef\xbf\xbd";
std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}
// 64 bytes, each letter being 0xc3 0xa9. A cut after 63 bytes keeps 31 whole letters (62 bytes)
// and a lone 0xc3, hence the expected substr(0, 62) followed by one U+FFFD.
const std::string kThirtyTwoE = repeat("\xc3\xa9", 32);

class OneClient : public testing::TestWithParam<ClientCase> {};

TEST_P(OneClient, Document)
{
    const ClientCase &c = GetParam();
    write_host_table({c.host});
    EXPECT_EQ(fill(c.ip_str, c.device_name), c.document);
}

// The top of uint32_t, above the largest 32-bit int: a signed conversion on the way would show as
// -1 or a clamped value. cJSON keeps numbers as doubles, which hold it exactly.
const uint32_t kMax = 4294967295u;

// The time and rates 1, 2, 3 differ so that a swapped pair shows. In the UTF-8 case, e2 82 is the
// valid start of a three-byte character and becomes one U+FFFD, whereas ed a0 80 encodes a
// surrogate, so each of its bytes is invalid alone and gives three. The literal "eth\x80" "0" is
// split because a hex escape would otherwise take the 0 as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneClient,
    testing::Values(
        ClientCase{"LargestNumbers",
                   wired("00:00:00:00:00:01", "10.0.0.1", "big", "eth0", kMax, kMax, kMax), "1.2.3.4",
                   "AP",
                   R"({"DeviceName":"AP","IpAddr":"1.2.3.4","Devices":[{"DevName":"big",)"
                   R"("IPAddress":"10.0.0.1","MacAddress":"000000000001","ConnType":1,)"
                   R"("ConnIfname":"eth0","ConnTime":4294967295,"CurRxRate":4294967295,)"
                   R"("CurTxRate":4294967295,"IsBackhaulBSS":0}]})"},
        ClientCase{"ZeroNumbersAndAddress",
                   wired("FF:FF:FF:FF:FF:FE", "0.0.0.0", "zero", "eth0", 0, 0, 0), "1.2.3.4", "AP",
                   R"({"DeviceName":"AP","IpAddr":"1.2.3.4","Devices":[{"DevName":"zero",)"
                   R"("IPAddress":"0.0.0.0","MacAddress":"FFFFFFFFFFFE","ConnType":1,)"
                   R"("ConnIfname":"eth0","ConnTime":0,"CurRxRate":0,"CurTxRate":0,)"
                   R"("IsBackhaulBSS":0}]})"},
        ClientCase{"RatesInDocumentOrder",
                   wired("00:00:00:00:00:02", "255.255.255.255", "r", "eth0", 1, 2, 3), "", "",
                   R"({"DeviceName":"","IpAddr":"","Devices":[{"DevName":"r",)"
                   R"("IPAddress":"255.255.255.255","MacAddress":"000000000002","ConnType":1,)"
                   R"("ConnIfname":"eth0","ConnTime":1,"CurRxRate":2,"CurTxRate":3,)"
                   R"("IsBackhaulBSS":0}]})"},
        ClientCase{"QuotesAndBackslashesEscaped",
                   wired("00:1A:2B:3C:4D:5E", "192.168.1.9", R"(a"b\c)", R"(e"t\h)", 5, 6, 7),
                   R"(1.1.1.1\)", R"(my "AP")",
                   R"({"DeviceName":"my \"AP\"","IpAddr":"1.1.1.1\\","Devices":[{"DevName":"a\"b\\c",)"
                   R"("IPAddress":"192.168.1.9","MacAddress":"001A2B3C4D5E","ConnType":1,)"
                   R"("ConnIfname":"e\"t\\h","ConnTime":5,"CurRxRate":6,"CurTxRate":7,)"
                   R"("IsBackhaulBSS":0}]})"},
        ClientCase{"UnknownNameBecomesMac",
                   wired("00:1A:2B:3C:4D:5E", "192.168.1.9", "unknown", "eth2", 0, 0, 0), "i", "d",
                   R"({"DeviceName":"d","IpAddr":"i","Devices":[{"DevName":"00-1A-2B-3C-4D-5E",)"
                   R"("IPAddress":"192.168.1.9","MacAddress":"001A2B3C4D5E","ConnType":1,)"
                   R"("ConnIfname":"eth2","ConnTime":0,"CurRxRate":0,"CurTxRate":0,)"
                   R"("IsBackhaulBSS":0}]})"},
        // A strict JSON reader refuses a document over one invalid byte:
        // each maximal invalid subpart becomes one U+FFFD, in every string.
        ClientCase{"InvalidUtf8Repaired",
                   wired("00:00:00:00:00:04", "10.0.0.4", "tv\xff", "eth\x80" "0", 0, 0, 0),
                   "10.0.0.1\xe2\x82", "AP-\xc3\xa9-\xed\xa0\x80",
                   "{\"DeviceName\":\"AP-\xc3\xa9-" + kFffd + kFffd + kFffd +
                       "\",\"IpAddr\":\"10.0.0.1" + kFffd + "\",\"Devices\":[{\"DevName\":\"tv" + kFffd +
                       R"(","IPAddress":"10.0.0.4","MacAddress":"000000000004","ConnType":1,)"
                       "\"ConnIfname\":\"eth" + kFffd + "0" +
                       R"(","ConnTime":0,"CurRxRate":0,"CurTxRate":0,"IsBackhaulBSS":0}]})"},
        // 32 two-byte characters fill the 64-byte field; the cut at 63
        // leaves half of the last one.
        ClientCase{"CharacterCutByTheFieldRepaired",
                   with_name_text(wired("00:00:00:00:00:05", "10.0.0.5", "", "eth0", 0, 0, 0), kThirtyTwoE),
                   "i", "d",
                   R"({"DeviceName":"d","IpAddr":"i","Devices":[{"DevName":")" + kThirtyTwoE.substr(0, 62) +
                       kFffd + R"(","IPAddress":"10.0.0.5","MacAddress":"000000000005","ConnType":1,)"
                       R"("ConnIfname":"eth0","ConnTime":0,"CurRxRate":0,"CurTxRate":0,)"
                       R"("IsBackhaulBSS":0}]})"},
        ClientCase{"FullNameFieldCutTo63",
                   with_name_bytes(wired("00:00:00:00:00:03", "10.0.0.3", "", "eth0", 0, 0, 0), 'q'),
                   "i", "d",
                   R"({"DeviceName":"d","IpAddr":"i","Devices":[{"DevName":")" + std::string(63, 'q') +
                       R"(","IPAddress":"10.0.0.3","MacAddress":"000000000003","ConnType":1,)"
                       R"("ConnIfname":"eth0","ConnTime":0,"CurRxRate":0,"CurTxRate":0,)"
                       R"("IsBackhaulBSS":0}]})"}),
    [](const testing::TestParamInfo<ClientCase> &info) { return std::string(info.param.name); });

TEST(VendorData, AtMost64Clients)
{
    std::vector<LanNetInfoEntry> hosts;
    // Six more than fit. Each host gets its own MAC, address and name, so the names tell which
    // ones were kept.
    for (int i = 0; i < 70; i++) {
        char mac[18], ip[16], name[16];
        snprintf(mac, sizeof mac, "02:00:00:00:00:%02X", i);
        snprintf(ip, sizeof ip, "10.0.0.%d", i + 1);
        snprintf(name, sizeof name, "host%d", i);
        hosts.push_back(wired(mac, ip, name, "eth0", static_cast<uint32_t>(i), 0, 0));
    }
    write_host_table(hosts);
    const std::string text = fill("i", "d");
    cJSON *doc = cJSON_Parse(text.c_str());
    // If the builder gave no text, fill's "<null>" fails to parse too and appears in this message.
    ASSERT_NE(doc, nullptr) << text.substr(0, 80);
    const cJSON *devices = cJSON_GetObjectItemCaseSensitive(doc, "Devices");
    ASSERT_EQ(cJSON_GetArraySize(devices), 64);
    // Expects host0 to host63 in table order: the limit drops the tail, host64 to host69, not
    // arbitrary entries.
    for (int i = 0; i < 64; i++) {
        const cJSON *dev = cJSON_GetArrayItem(devices, i);
        char name[16];
        snprintf(name, sizeof name, "host%d", i);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(dev, "DevName")), name);
    }
    // Frees the whole tree; devices and dev only point into it.
    cJSON_Delete(doc);
}

TEST(VendorData, NoWiredClientGivesNullSilently)
{
    // Two ways to have no wired client: an empty table and one with only a wireless host. Both are
    // successful reads, unlike the missing table in the next test, so nothing may be printed.
    const std::vector<std::vector<LanNetInfoEntry>> tables = {
        {},
        {make_host("02:00:00:00:00:01", "10.0.0.1", "tablet", false, 0, "wlan0")},
    };
    for (const auto &hosts : tables) {
        write_host_table(hosts);
        OutputCapture out;
        EXPECT_EQ(fill("i", "d"), "<null>");
        EXPECT_EQ(out.text(), "") << hosts.size() << " hosts";
    }
}

TEST(VendorData, MissingTableGivesNullWithOneLineOfItsOwn)
{
    hgw::test::remove_file("/var/lannetinfo");
    OutputCapture out;
    EXPECT_EQ(fill("i", "d"), "<null>");
    // The layers beneath report first, the builder last.
    EXPECT_EQ(out.text(), "(hgw_lan_get_lan_dev_info)771  get lan net info faild!\n"
                          "(hgw_lan_get_wired_client_info)890 get lan net info failed!\n"
                          "[map_fill_topo_response_vendor_data 1330] get lan client info error!\n");
}

TEST(VendorData, NullArgumentGivesNull)
{
    // With wired clients in the table, a null result can come only from the null argument.
    write_host_table(office_hosts());
    OutputCapture out;
    EXPECT_EQ(map_fill_topo_response_vendor_data(nullptr, "d"), nullptr);
    EXPECT_EQ(map_fill_topo_response_vendor_data("i", nullptr), nullptr);
    EXPECT_EQ(out.text(), "");
}

// cJSON allocations through hooks that fail the n-th one alone, counting
// what is still held.
int g_fail_at = -1;
// Calls made so far in the round, the failed one included.
int g_calls = 0;
// Blocks handed out and not yet freed. Above 0 after a round is a leak; below 0 means something
// was freed that these hooks never gave.
int g_live = 0;

void *failing_malloc(size_t size)
{
    // Counting starts at 0: with g_fail_at = 3, three calls succeed, the fourth returns null and
    // later ones succeed again, so the builder can't rely on a later failure to notice the first.
    if (g_calls++ == g_fail_at)
        return nullptr;
    void *p = malloc(size);
    if (p != nullptr)
        g_live++;
    return p;
}

void counting_free(void *p)
{
    // Freeing null is allowed and releases nothing, so it must not lower the count.
    if (p != nullptr)
        g_live--;
    free(p);
}

// Whichever node, key or text cannot be had, the whole tree goes and no text
// comes back; a document is only ever complete.
TEST(VendorData, AllocationFailureReleasesTreeAndGivesNull)
{
    write_host_table(office_hosts());
    // With its own malloc replaced, cJSON does not use realloc; growing the print buffer also
    // passes through these two functions and is counted.
    cJSON_Hooks hooks = {failing_malloc, counting_free};
    cJSON_InitHooks(&hooks);
    std::string text;
    int n = 0;
    // Each round fails one allocation further on. If a build needs K of them, rounds 0 to K-1 each
    // lose one, and round K loses none, yields the full document and ends the loop with n = K.
    for (;; n++) {
        g_fail_at = n;
        g_calls = 0;
        g_live = 0;
        char *doc = map_fill_topo_response_vendor_data("192.168.1.2", "Office-AP");
        // Call n happened only if the counter passed n, so this tells a round with a failure from
        // the final, undisturbed one.
        const bool failed_one = g_calls > n;
        if (doc != nullptr) {
            text = doc;
            // Must come before the g_live check, since the returned text is itself a counted
            // block.
            cJSON_free(doc);
        }
        EXPECT_EQ(g_live, 0) << "allocation " << n << " failed";
        if (!failed_one)
            break;
        EXPECT_EQ(doc, nullptr) << "allocation " << n << " failed: " << text;
        // Stops after an unexpected document, and bounds the loop should the builder never get
        // through without a failure.
        if (doc != nullptr || n > 10000)
            break;
    }
    // The hooks are process-wide; null puts the standard malloc and free back for the tests that
    // follow.
    cJSON_InitHooks(nullptr);
    EXPECT_EQ(text, kOfficeDocument);
    // Every allocation of the document was made to fail once: its nodes,
    // keys, strings and the printed text.
    EXPECT_GT(n, 20);
}

} // namespace
