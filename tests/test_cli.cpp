// SPDX-License-Identifier: MIT
// The hgwlan command, run as a program on a known simulated LAN: its tables,
// its JSON documents, its exit codes and what it keeps off standard output.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "hgwlan.h"
#include "lan_config.h"
#include "support/dhcp_server.h"
#include "common/utf8.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "support/reliability.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::sim::sta_info_path;
using hgw::test::Child;
using hgw::test::file_exists;
using hgw::test::read_file;
using hgw::test::remove_file;
using hgw::test::write_file;
using hgw::test::cli::array_of;
using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Json;
using hgw::test::cli::is_time;
using hgw::test::cli::keys_of;
using hgw::test::cli::number_of;
using hgw::test::cli::one_document;
using hgw::test::cli::printed;
using hgw::test::cli::Result;
using hgw::test::cli::temp_path;
using hgw::test::cli::text_of;

namespace {

// The fixture removes and makes this directory anew before a test and removes it afterwards, so a
// test may plant files in it, or take it away, without cleaning up.
const std::string kStaDir = hgw::sim::kStaInfoDir;

// Two wired hosts (one calls itself "unknown"), two wireless (one without a
// name, one without a lease), and a lease of a host that has left.
const char kLan[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas     medium=wired    port=1 ifname=eth0 conn_time=3600 tx=1000 rx=900
host mac=02:00:00:00:00:02 ip=192.168.1.11 name=unknown medium=wired    port=2 ifname=eth1 conn_time=42   tx=100  rx=90
host mac=02:00:00:00:00:03 ip=192.168.1.20 name=phone   medium=wireless        ifname=wl0  conn_time=600  tx=433  rx=400
host mac=0a:1b:2c:3d:4e:5f ip=192.168.1.21 name=        medium=wireless        ifname=wl1  conn_time=7    tx=54   rx=54
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
lease mac=02:00:00:00:00:02 ip=192.168.1.11 expires=500   name=console
lease mac=0a:1b:2c:3d:4e:5f ip=192.168.1.21 expires=120   name=ESP_plug
lease mac=02:00:00:00:00:09 ip=192.168.1.99 expires=60    name=gone
)";

// Parses a LAN text for the tests. A text that does not parse fails the running test without
// ending it, since ASSERT cannot be used in a function that returns a value; the config then comes
// back as the parser left it.
hgw::sim::LanConfig lan_config(const char *text)
{
    hgw::sim::LanConfig config;
    std::string error;
    EXPECT_TRUE(hgw::sim::parse_lan_config(text, config, error)) << error;
    return config;
}

// Compared as a whole vector with keys_of, so the order counts as well as the names: a key that is
// added, renamed or moved in the output fails the tests until this list is changed with it.
const std::vector<std::string> kDeviceKeys = {
    "name",   "name_source", "host_name",     "ip",        "mac",     "wired",
    "ifname", "port",        "lease",     "conn_time", "tx_rate", "rx_rate"};
// The members around a device list, in order. The other views put their own key in the place of
// "devices", and l2 has no "dhcp_server"; CliViews builds those lists itself.
const std::vector<std::string> kEnvelopeKeys = {"schema", "at", "devices", "dhcp_server",
                                                "warnings"};

// A fresh router per test: the known LAN, its DHCP server, the controller's
// station info directory.
class Cli : public testing::Test {
protected:
    // Clears the DHCP files and the station directory before the test as well as after it, so that
    // what an aborted run left behind is not read as data. The host table is removed in TearDown
    // only.
    void SetUp() override
    {
        hgw::test::clear_dhcp_files();
        fs::remove_all(kStaDir);
        fs::create_directories(kStaDir);
    }
    void TearDown() override
    {
        // The server goes first: one that still ran could write its lease file again after
        // clear_dhcp_files, and the next test would find it.
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        // With server_ empty, a second TearDown does not stop the same server twice.
        // ControlAndBidiCharactersNeverReachTheTerminal relies on that: it calls TearDown by hand
        // before googletest does.
        server_.reset();
        hgw::test::clear_dhcp_files();
        remove_file("/var/lannetinfo");
        fs::remove_all(kStaDir);
    }

    // Sets up both halves, the host table and a server holding the leases, from one text. Tests
    // where one half is missing or special call write_host_table or start_server on their own
    // instead.
    void start_router(const char *text = kLan)
    {
        const hgw::sim::LanConfig config = lan_config(text);
        hgw::test::write_host_table(config.hosts);
        start_server(config.leases);
    }
    // Takes the leases by value and moves them on. A test that starts several servers in turn has
    // to stop the running one with stop_dhcp_server and reset server_ first, because emplace only
    // replaces the Child held here.
    void start_server(std::vector<hgw::DhcpLeaseRecord> leases)
    {
        server_.emplace(hgw::test::serve_leases(std::move(leases)));
    }

    // Empty while the test has no server of its own; TearDown stops whatever is in it. A test that
    // stops the server itself must reset this too, or TearDown would stop it again.
    std::optional<Child> server_;
};

// ------------------------------------------------------------ LAN views

TEST_F(Cli, DevicesTableShowsEveryHostWithLeaseAndNameFallback)
{
    start_router();
    const Result r = hgwlan({"devices"});
    ASSERT_EQ(r.code, 0) << describe({"devices"}, r);
    // The table name "unknown" counts as none, so the second host shows its lease's name, console,
    // and the nameless one ESP_plug. The phone has a table name but no lease, hence its two
    // dashes. 500 s are 8 * 60 + 20, shown as 00:08:20. The lease of 02:00:00:00:00:09 has no host
    // and so no row.
    EXPECT_EQ(r.out,
              "NAME      HOST NAME  IP            MAC                LINK      IFACE  PORT   EXPIRES IN  CONNECTED  TX RATE  RX RATE\n"
              "nas       nas        192.168.1.10  02:00:00:00:00:01  wired     eth0      1  1d 00:00:00   01:00:00     1000      900\n"
              "console   console    192.168.1.11  02:00:00:00:00:02  wired     eth1      2     00:08:20   00:00:42      100       90\n"
              "phone     -          192.168.1.20  02:00:00:00:00:03  wireless  wl0       0            -   00:10:00      433      400\n"
              "ESP_plug  ESP_plug   192.168.1.21  0a:1b:2c:3d:4e:5f  wireless  wl1       0     00:02:00   00:00:07       54       54\n"
              "4 devices: 2 wired, 2 wireless\n");
    // With a whole table and a running server there is nothing to warn about, so even one stray
    // line on standard error is a failure.
    EXPECT_EQ(r.err, "");
}

TEST_F(Cli, DevicesJsonHasStableKeysAndTheJoinedLeases)
{
    start_router();
    const Result r = hgwlan({"devices", "--json"});
    ASSERT_EQ(r.code, 0) << describe({"devices", "--json"}, r);
    Json doc = one_document(r.out);
    // Ends the test here when the output is not one document, as all that follows reads from it.
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(keys_of(doc.get()), kEnvelopeKeys);
    EXPECT_EQ(number_of(doc.get(), "schema"), 1);
    const cJSON *devices = array_of(doc.get(), "devices");
    // Fatal, because the loop below pairs the items with expected[0] to expected[3] by position.
    ASSERT_EQ(cJSON_GetArraySize(devices), 4);
    // A lease of -1: null, no lease; a host name of null: null. A host
    // without a table name is named by its lease, then by its MAC.
    struct Expected {
        const char *name, *name_source, *host_name, *ip, *mac;
        bool wired;
        const char *ifname;
        // Numbers are double because that is how cJSON holds them; these values are whole and
        // small enough to compare exactly.
        double port, lease, conn_time, tx, rx;
    } expected[] = {
        {"nas", "table", "nas", "192.168.1.10", "02:00:00:00:00:01", true, "eth0", 1, 86400, 3600, 1000, 900},
        {"console", "lease", "console", "192.168.1.11", "02:00:00:00:00:02", true, "eth1", 2, 500, 42, 100, 90},
        {"phone", "table", nullptr, "192.168.1.20", "02:00:00:00:00:03", false, "wl0", 0, -1, 600, 433, 400},
        {"ESP_plug", "lease", "ESP_plug", "192.168.1.21", "0a:1b:2c:3d:4e:5f", false, "wl1", 0, 120, 7, 54, 54},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const cJSON *d = cJSON_GetArrayItem(devices, i);
        const Expected &e = expected[i];
        EXPECT_EQ(keys_of(d), kDeviceKeys);
        EXPECT_EQ(text_of(d, "name"), e.name);
        EXPECT_EQ(text_of(d, "name_source"), e.name_source);
        if (e.host_name == nullptr) {
            // A key that is missing fails here as well: the lookup then gives a null pointer, and
            // cJSON_IsNull answers false for that. Null in the document must be written out.
            EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(d, "host_name")));
        } else {
            EXPECT_EQ(text_of(d, "host_name"), e.host_name);
        }
        EXPECT_EQ(text_of(d, "ip"), e.ip);
        EXPECT_EQ(text_of(d, "mac"), e.mac);
        // cJSON_IsTrue gives 1 for the JSON value true and 0 for anything else, so a number or a
        // string in this place would read as false and fail for the wired hosts.
        EXPECT_EQ(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(d, "wired")), e.wired);
        EXPECT_EQ(text_of(d, "ifname"), e.ifname);
        EXPECT_EQ(number_of(d, "port"), e.port);
        const cJSON *lease = cJSON_GetObjectItemCaseSensitive(d, "lease");
        if (e.lease < 0) {
            EXPECT_TRUE(cJSON_IsNull(lease));
        } else {
            EXPECT_EQ(number_of(lease, "expires_in"), e.lease);
            EXPECT_EQ(text_of(lease, "state"), "active");
        }
        EXPECT_EQ(number_of(d, "conn_time"), e.conn_time);
        EXPECT_EQ(number_of(d, "tx_rate"), e.tx);
        EXPECT_EQ(number_of(d, "rx_rate"), e.rx);
    }
}

// The views other than the device list: the table, then the JSON document
// with one list under one key, compared item by item, keys in order.
struct ViewCase {
    // Becomes part of the generated test's name, so it must be unique within the suite and made of
    // letters, digits and underscores.
    const char *name;
    // Two full command lines for the same view. The cases differ on purpose in where --json
    // stands: before the command for wired, after it for l2 and leases.
    std::vector<std::string> table_args, json_args;
    const char *table;   // the whole of standard output
    const char *key;
    // The expires_at values written here as "*" are overwritten with the time the command printed
    // before the two lists are compared, so only the other members are fixed by a case.
    const char *items;   // the list under key, as JSON
};

// googletest finds this overload by the argument's type and prints the case's name in a failure;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ViewCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the fixture's router with a parameter: TEST_P needs GetParam, which Cli does not have, and
// Cli stays usable for plain TEST_F tests.
class CliViews : public Cli, public testing::WithParamInterface<ViewCase> {};

TEST_P(CliViews, TableAndDocumentShowTheView)
{
    const ViewCase &c = GetParam();
    start_router();
    Result r = hgwlan(c.table_args);
    ASSERT_EQ(r.code, 0) << describe(c.table_args, r);
    EXPECT_EQ(r.out, c.table);

    r = hgwlan(c.json_args);
    ASSERT_EQ(r.code, 0) << describe(c.json_args, r);
    Json doc = one_document(r.out);
    ASSERT_NE(doc, nullptr);
    std::vector<std::string> keys = {"schema", "at", c.key, "dhcp_server", "warnings"};
    // The l2 view shows no lease, so its document has no word on the server. Index 3 is
    // "dhcp_server" in schema, at, l2, dhcp_server, warnings; a key put in before it would shift
    // this.
    if (std::string(c.key) == "l2")
        keys.erase(keys.begin() + 3);
    EXPECT_EQ(keys_of(doc.get()), keys);
    const cJSON *items = array_of(doc.get(), c.key);
    const Json expected(cJSON_Parse(c.items));
    // A slip in a case's own JSON is caught here, with its text, rather than as a puzzling
    // difference in the number of items.
    ASSERT_NE(expected, nullptr) << c.items;
    ASSERT_EQ(cJSON_GetArraySize(items), cJSON_GetArraySize(expected.get()));
    for (int i = 0; i < cJSON_GetArraySize(items); i++) {
        SCOPED_TRACE(i);
        const cJSON *item = cJSON_GetArrayItem(items, i);
        // Not const, unlike item: the expected tree is edited below before it is compared.
        cJSON *want = cJSON_GetArrayItem(expected.get(), i);
        // A lease's end is a time of its own: its form here, its value in
        // LeaseTimesCountFromTheLeaseFilesWrite.
        const cJSON *lease = cJSON_GetObjectItemCaseSensitive(item, "lease");
        // Skips the l2 items, which have no lease member, as cJSON_IsObject is false for a null
        // pointer. Where there is a lease, the form of its end is checked first, and only then is
        // that value taken over into the expected item.
        if (cJSON_IsObject(lease)) {
            EXPECT_TRUE(is_time(text_of(lease, "expires_at"))) << printed(lease);
            // The value is duplicated because the replace call hands it over to the expected tree.
            // Without the copy both documents would own, and later free, the same node.
            cJSON_ReplaceItemInObject(cJSON_GetObjectItemCaseSensitive(want, "lease"), "expires_at",
                                      cJSON_Duplicate(cJSON_GetObjectItemCaseSensitive(lease, "expires_at"), true));
        }
        // cJSON_Compare takes no notice of the order of an object's members, so the order of the
        // keys is compared separately. The next check then covers the values, with key names
        // case-sensitive.
        EXPECT_EQ(keys_of(item), keys_of(want));
        EXPECT_TRUE(cJSON_Compare(item, want, true)) << printed(item);
    }
}

// The lambda names the tests after the case instead of by index. The leases case expects the
// server's records in their order in the config, including that of 02:00:00:00:00:09, which has no
// row in the host table: this view is not joined with the hosts.
INSTANTIATE_TEST_SUITE_P(
    Views, CliViews,
    testing::Values(
        ViewCase{"WiredListsOnlyTheWiredDevices", {"wired"}, {"--json", "wired"},
                 "NAME     HOST NAME  IP            MAC                IFACE  PORT   EXPIRES IN  CONNECTED  TX RATE  RX RATE\n"
                 "nas      nas        192.168.1.10  02:00:00:00:00:01  eth0      1  1d 00:00:00   01:00:00     1000      900\n"
                 "console  console    192.168.1.11  02:00:00:00:00:02  eth1      2     00:08:20   00:00:42      100       90\n"
                 "2 wired clients\n",
                 "wired",
                 R"([{"name": "nas", "name_source": "table", "host_name": "nas", "ip": "192.168.1.10",
                      "mac": "02:00:00:00:00:01", "wired": true, "ifname": "eth0", "port": 1,
                      "lease": {"expires_in": 86400, "expires_at": "*", "state": "active",
                                "host_name": "nas"},
                      "conn_time": 3600, "tx_rate": 1000, "rx_rate": 900},
                     {"name": "console", "name_source": "lease", "host_name": "console",
                      "ip": "192.168.1.11", "mac": "02:00:00:00:00:02", "wired": true,
                      "ifname": "eth1", "port": 2,
                      "lease": {"expires_in": 500, "expires_at": "*", "state": "active",
                                "host_name": "console"},
                      "conn_time": 42,
                      "tx_rate": 100, "rx_rate": 90}])"},
        ViewCase{"L2ListsPortMacAndInterfaceOfEveryHost", {"l2"}, {"l2", "--json"},
                 "PORT  MAC                IFACE\n"
                 "   1  02:00:00:00:00:01  eth0\n"
                 "   2  02:00:00:00:00:02  eth1\n"
                 "   0  02:00:00:00:00:03  wl0\n"
                 "   0  0a:1b:2c:3d:4e:5f  wl1\n",
                 "l2",
                 R"([{"port": 1, "mac": "02:00:00:00:00:01", "ifname": "eth0"},
                     {"port": 2, "mac": "02:00:00:00:00:02", "ifname": "eth1"},
                     {"port": 0, "mac": "02:00:00:00:00:03", "ifname": "wl0"},
                     {"port": 0, "mac": "0a:1b:2c:3d:4e:5f", "ifname": "wl1"}])"},
        ViewCase{"LeasesListsEveryLeaseOfTheServer", {"leases"}, {"leases", "--json"},
                 "MAC                IP             EXPIRES IN  HOST NAME\n"
                 "02:00:00:00:00:01  192.168.1.10  1d 00:00:00  nas\n"
                 "02:00:00:00:00:02  192.168.1.11     00:08:20  console\n"
                 "0a:1b:2c:3d:4e:5f  192.168.1.21     00:02:00  ESP_plug\n"
                 "02:00:00:00:00:09  192.168.1.99     00:01:00  gone\n",
                 "leases",
                 R"([{"mac": "02:00:00:00:00:01", "ip": "192.168.1.10", "lease": {"expires_in": 86400, "expires_at": "*", "state": "active", "host_name": "nas"}},
                     {"mac": "02:00:00:00:00:02", "ip": "192.168.1.11", "lease": {"expires_in": 500, "expires_at": "*", "state": "active", "host_name": "console"}},
                     {"mac": "0a:1b:2c:3d:4e:5f", "ip": "192.168.1.21", "lease": {"expires_in": 120, "expires_at": "*", "state": "active", "host_name": "ESP_plug"}},
                     {"mac": "02:00:00:00:00:09", "ip": "192.168.1.99", "lease": {"expires_in": 60, "expires_at": "*", "state": "active", "host_name": "gone"}}])"}),
    [](const testing::TestParamInfo<ViewCase> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ text for scripts

struct ScriptCase {
    // Also the generated test's name, so the same limits hold as for ViewCase: unique, and no
    // blanks or dashes.
    const char *name;
    std::vector<std::string> args;
    const char *out;   // the whole of standard output
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliScriptText : public Cli, public testing::WithParamInterface<ScriptCase> {};

// --tsv: the titles, then fields one tab apart, durations as in the table;
// -H: no title line and no summary; both before or after the command.
TEST_P(CliScriptText, PrintsTheRowsAsAsked)
{
    // All three results are checked with EXPECT, so a wrong exit code does not hide what the
    // command printed. Standard error must be empty too: dropping the header or the summary may
    // not move them there.
    const ScriptCase &c = GetParam();
    start_router();
    const Result r = hgwlan(c.args);
    EXPECT_EQ(r.code, 0) << describe(c.args, r);
    EXPECT_EQ(r.out, c.out) << describe(c.args, r);
    EXPECT_EQ(r.err, "") << describe(c.args, r);
}

// Without titles the widths come from the rows alone: in the wired case HOST NAME shrinks to the 7
// columns of "console" and PORT to one. Under --tsv nothing is padded and a missing value is still
// "-", so a row keeps its eleven fields. --seconds turns 1d 00:00:00 into 86400 and 01:00:00 into
// 3600.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliScriptText,
    testing::Values(
        ScriptCase{"DevicesTsv", {"devices", "--tsv"},
                   "NAME\tHOST NAME\tIP\tMAC\tLINK\tIFACE\tPORT\tEXPIRES IN\tCONNECTED\tTX RATE\tRX RATE\n"
                   "nas\tnas\t192.168.1.10\t02:00:00:00:00:01\twired\teth0\t1\t1d 00:00:00\t01:00:00\t1000\t900\n"
                   "console\tconsole\t192.168.1.11\t02:00:00:00:00:02\twired\teth1\t2\t00:08:20\t00:00:42\t100\t90\n"
                   "phone\t-\t192.168.1.20\t02:00:00:00:00:03\twireless\twl0\t0\t-\t00:10:00\t433\t400\n"
                   "ESP_plug\tESP_plug\t192.168.1.21\t0a:1b:2c:3d:4e:5f\twireless\twl1\t0\t00:02:00\t00:00:07\t54\t54\n"},
        ScriptCase{"DevicesTsvNoHeaderSeconds", {"--tsv", "-H", "devices", "--seconds", "--wired"},
                   "nas\tnas\t192.168.1.10\t02:00:00:00:00:01\twired\teth0\t1\t86400\t3600\t1000\t900\n"
                   "console\tconsole\t192.168.1.11\t02:00:00:00:00:02\twired\teth1\t2\t500\t42\t100\t90\n"},
        ScriptCase{"WiredNoHeaderIsAlignedByItsRows", {"wired", "--no-header"},
                   "nas      nas      192.168.1.10  02:00:00:00:00:01  eth0  1  1d 00:00:00  01:00:00  1000  900\n"
                   "console  console  192.168.1.11  02:00:00:00:00:02  eth1  2     00:08:20  00:00:42   100   90\n"},
        ScriptCase{"L2Tsv", {"l2", "--tsv"},
                   "PORT\tMAC\tIFACE\n"
                   "1\t02:00:00:00:00:01\teth0\n"
                   "2\t02:00:00:00:00:02\teth1\n"
                   "0\t02:00:00:00:00:03\twl0\n"
                   "0\t0a:1b:2c:3d:4e:5f\twl1\n"},
        ScriptCase{"LeasesTsvNoHeader", {"leases", "--tsv", "-H"},
                   "02:00:00:00:00:01\t192.168.1.10\t1d 00:00:00\tnas\n"
                   "02:00:00:00:00:02\t192.168.1.11\t00:08:20\tconsole\n"
                   "0a:1b:2c:3d:4e:5f\t192.168.1.21\t00:02:00\tESP_plug\n"
                   "02:00:00:00:00:09\t192.168.1.99\t00:01:00\tgone\n"},
        ScriptCase{"LeaseNoHeader", {"-H", "lease", "02:00:00:00:00:02"},
                   "02:00:00:00:00:02  192.168.1.11  00:08:20  console\n"},
        ScriptCase{"DeviceTsv", {"device", "--tsv", "0a1b2c3d4e5f"},
                   "NAME\tHOST NAME\tIP\tMAC\tLINK\tIFACE\tPORT\tEXPIRES IN\tCONNECTED\tTX RATE\tRX RATE\n"
                   "ESP_plug\tESP_plug\t192.168.1.21\t0a:1b:2c:3d:4e:5f\twireless\twl1\t0\t00:02:00\t00:00:07\t54\t54\n"}),
    [](const testing::TestParamInfo<ScriptCase> &info) { return std::string(info.param.name); });

// A name with tabs and line breaks in it cannot shift a field or split a
// row: each row is one line of eleven fields.
TEST_F(Cli, TsvRowsKeepTheirFieldsWhateverTheNames)
{
    // The outside text is hostile in both places a name comes from: the lease carries a tab and a
    // line break, and so do the two table names.
    start_server({hgw::test::make_lease("02:00:00:00:00:01", "192.168.1.10", 60, "lease\tname\n")});
    hgw::test::write_host_table(
        {hgw::test::make_host("02:00:00:00:00:01", "192.168.1.10", "tab\there\nnewline", true),
         hgw::test::make_host("02:00:00:00:00:02", "192.168.1.11", "\t\n", false)});
    const Result r = hgwlan({"devices", "--tsv", "-H"});
    ASSERT_EQ(r.code, 0) << describe({"devices", "--tsv"}, r);
    // Two hosts, so two line breaks; eleven fields need ten tabs, so 2 * 10 of them. One control
    // character let through would raise one of the counts.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\t'), 2 * 10) << r.out;
    // rfind with position 0 matches only at the very start, so this asks whether the output begins
    // with the text. One '?' stands for one character: "lease\tname\n" becomes "lease?name?".
    EXPECT_EQ(r.out.rfind("tab?here?newline\tlease?name?\t192.168.1.10\t", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\n??\t-\t192.168.1.11\t"), std::string::npos) << r.out;
}

// No rows: nothing on standard output in any form, so that a script reads
// no data, and the reason on standard error unless --quiet; exit 0.
TEST_F(Cli, AnEmptyResultIsANoteOnStandardErrorAndNothingOnStandardOutput)
{
    // Table and server both exist and hold nothing. That is the difference from CliMissing, where
    // the file or the server itself is absent and most of the exits are not 0.
    hgw::test::write_host_table({});
    start_server({});
    // The --iface case expects the note about the empty table. "no host on interface" is kept for
    // a table that has hosts, as the CliFilters cases show.
    const struct {
        std::vector<std::string> args;
        const char *note;
    } cases[] = {
        {{"devices"}, "no devices in the LAN host table"},
        {{"devices", "--tsv"}, "no devices in the LAN host table"},
        {{"-H", "devices", "--iface", "eth0"}, "no devices in the LAN host table"},
        {{"wired", "--tsv", "-H"}, "no wired clients"},
        {{"l2", "-H"}, "no hosts in the LAN host table"},
        {{"leases"}, "no leases"},
        {{"leases", "--tsv", "--seconds"}, "no leases"},
    };
    for (const auto &c : cases) {
        Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, 0) << describe(c.args, r);
        EXPECT_EQ(r.out, "") << describe(c.args, r);
        // The whole of standard error is compared, so the note is one line with the command's
        // prefix and nothing beside it.
        EXPECT_EQ(r.err, std::string("hgwlan: ") + c.note + "\n") << describe(c.args, r);
        // The same command line with --quiet at its end. Only the note goes away; the exit code
        // stays 0, so a script can tell an empty result from a failure in both forms.
        std::vector<std::string> quiet = c.args;
        quiet.push_back("--quiet");
        r = hgwlan(quiet);
        EXPECT_EQ(r.code, 0) << describe(quiet, r);
        EXPECT_EQ(r.out, "") << describe(quiet, r);
        EXPECT_EQ(r.err, "") << describe(quiet, r);
    }
}

// A running server whose lease file is empty has no leases: not an error.
TEST_F(Cli, RunningServerWithoutLeasesIsNoLeasesNotNoServer)
{
    // The hosts are written although no lease is expected, so that the empty lease file is the
    // only thing lacking.
    hgw::test::write_host_table(lan_config(kLan).hosts);
    start_server({});
    Result r = hgwlan({"leases"});
    EXPECT_EQ(r.code, 0) << describe({"leases"}, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hgwlan: no leases\n");
    r = hgwlan({"leases", "--json"});
    EXPECT_EQ(r.code, 0) << describe({"leases", "--json"}, r);
    Json doc = one_document(r.out);
    EXPECT_EQ(cJSON_GetArraySize(array_of(doc.get(), "leases")), 0);
    r = hgwlan({"lease", "02:00:00:00:00:01"});
    // Asking for one lease that is not there is exit 3, while listing none at all, as above, is
    // exit 0: a list may be empty, but a named thing was not found.
    EXPECT_EQ(r.code, 3) << describe({"lease"}, r);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("no lease for 02:00:00:00:00:01"), std::string::npos) << r.err;
}

// ------------------------------------------------------------ lease MAC

class CliMacForms : public Cli, public testing::WithParamInterface<const char *> {};

// The MAC asked for is the one host in the LAN whose MAC holds hex letters, so upper and lower
// case differ. Whatever the spelling of the operand, the answer shows it in lower case with
// colons.
TEST_P(CliMacForms, LeaseAcceptsEveryMacForm)
{
    start_router();
    const Result r = hgwlan({"lease", GetParam(), "--json"});
    ASSERT_EQ(r.code, 0) << describe({"lease", GetParam(), "--json"}, r);
    Json doc = one_document(r.out);
    const cJSON *leases = array_of(doc.get(), "leases");
    ASSERT_EQ(cJSON_GetArraySize(leases), 1);
    const cJSON *l = cJSON_GetArrayItem(leases, 0);
    // A lease row carries the MAC, the address and the lease itself, and none of the host table's
    // columns such as ifname or port.
    EXPECT_EQ(keys_of(l), (std::vector<std::string>{"mac", "ip", "lease"}));
    EXPECT_EQ(text_of(l, "mac"), "0a:1b:2c:3d:4e:5f");
    EXPECT_EQ(text_of(l, "ip"), "192.168.1.21");
    const cJSON *lease = cJSON_GetObjectItemCaseSensitive(l, "lease");
    EXPECT_EQ(number_of(lease, "expires_in"), 120);
    EXPECT_EQ(text_of(lease, "host_name"), "ESP_plug");
}

// Colons, dashes and no separators at all, each in lower and upper case, and one with both cases
// mixed. Mixed separators are not among them: CliBadMac expects those to be refused as a MAC.
INSTANTIATE_TEST_SUITE_P(Forms, CliMacForms,
                         testing::Values("0a:1b:2c:3d:4e:5f", "0A:1B:2C:3D:4E:5F",
                                         "0a-1b-2c-3d-4e-5f", "0A-1b-2C-3d-4E-5f",
                                         "0a1b2c3d4e5f", "0A1B2C3D4E5F"));

TEST_F(Cli, LeaseTableShowsOneRow)
{
    start_router();
    // Looked up with dashes, shown with colons. The columns are sized by this one row and the
    // titles, so EXPIRES IN is ten wide and 00:08:20 gets two blanks more in front.
    const Result r = hgwlan({"lease", "02-00-00-00-00-02"});
    ASSERT_EQ(r.code, 0) << describe({"lease"}, r);
    EXPECT_EQ(r.out,
              "MAC                IP            EXPIRES IN  HOST NAME\n"
              "02:00:00:00:00:02  192.168.1.11    00:08:20  console\n");
}

TEST_F(Cli, LeaseOfAnUnknownMacIsNothingToShow)
{
    start_router();
    // This is the phone, which is in the host table but holds no lease. Being a known host does
    // not help: lease searches the server's records.
    const Result r = hgwlan({"lease", "02:00:00:00:00:03"});
    EXPECT_EQ(r.code, 3) << describe({"lease"}, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "hgwlan: no lease for 02:00:00:00:00:03\n");
}

// What is not a MAC is an address or a name; one that matches nothing is
// nothing to show (exit 3), never a usage error.
class CliBadMac : public Cli, public testing::WithParamInterface<const char *> {};

TEST_P(CliBadMac, IsANameThatMatchesNothing)
{
    start_router();
    // Both commands share the rule, so each operand is tried with both; the line on standard error
    // must say "no lease" or "no device" to match the command.
    for (const char *command : {"lease", "device"}) {
        const Result r = hgwlan({command, GetParam()});
        EXPECT_EQ(r.code, 3) << describe({command, GetParam()}, r);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(std::string("no ") + command), std::string::npos) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, CliBadMac,
    testing::Values("", "x", "0a:1b:2c:3d:4e", "0a:1b:2c:3d:4e:5f:60", "0a:1b-2c:3d:4e:5f",
                    "0a1b2c3d4e5", "0a1b2c3d4e5f0", "0g:1b:2c:3d:4e:5f", "0a.1b.2c.3d.4e.5f",
                    "0a:1b:2c:3d:4e:5f ", " 0a:1b:2c:3d:4e:5f", "a:b:c:d:e:f:", "0a::1b:2c:3d:4e",
                    "0a:1b:2c:3d:4e:5:", "zzzzzzzzzzzz", "0a1b2c3d4e5f\n", "192.168.1.250",
                    "nas ", "192.168.1.1O"));

// device X and lease X by what an operator knows: a MAC (its first record),
// an address or a name (the table's or a lease's, ASCII case folded), every
// match of those.
TEST_F(Cli, DeviceAndLeaseAreFoundByMacAddressOrName)
{
    // A table with the doubles that make the lookup rules visible: one address on two hosts, one
    // name in two spellings, one MAC in two records, and a lease of 02:00:00:00:00:04, which is no
    // host at all.
    start_router(R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas     medium=wired port=1 ifname=eth0
host mac=02:00:00:00:00:02 ip=192.168.1.11 name=unknown medium=wired port=2 ifname=eth1
host mac=02:00:00:00:00:03 ip=192.168.1.10 name=NAS     medium=wired port=3 ifname=eth2
host mac=02:00:00:00:00:01 ip=192.168.1.77 name=later   medium=wired port=4 ifname=eth3
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=600 name=nas
lease mac=02:00:00:00:00:02 ip=192.168.1.11 expires=500 name=Console
lease mac=02:00:00:00:00:04 ip=192.168.1.12 expires=400 name=nas
)");
    // "Nas" gives three rows: the first and third record match by table name, and the fourth,
    // named "later", matches through the lease of its MAC, which is called nas. A MAC stops at its
    // first record, so 02:00:00:00:00:01 gives one row although the table has two. "na" shows that
    // part of a name is not enough.
    struct {
        const char *command, *operand;
        std::vector<std::string> macs;   // of the rows, in order; none: exit 3
    } cases[] = {
        {"device", "02:00:00:00:00:01", {"02:00:00:00:00:01"}},
        {"device", "02-00-00-00-00-01", {"02:00:00:00:00:01"}},
        {"device", "192.168.1.10", {"02:00:00:00:00:01", "02:00:00:00:00:03"}},
        {"device", "192.168.1.77", {"02:00:00:00:00:01"}},
        // The later record of 02:00:00:00:00:01 has the lease of its MAC too.
        {"device", "Nas", {"02:00:00:00:00:01", "02:00:00:00:00:03", "02:00:00:00:00:01"}},
        {"device", "console", {"02:00:00:00:00:02"}},
        // "unknown" is no name.
        {"device", "unknown", {}},
        {"device", "later", {"02:00:00:00:00:01"}},
        {"device", "na", {}},
        {"device", "192.168.1.12", {}},
        {"lease", "02:00:00:00:00:04", {"02:00:00:00:00:04"}},
        {"lease", "192.168.1.11", {"02:00:00:00:00:02"}},
        {"lease", "NAS", {"02:00:00:00:00:01", "02:00:00:00:00:04"}},
        {"lease", "CONSOLE", {"02:00:00:00:00:02"}},
        {"lease", "192.168.1.77", {}},
        {"lease", "02:00:00:00:00:03", {}},
    };
    for (const auto &c : cases) {
        const std::vector<std::string> args = {c.command, c.operand, "--json"};
        const Result r = hgwlan(args);
        // With --json a failure is a document as well, with an "error" member. Its code names the
        // command's kind of thing, so a script need not read the message.
        if (c.macs.empty()) {
            EXPECT_EQ(r.code, 3) << describe(args, r);
            Json doc = one_document(r.out);
            const cJSON *error = cJSON_GetObjectItemCaseSensitive(doc.get(), "error");
            EXPECT_EQ(text_of(error, "code"),
                      std::string(c.command) == "lease" ? "no_such_lease" : "no_such_device");
            continue;
        }
        ASSERT_EQ(r.code, 0) << describe(args, r);
        Json doc = one_document(r.out);
        const cJSON *rows = array_of(doc.get(), std::string(c.command) == "lease" ? "leases" : "devices");
        // Collected in the order printed and compared as a vector, so a missing double or a
        // changed order of the rows fails too.
        std::vector<std::string> macs;
        const cJSON *row = nullptr;
        cJSON_ArrayForEach(row, rows)
            macs.push_back(text_of(row, "mac"));
        EXPECT_EQ(macs, c.macs) << describe(args, r);
    }
}

// ------------------------------------------------------------ missing data

// Puts a process named name in the pid file until it is ended; one that
// does not ignore SIGUSR1 dies of it.
Child pid_file_process(const char *name, bool ignore_usr1)
{
    // Lets the caller go on only when the process is ready. Without the wait a command could run
    // before the pid file is there and report a missing server instead of the case under test.
    hgw::test::Signal ready;
    Child c = Child::spawn([&ready, name, ignore_usr1] {
        // Sets the name the kernel keeps for the process, which holds at most 15 characters. The
        // command's message about a foreign process quotes it, as in 'sleeper'.
        prctl(PR_SET_NAME, name, 0, 0, 0);
        // Done before the pid file is written: once the number can be read, a command may send
        // SIGUSR1, and the default action would end the process.
        if (ignore_usr1)
            signal(SIGUSR1, SIG_IGN);
        write_file("/var/run/udhcpd.pid", std::to_string(getpid()) + "\n");
        ready.notify();
        // pause returns when a handler has run, so it is called again and again; the process stays
        // until it is ended from outside. The return after the loop only gives the lambda its
        // type.
        for (;;)
            pause();
        return 0;
    });
    EXPECT_TRUE(ready.wait());
    return c;
}

// A process that calls itself udhcpd but never writes a lease file.
Child mute_server()
{
    // udhcpd writes its lease file when it gets SIGUSR1. This process carries the right name and
    // ignores the signal, so it passes for the server and leaves the lease file, or the lack of
    // one, as the test made it.
    return pid_file_process("udhcpd", true);
}

// What the router lacks in a case. kNoServer has no pid file at all, kStalePid has one that names
// a process no longer there, and kMuteServer has a live process but no lease file.
enum class Setup { kNoTable, kEmptyTable, kWirelessOnly, kNoServer, kStalePid, kMuteServer };

// The member out is read in three ways: without --json it is the exact standard output, with
// --json and a failing exit it is the error's code, and with --json and exit 0 it is the name of
// the list that must be empty.
struct MissingCase {
    const char *name;
    Setup setup;
    std::vector<std::string> args;
    int code;
    const char *err;   // a line on standard error
    const char *out;   // the whole of standard output
};

void PrintTo(const MissingCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliMissing : public Cli, public testing::WithParamInterface<MissingCase> {};

TEST_P(CliMissing, SaysWhatIsMissingWithItsExitCode)
{
    const MissingCase &c = GetParam();
    // Declared outside the switch so that the process lives on until the command has run; inside a
    // case it would be gone before that.
    std::optional<Child> mute;
    const hgw::sim::LanConfig config = lan_config(kLan);
    switch (c.setup) {
    // The server does run here, so that the missing table is the one thing wrong and no warning
    // about leases mixes in.
    case Setup::kNoTable:
        start_server(config.leases);
        break;
    case Setup::kEmptyTable:
        hgw::test::write_host_table({});
        start_server(config.leases);
        break;
    // The table is there and has a host, only none that is wired. The cases expect exit 0 from
    // wired, whose list is just empty, but exit 3 from vendor-data, which has no document to give.
    case Setup::kWirelessOnly:
        hgw::test::write_host_table(
            {hgw::test::make_host("02:00:00:00:00:03", "192.168.1.20", "phone", false)});
        start_server(config.leases);
        break;
    case Setup::kNoServer:
        hgw::test::write_host_table(config.hosts);
        break;
    case Setup::kStalePid:
        hgw::test::write_host_table(config.hosts);
        hgw::test::write_stale_pid_file();
        break;
    case Setup::kMuteServer:
        hgw::test::write_host_table(config.hosts);
        mute.emplace(mute_server());
        break;
    }
    const Result r = hgwlan(c.args);
    EXPECT_EQ(r.code, c.code) << describe(c.args, r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(c.args, r);
    // --json may stand anywhere among the arguments, so all of them are searched; the result
    // decides how c.out is to be read.
    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    if (!json) {
        EXPECT_EQ(r.out, c.out) << describe(c.args, r);
    } else if (c.code != 0) {
        expect_failure_out(c.args, r, c.out);   // out: the error's code
    } else {
        Json doc = one_document(r.out);         // out: the empty list's member
        EXPECT_EQ(cJSON_GetArraySize(array_of(doc.get(), c.out)), 0) << r.out;
    }
}

// The exact line for a missing table, shared with
// AFailureIsOneLineAndTheLibrarysLinesComeOnlyWithVerbose, which compares all of standard error
// with it. It does not clash with Setup::kNoTable, as that enum is scoped.
const char kNoTable[] = "hgwlan: no LAN host table at /var/lannetinfo\n";

// The exit codes follow one rule: 1 when the data cannot be read, 0 when a list is merely empty, 3
// when a named thing is not there. LeaseJsonNone runs without a host table and DeviceJsonNone
// without a server, and both still end with 3: each command needs only its own source.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliMissing,
    testing::Values(
        MissingCase{"DevicesNoTable", Setup::kNoTable, {"devices"}, 1, kNoTable, ""},
        MissingCase{"DevicesJsonNoTable", Setup::kNoTable, {"devices", "--json"}, 1, kNoTable,
                    "no_host_table"},
        MissingCase{"WiredNoTable", Setup::kNoTable, {"wired"}, 1, kNoTable, ""},
        MissingCase{"L2NoTable", Setup::kNoTable, {"l2", "--json"}, 1, kNoTable, "no_host_table"},
        MissingCase{"VendorDataNoTable", Setup::kNoTable,
                    {"vendor-data", "--ip", "192.168.1.1", "--name", "ap"}, 1, kNoTable, ""},
        MissingCase{"DevicesEmptyTable", Setup::kEmptyTable, {"devices"}, 0,
                    "hgwlan: no devices in the LAN host table\n", ""},
        MissingCase{"L2EmptyTable", Setup::kEmptyTable, {"l2", "--json"}, 0, "", "l2"},
        MissingCase{"WiredNone", Setup::kWirelessOnly, {"wired"}, 0, "hgwlan: no wired clients\n",
                    ""},
        MissingCase{"VendorDataNoWiredClient", Setup::kWirelessOnly,
                    {"vendor-data", "--ip", "192.168.1.1", "--name", "ap"}, 3,
                    "hgwlan: no wired client, so no vendor data document\n", ""},
        MissingCase{"LeasesNoServer", Setup::kNoServer, {"leases"}, 1,
                    "hgwlan: no DHCP server running (no pid file /var/run/udhcpd.pid", ""},
        MissingCase{"LeasesJsonNoServer", Setup::kNoServer, {"leases", "--json"}, 1,
                    "hgwlan: no DHCP server running", "no_dhcp_server"},
        MissingCase{"LeaseJsonNoLeaseFile", Setup::kMuteServer, {"lease", "nas", "--json"}, 1,
                    "hgwlan: cannot read the lease file", "lease_file_unreadable"},
        MissingCase{"LeaseJsonNone", Setup::kNoTable, {"lease", "02:00:00:00:00:03", "--json"},
                    3, "hgwlan: no lease for 02:00:00:00:00:03", "no_such_lease"},
        MissingCase{"DeviceJsonNone", Setup::kNoServer, {"device", "printer", "--json"}, 3,
                    "hgwlan: no device printer", "no_such_device"},
        MissingCase{"LeaseNoServer", Setup::kNoServer, {"lease", "02:00:00:00:00:01"}, 1,
                    "hgwlan: no DHCP server running", ""},
        MissingCase{"LeasesStalePid", Setup::kStalePid, {"leases"}, 1, "has ended", ""},
        MissingCase{"LeasesNoLeaseFile", Setup::kMuteServer, {"leases"}, 1,
                    "hgwlan: cannot read the lease file /var/udhcpd/udhcpd.leases: No such file",
                    ""},
        MissingCase{"LeaseNoLeaseFile", Setup::kMuteServer, {"lease", "020000000001"}, 1,
                    "hgwlan: cannot read the lease file", ""}),
    [](const testing::TestParamInfo<MissingCase> &info) { return std::string(info.param.name); });

// The device list still works without a server; its expiries are then 0.
TEST_F(Cli, DevicesWithoutServerShowNoLeaseAndSaySo)
{
    // Only the table is written. The missing pid file makes leases fail with exit 1, but for
    // devices it costs just the lease column.
    hgw::test::write_host_table(lan_config(kLan).hosts);
    const Result r = hgwlan({"devices", "--json"});
    ASSERT_EQ(r.code, 0) << describe({"devices", "--json"}, r);
    Json doc = one_document(r.out);
    const cJSON *devices = array_of(doc.get(), "devices");
    ASSERT_EQ(cJSON_GetArraySize(devices), 4);
    for (int i = 0; i < 4; i++)
        EXPECT_TRUE(cJSON_IsNull(
            cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(devices, i), "lease")))
            << i;
    const char warning[] = "the DHCP server is not running (no pid file /var/run/udhcpd.pid: No "
                           "such file or directory), so no lease expiry is shown";
    EXPECT_NE(r.err.find(std::string("hgwlan: ") + warning), std::string::npos) << r.err;
    // The same line in the document, and the server's state said.
    const cJSON *warnings = array_of(doc.get(), "warnings");
    // The document's warning is the line from standard error without the "hgwlan: " in front; a
    // second warning or a changed wording in just one of the two places fails.
    ASSERT_EQ(cJSON_GetArraySize(warnings), 1);
    EXPECT_STREQ(cJSON_GetArrayItem(warnings, 0)->valuestring, warning);
    // printed gives the compact form, so state and pid are checked together with their order. The
    // pid is null and not 0 or absent when there is no pid file.
    EXPECT_EQ(printed(cJSON_GetObjectItemCaseSensitive(doc.get(), "dhcp_server")),
              R"({"state":"no_pid_file","pid":null})");
}

// ------------------------------------------------------------ stdout discipline

// The library prints its failure lines on standard output. A failure is
// one line on standard error; under --verbose the library's lines come
// first, in the order printed, and under --quiet still the one line.
TEST_F(Cli, AFailureIsOneLineAndTheLibrarysLinesComeOnlyWithVerbose)
{
    // The lines under one command are the functions it passes through, the innermost first: wired
    // fails in hgw_lan_get_lan_dev_info, and then hgw_lan_get_wired_client_info reports it again.
    // The command's own line is always the last in the list.
    struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"devices", "--json"},
         {"(hgw_lan_get_lan_dev_info)771  get lan net info faild!", kNoTable}},
        {{"wired"},
         {"(hgw_lan_get_lan_dev_info)771  get lan net info faild!",
          "(hgw_lan_get_wired_client_info)890 get lan net info failed!", kNoTable}},
        {{"l2"},
         {"(hgw_ethernet_get_l2_list)933  hgw get lan net info failed!",
          "[hgw_ethernet_get_l2_list](934) flag is 0", kNoTable}},
        {{"vendor-data", "--ip", "192.168.1.1", "--name", "ap"},
         {"(hgw_lan_get_wired_client_info)890 get lan net info failed!",
          "[map_fill_topo_response_vendor_data 1330] get lan client info error!", kNoTable}},
    };
    for (const auto &c : cases) {
        // The empty string means no flag at all, so that the plain call and --quiet go through the
        // same checks: one line on standard error, the same exit code and the same failure output.
        for (const char *flag : {"--quiet", ""}) {
            std::vector<std::string> args = c.args;
            if (*flag != '\0')
                args.push_back(flag);
            const Result plain = hgwlan(args);
            EXPECT_EQ(plain.code, 1) << describe(args, plain);
            expect_failure_out(args, plain, "no_host_table");
            EXPECT_EQ(plain.err, kNoTable) << describe(args, plain);
        }
        std::vector<std::string> args = c.args;
        args.push_back("--verbose");
        const Result r = hgwlan(args);
        EXPECT_EQ(r.code, 1) << describe(args, r);
        expect_failure_out(args, r, "no_host_table");
        // Each search starts behind the line found before, which is what demands the order; other
        // lines may stand between. A line that is not found leaves the position alone, so the
        // later ones are still looked for.
        size_t at = 0;
        for (const std::string &line : c.lines) {
            const size_t found = r.err.find(line, at);
            EXPECT_NE(found, std::string::npos) << "'" << line << "' in order\n" << describe(c.args, r);
            if (found != std::string::npos)
                at = found + line.size();
        }
    }
}

// A call that succeeds can still print: a lease file that yields no bytes
// gives "No bytes are read to the buffer!" on descriptor 1. A regular file
// whose read fails does that.
TEST_F(Cli, LibraryLinesOfASuccessfulCallLeaveTheDocumentAlone)
{
    hgw::test::write_host_table(lan_config(kLan).hosts);
    // The process ignores the signal that would make a real server write the file again, so the
    // unreadable file stays in place for all six runs. It and the guard are locals, so both are
    // destroyed before TearDown clears the DHCP files.
    Child mute = mute_server();
    hgw::test::write_file(hgw::kLeasePath, "");
    hgw::test::MountGuard unreadable = hgw::test::MountGuard::unreadable_file(hgw::kLeasePath);
    ASSERT_TRUE(unreadable.ok()) << strerror(errno);
    for (const char *command : {"devices", "wired", "leases"}) {
        for (const bool verbose : {false, true}) {
            std::vector<std::string> args = {"--json", command};
            if (verbose)
                args.push_back("-v");
            const Result r = hgwlan(args);
            EXPECT_EQ(r.code, 0) << describe(args, r);
            EXPECT_NE(one_document(r.out), nullptr) << command;
            // An equality of two booleans: the library's line must appear with -v and must not
            // appear without it. It never counts as a failure, as the exit code is 0 in both
            // cases.
            EXPECT_EQ(r.err.find("No bytes are read to the buffer!\n") != std::string::npos,
                      verbose)
                << describe(args, r);
        }
    }
}

TEST_F(Cli, HostNamesAreSafeOnATerminalAndEscapedInJson)
{
    start_server({});
    // One name with an escape sequence that would clear the screen, a tab, and U+009B, a control
    // that is two bytes in UTF-8 but a single character.
    hgw::test::write_host_table({hgw::test::make_host("02:00:00:00:00:01", "192.168.1.10",
                                                      "evil\x1b[2J\tname\xc2\x9b", true)});
    Result r = hgwlan({"devices"});
    ASSERT_EQ(r.code, 0) << describe({"devices"}, r);
    // ESC, TAB and the C1 control CSI each become one '?'.
    EXPECT_NE(r.out.find("\nevil?[2J?name?  -          192.168.1.10"), std::string::npos) << r.out;
    // Looks through all of the output and not just the row, so that the raw bytes cannot slip in
    // by another way.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.out.find("\xc2\x9b"), std::string::npos);
    r = hgwlan({"devices", "--json"});
    Json doc = one_document(r.out);
    // JSON escapes instead of replacing, so a program that parses the document gets the name back
    // byte for byte, while a terminal never gets the raw controls.
    EXPECT_EQ(text_of(cJSON_GetArrayItem(array_of(doc.get(), "devices"), 0), "name"),
              "evil\x1b[2J\tname\xc2\x9b");
}

// Defined further down beside the store-vendor-data tests; the next test needs it to have the
// library print an agent's name.
std::string payload(const std::string &agent, const std::string &text);

// Every character a terminal would act on or hide (general categories Cc,
// Cf, Zl, Zp), in each kind of outside text, through every output: the text
// outputs show '?' for it (the joiners U+200C and U+200D stay), the JSON
// outputs escape it and parse back to the text as it was. Any LAN client
// names itself, so a U+202E in a host name could reverse its row.
TEST_F(Cli, ControlAndBidiCharactersNeverReachTheTerminal)
{
    // One character under test. kept is true for the two joiners, which pass through the text
    // outputs unchanged; the others must come out as '?' there.
    struct Char {
        const char *name, *utf8;
        bool kept;
    };
    const Char chars[] = {
        {"U+202E", "\u202e", false}, {"U+2066", "\u2066", false}, {"U+2067", "\u2067", false},
        {"U+2068", "\u2068", false}, {"U+2069", "\u2069", false}, {"U+061C", "\u061c", false},
        {"U+200B", "\u200b", false}, {"U+200E", "\u200e", false}, {"U+200F", "\u200f", false},
        {"U+2028", "\u2028", false}, {"U+2029", "\u2029", false}, {"U+FEFF", "\ufeff", false},
        {"ESC", "\x1b", false},      {"DEL", "\x7f", false},      {"C1 CSI", "\xc2\x9b", false},
        {"U+E0001", "\U000e0001", false},
        {"ZWNJ", "\u200c", true},    {"ZWJ", "\u200d", true},
    };
    // What each output is; names are prefix + character + "x".
    struct Output {
        std::vector<std::string> args;
        // The prefix tells where a name comes from: h is the host table, l a lease, a an agent
        // whose file is good, b an agent whose file is not JSON, and c a device inside a's
        // document. An output lists those it has to show.
        std::vector<const char *> prefixes;
        bool json;
    };
    const std::vector<Output> outputs = {
        {{"devices"}, {"h", "l"}, false},
        {{"devices", "--json"}, {"h", "l"}, true},
        {{"wired"}, {"h"}, false},
        {{"wired", "--json"}, {"h"}, true},
        {{"leases"}, {"l"}, false},
        {{"leases", "--json"}, {"l"}, true},
        {{"agents"}, {"a", "b"}, false},
        {{"agents", "--json"}, {"a", "b"}, true},
        {{"mesh"}, {"h", "a", "c"}, false},
        {{"mesh", "--json"}, {"h", "a", "c"}, true},
        {{"mesh", "--dot"}, {"h", "a", "c"}, false},
        {{"watch", "--initial", "--count", "1"}, {"h"}, false},
        {{"watch", "--initial", "--count", "1", "--json"}, {"h"}, true},
    };
    for (const Char &ch : chars) {
        SCOPED_TRACE(ch.name);
        const std::string c = ch.utf8;
        // name builds the text as it comes from outside, shown the same text as a text output may
        // print it: for "h" and U+202E these are h, U+202E, x and "h?x".
        const auto name = [&](const char *prefix) { return prefix + c + "x"; };
        const auto shown = [&](const char *prefix) {
            return std::string(prefix) + (ch.kept ? c : "?") + "x";
        };
        // Gives each character a fresh router inside one test. Otherwise the station files named
        // after the last character's agents would still be there, and its server would still be
        // running.
        TearDown();
        SetUp();
        hgw::test::write_host_table({hgw::test::make_host(
            "02:00:00:00:00:01", "192.168.1.10", name("h").c_str(), true)});
        start_server({hgw::test::make_lease("02:00:00:00:00:01", "192.168.1.10", 60,
                                            name("l").c_str())});
        // In the document, a C0 control is escaped, as JSON wants.
        const std::string in_json = c == "\x1b" ? "c\\u001bx" : name("c");
        write_file(sta_info_path(name("a")),
                   "{\"DeviceName\":\"AP\",\"Devices\":[{\"DevName\":\"" + in_json +
                       "\",\"MacAddress\":\"0A0000000001\"}]}\n");
        // No JSON at all, so this agent takes the path of a broken file: it still has to be listed
        // by agents, and mesh names it in a warning.
        write_file(sta_info_path(name("b")), "nope\n");

        for (const Output &o : outputs) {
            const Result r = hgwlan(o.args);
            ASSERT_EQ(r.code, 0) << describe(o.args, r);
            // The raw bytes may show on neither stream. The joiners are left out, since text
            // outputs print them as they are.
            if (!ch.kept) {
                EXPECT_EQ(r.out.find(c), std::string::npos) << describe(o.args, r);
                EXPECT_EQ(r.err.find(c), std::string::npos) << describe(o.args, r);
            }
            // The '?' takes a column where the original character may take none, so widths must be
            // reckoned on the printed text. Comparing byte offsets works as the replaced name is
            // plain ASCII; a joiner has three bytes and no width, which is why the kept ones are
            // skipped.
            if (!o.json && o.args.size() == 1 && o.args[0] == "devices" && !ch.kept) {
                // Widths as printed: the IP lines up with its title.
                const size_t row = r.out.find('\n') + 1;
                EXPECT_EQ(r.out.find("192.168.1.10", row) - row, r.out.find("IP")) << r.out;
            }
            if (!o.json) {
                for (const char *p : o.prefixes)
                    EXPECT_NE(r.out.find(shown(p)), std::string::npos)
                        << p << "\n" << describe(o.args, r);
                continue;
            }
            // The same text back from the document (watch: a line of its own).
            const char *end = nullptr;
            // The last argument lets text follow the first value, because watch prints a stream of
            // lines and not a single document.
            const Json doc(cJSON_ParseWithOpts(r.out.c_str(), &end, 0));
            ASSERT_NE(doc, nullptr) << r.out;
            std::vector<std::string> texts;
            // Walks the whole tree with a stack of its own and gathers the string values at any
            // depth, so the test need not know where an output puts a name. The order of the visit
            // does not matter, as the texts are only searched.
            std::vector<const cJSON *> todo = {doc.get()};
            while (!todo.empty()) {
                const cJSON *item = todo.back();
                todo.pop_back();
                if (cJSON_IsString(item))
                    texts.push_back(item->valuestring);
                for (const cJSON *k = item->child; k != nullptr; k = k->next)
                    todo.push_back(k);
            }
            for (const char *p : o.prefixes)
                EXPECT_NE(std::find(texts.begin(), texts.end(), name(p)), texts.end())
                    << p << "\n" << describe(o.args, r);
            // Not even the joiners raw: a parser reads them back all the same.
            EXPECT_EQ(r.out.find(c), std::string::npos) << describe(o.args, r);
        }

        // Standard error: an operand repeated, an agent's name in a warning,
        // and the library's own lines under -v.
        Result r = hgwlan({name("u")});
        // The operand is repeated on standard error, so it needs the same treatment as names from
        // the LAN.
        EXPECT_EQ(r.err, "hgwlan: unknown command '" + shown("u") + "' (see 'hgwlan --help')\n");
        r = hgwlan({"mesh"});
        EXPECT_NE(r.err.find("agent '" + shown("b") + "': not_json"), std::string::npos) << r.err;
        // With the directory gone, storing fails, and the library prints the path it could not
        // open, which holds the agent's name. -v passes that line on, and it too must come out
        // with the character replaced.
        fs::remove_all(kStaDir);
        r = hgwlan({"store-vendor-data", "-v"}, payload(name("v"), "{}"));
        EXPECT_NE(r.err.find("Error opening " + kStaDir + "/" + shown("v") + ".info!"),
                  std::string::npos)
            << r.err;
        if (!ch.kept) {
            EXPECT_EQ(r.err.find(c), std::string::npos) << r.err;
        }
    }
}

// ------------------------------------------------------------ vendor data

TEST_F(Cli, VendorDataIsTheLibrarysDocumentExactly)
{
    start_router();
    const std::vector<std::string> args = {"vendor-data", "--ip", "192.168.1.1", "--name",
                                           "Office-AP"};
    const Result r = hgwlan(args);
    ASSERT_EQ(r.code, 0) << describe(args, r);
    // Calls the library within the test process, on the same host table, and demands the command's
    // output be that text plus one line break. The string belongs to the caller, hence the free
    // below.
    char *direct = map_fill_topo_response_vendor_data("192.168.1.1", "Office-AP");
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(r.out, std::string(direct) + "\n");
    free(direct);
    Json doc = one_document(r.out);
    EXPECT_EQ(text_of(doc.get(), "DeviceName"), "Office-AP");
    EXPECT_EQ(text_of(doc.get(), "IpAddr"), "192.168.1.1");
    const cJSON *devices = array_of(doc.get(), "Devices");
    // Two of the four hosts, as the document lists wired clients only. The second, "unknown" in
    // the table, is named by its MAC with dashes and not by the name its lease holds.
    ASSERT_EQ(cJSON_GetArraySize(devices), 2);
    EXPECT_EQ(text_of(cJSON_GetArrayItem(devices, 1), "DevName"), "02-00-00-00-00-02");
    EXPECT_EQ(text_of(cJSON_GetArrayItem(devices, 1), "MacAddress"), "020000000002");
}

// ------------------------------------------------------------ store-vendor-data

// As an agent sends it; the first and third strings are not looked at.
std::string payload(const std::string &agent, const std::string &text)
{
    return hgw::sim::vendor_payload("first", agent, "third", text);
}

TEST_F(Cli, PayloadRoundTripFromVendorDataToTheStationInfoFile)
{
    start_router();
    const Result doc = hgwlan({"vendor-data", "--ip", "192.168.1.1", "--name", "ap-1"});
    ASSERT_EQ(doc.code, 0) << describe({"vendor-data"}, doc);
    ASSERT_EQ(doc.out.back(), '\n');
    // The text as an agent would send it, without the line break that ends the command's output.
    // The store adds one again, so the stored file is equal to doc.out, and the size reported
    // counts that byte.
    const std::string text = doc.out.substr(0, doc.out.size() - 1);

    // The four strings on standard input, as the controller receives them.
    Result r = hgwlan({"store-vendor-data"}, payload("ap-1", text));
    ASSERT_EQ(r.code, 0) << describe({"store-vendor-data"}, r);
    EXPECT_EQ(read_file(sta_info_path("ap-1")), doc.out);
    EXPECT_EQ(r.out, "stored in " + sta_info_path("ap-1") + " (" + std::to_string(doc.out.size()) +
                         " bytes)\n");

    // Built by the tool from --agent and the document's file, whose final
    // line break is not part of the text.
    const std::string file = "/var/tmp/vendor-data.json";
    // The file ends in a line break here. If that were kept as part of the text, the stored file
    // would end in two and differ from doc.out.
    write_file(file, doc.out);
    r = hgwlan({"store-vendor-data", "--agent", "ap-2", "--file", file});
    ASSERT_EQ(r.code, 0) << describe({"store-vendor-data", "--file"}, r);
    EXPECT_EQ(read_file(sta_info_path("ap-2")), doc.out);

    r = hgwlan({"store-vendor-data", "--agent", "ap-3", "--file", "-"}, doc.out);
    ASSERT_EQ(r.code, 0) << describe({"store-vendor-data", "--file", "-"}, r);
    EXPECT_EQ(read_file(sta_info_path("ap-3")), doc.out);

    // The same store once more with the option=value spelling and a JSON report. The device name
    // in the text stays ap-1, while --agent alone decides which file is written.
    r = hgwlan({"store-vendor-data", "--json", "--agent=ap-4", "--text=" + text});
    ASSERT_EQ(r.code, 0) << describe({"store-vendor-data", "--text"}, r);
    EXPECT_EQ(read_file(sta_info_path("ap-4")), doc.out);
    Json envelope = one_document(r.out);
    // A report has no "dhcp_server", and "stored" stands where the views have their list.
    EXPECT_EQ(keys_of(envelope.get()),
              (std::vector<std::string>{"schema", "at", "stored", "warnings"}));
    const cJSON *stored = cJSON_GetObjectItemCaseSensitive(envelope.get(), "stored");
    Json report(cJSON_Duplicate(stored, true));
    EXPECT_EQ(keys_of(report.get()), (std::vector<std::string>{"agent", "path", "bytes"}));
    EXPECT_EQ(text_of(report.get(), "agent"), "ap-4");
    EXPECT_EQ(text_of(report.get(), "path"), sta_info_path("ap-4"));
    EXPECT_EQ(number_of(report.get(), "bytes"), static_cast<double>(doc.out.size()));
}

// One store with the file's state before and after it. The state after matters as much as the exit
// code: some refusals leave an old file alone and others remove it.
struct StoreCase {
    const char *name;
    const char *before;            // the agent's file beforehand; null: none
    std::vector<std::string> args;
    std::string input;
    int code;
    const char *message;           // on stdout for 0, on stderr otherwise
    const char *after;             // the agent's file afterwards; null: none
};

void PrintTo(const StoreCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliStore : public Cli, public testing::WithParamInterface<StoreCase> {};

TEST_P(CliStore, SaysWhatBecameOfTheStationInfoFile)
{
    const StoreCase &c = GetParam();
    const std::string path = sta_info_path("agent");
    // SetUp has made the directory empty, so a null before means that the agent has no file yet.
    if (c.before != nullptr)
        write_file(path, c.before);
    const Result r = hgwlan(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << describe(c.args, r);
    EXPECT_NE((c.code == 0 ? r.out : r.err).find(c.message), std::string::npos)
        << describe(c.args, r);
    // A failure says nothing on standard output, so a script cannot take a refusal for the "stored
    // in" line.
    if (c.code != 0) {
        EXPECT_EQ(r.out, "") << describe(c.args, r);
    }
    if (c.after == nullptr) {
        EXPECT_FALSE(file_exists(path));
    } else {
        EXPECT_EQ(read_file(path), c.after);
    }
}

// Text that is not JSON ends with 3 and removes the agent's old file; a usage error ends with 2
// and leaves it. "[1] tail" counts as not JSON for its rest after a valid value. TooFewStrings
// gives the length 9 because a plain literal would stop at the first NUL: "a" and "agent" are
// ended by one, "b" is not, so two are counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliStore,
    testing::Values(
        StoreCase{"ReplacesALongerText", "{\"old\":\"a much longer text\"}\n",
                  {"store-vendor-data"}, payload("agent", "{}"), 0, "stored in", "{}\n"},
        StoreCase{"TrailingTextAfterAValueRemovesTheFile", "{}\n", {"store-vendor-data"},
                  payload("agent", "[1] tail"), 3,
                  "is not JSON, so /var/tmp/map_agent_sta_info/agent.info was removed", nullptr},
        StoreCase{"NotJsonRemovesTheFile", "{}\n", {"store-vendor-data"},
                  payload("agent", "{oops"), 3, "is not JSON, so " "/var/tmp/map_agent_sta_info/agent.info was removed",
                  nullptr},
        StoreCase{"EmptyTextRemovesTheFile", "{}\n",
                  {"store-vendor-data", "--agent", "agent", "--text", ""}, "", 3,
                  "was removed", nullptr},
        StoreCase{"NotJsonWithoutAFile", nullptr, {"store-vendor-data"},
                  payload("agent", "nope"), 3, "nothing was stored", nullptr},
        StoreCase{"TooFewStrings", "{}\n", {"store-vendor-data"},
                  std::string("a\0agent\0b", 9), 2, "holds 2 of the four NUL-terminated strings",
                  "{}\n"},
        StoreCase{"EmptyInput", nullptr, {"store-vendor-data"}, "", 2, "holds 0 of the four",
                  nullptr},
        StoreCase{"SlashInAgentName", "{}\n",
                  {"store-vendor-data", "--agent", "../agent", "--text", "{}"}, "", 2,
                  "contains '/'", "{}\n"},
        StoreCase{"TextWithoutAgent", nullptr, {"store-vendor-data", "--text", "{}"}, "", 2,
                  "--text and --file need --agent NAME", nullptr},
        StoreCase{"AgentWithoutText", nullptr, {"store-vendor-data", "--agent", "agent"}, "",
                  2, "--text TEXT or --file PATH", nullptr},
        StoreCase{"TextAndFile", nullptr,
                  {"store-vendor-data", "--agent", "agent", "--text", "{}", "--file", "-"},
                  "{}", 2, "both --text and --file were given", nullptr},
        StoreCase{"TextAndFileWithoutAgent", nullptr,
                  {"store-vendor-data", "--text", "{}", "--file", "-"}, "{}", 2,
                  "both --text and --file were given", nullptr},
        StoreCase{"MissingFile", nullptr,
                  {"store-vendor-data", "--agent", "agent", "--file", "/var/tmp/none.json"}, "",
                  1, "cannot read /var/tmp/none.json", nullptr}),
    [](const testing::TestParamInfo<StoreCase> &info) { return std::string(info.param.name); });

// What a planted file, a device or an endless input does to store-vendor-data:
// each ends at once with one line and exit 1, never hangs (a FIFO without
// a writer) and never reads without end (/dev/zero). Killed after 10 s.
TEST_F(Cli, StoringEndsAtOnceWhateverThePathsAndInputHold)
{
    // The agent's path is where store-vendor-data would write; the FIFO is offered as input. No
    // process has the other end of the FIFO open, so a plain open for reading would block.
    const std::string file = sta_info_path("agent"), fifo = "/var/tmp/payload.fifo";
    const std::vector<std::string> text = {"store-vendor-data", "--agent", "agent", "--text",
                                           "{}"};
    // 16777217 blanks, one byte above the limit of 16 MiB, so that the refusal is tested right at
    // its edge.
    const std::string over(16 * 1024 * 1024 + 1, ' ');
    struct Case {
        const char *what;
        std::vector<std::string> args;
        std::string input;
        // Part of the one line expected. For the first two cases it also decides what is planted
        // at the agent's path further down, so a changed wording has to be changed there as well.
        const char *message;
    };
    const Case cases[] = {
        {"a FIFO at the agent's file", text, "", "(not a regular file)"},
        {"a link to /dev/zero at the agent's file", text, "", "(a symbolic link)"},
        {"--file /dev/zero", {"store-vendor-data", "--agent", "agent", "--file", "/dev/zero"},
         "", "cannot read /dev/zero: not a regular file"},
        {"--file a FIFO", {"store-vendor-data", "--agent", "agent", "--file", fifo}, "",
         "not a regular file"},
        {"--file a link to a FIFO",
         {"store-vendor-data", "--agent", "agent", "--file", "/var/tmp/payload.link"}, "",
         "not a regular file"},
        {"--file - of 16 MiB + 1", {"store-vendor-data", "--agent", "agent", "--file", "-"},
         over, "cannot read standard input: more than 16 MiB"},
        {"a payload of 16 MiB + 1", {"store-vendor-data"}, payload("agent", over),
         "cannot read standard input: more than 16 MiB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // mkfifo and symlink fail when the path exists, so what the round before made has to go
        // first, together with anything at the agent's path.
        hgw::test::remove_file(file);
        hgw::test::remove_file(fifo);
        hgw::test::remove_file("/var/tmp/payload.link");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        ASSERT_EQ(symlink(fifo.c_str(), "/var/tmp/payload.link"), 0);
        // The std::string makes this a comparison of the texts; two plain literals would compare
        // their addresses.
        if (c.message == std::string("(not a regular file)")) {
            ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
        }
        if (c.message == std::string("(a symbolic link)")) {
            ASSERT_EQ(symlink("/dev/zero", file.c_str()), 0);
        }
        // The third argument is the time limit in seconds. It turns a command that hangs into a
        // failed check of the exit code instead of a stuck test run.
        const Result r = hgwlan(c.args, c.input, 10);
        EXPECT_EQ(r.code, 1) << describe(c.args, r);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // The two paths in /var/tmp are outside the station directory, so TearDown would not remove
    // them.
    hgw::test::remove_file(file);
    hgw::test::remove_file(fifo);
    hgw::test::remove_file("/var/tmp/payload.link");
}

TEST_F(Cli, AgentNamesUpTo222CharactersAreStoredLongerOnesRefused)
{
    // The longest name that fits: 28 characters of directory with its slash, 222 of name and 5 of
    // ".info" make a path of 255, or 256 with the closing NUL.
    const std::string fits(222, 'a'), too_long(223, 'a');
    Result r = hgwlan({"store-vendor-data", "--agent", fits, "--text", "{}"});
    EXPECT_EQ(r.code, 0) << describe({"store-vendor-data"}, r);
    EXPECT_EQ(read_file(sta_info_path(fits)), "{}\n");
    r = hgwlan({"store-vendor-data", "--agent", too_long, "--text", "{}"});
    EXPECT_EQ(r.code, 2) << describe({"store-vendor-data"}, r);
    EXPECT_NE(r.err.find("is too long"), std::string::npos) << r.err;
    // Lists the whole directory to show that the refused name left nothing behind, not even a file
    // under a shortened name.
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(kStaDir))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{fits + ".info"});
}

TEST_F(Cli, StoringWithoutTheDirectoryFails)
{
    // Undoes what SetUp made. The command does not create the directory itself; it names who does
    // and ends with 1, and under --verbose the library's line about the failed open comes first.
    fs::remove_all(kStaDir);
    const char kLine[] = "hgwlan: no station info directory /var/tmp/map_agent_sta_info (the "
                         "controller creates it); nothing was stored\n";
    Result r = hgwlan({"store-vendor-data"}, payload("agent", "{}"));
    EXPECT_EQ(r.code, 1) << describe({"store-vendor-data"}, r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kLine);
    // With --verbose, the library's own line, then the command's.
    r = hgwlan({"store-vendor-data", "--verbose"}, payload("agent", "{}"));
    EXPECT_EQ(r.code, 1) << describe({"store-vendor-data", "--verbose"}, r);
    // The two positions prove the order. Both are checked against npos as well, since a line that
    // is not there would make the comparison meaningless.
    const size_t library = r.err.find("Error opening /var/tmp/map_agent_sta_info/agent.info!");
    const size_t tool = r.err.find("hgwlan: no station info directory /var/tmp/map_agent_sta_info");
    EXPECT_NE(library, std::string::npos) << r.err;
    EXPECT_NE(tool, std::string::npos) << r.err;
    EXPECT_LT(library, tool) << r.err;
}

// ------------------------------------------------------------ usage

struct UsageCase {
    // There is no name member, so these tests are numbered by googletest; PrintTo gives the
    // command line by which a failed one is recognised.
    std::vector<std::string> args;
    const char *err;
};

void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << "hgwlan";
    // The quotes make an empty argument and one with blanks visible in the printed command line.
    for (const auto &a : c.args)
        *os << " '" << a << "'";
}

class CliUsage : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, IsExitTwoWithAMessageAndNothingOnStandardOutput)
{
    // The router is complete, so exit 2 can only come from the arguments and not from data that is
    // missing.
    start_router();
    const UsageCase &c = GetParam();
    const Result r = hgwlan(c.args);
    EXPECT_EQ(r.code, 2) << describe(c.args, r);
    EXPECT_EQ(r.out, "") << describe(c.args, r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(c.args, r);
    // One line, but for the bare command, which gets the help.
    if (!c.args.empty()) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << describe(c.args, r);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsage,
    testing::Values(UsageCase{{}, "Usage: hgwlan"},
                    UsageCase{{"frobnicate"}, "unknown command 'frobnicate'"},
                    UsageCase{{"--bogus", "devices"}, "unknown option '--bogus'"},
                    UsageCase{{"devices", "--bogus"}, "devices: unknown option '--bogus'"},
                    UsageCase{{"devices", "-x"}, "unknown option '-x'"},
                    UsageCase{{"devices", "extra"}, "devices: unexpected 'extra'"},
                    UsageCase{{"l2", "--ip", "1.2.3.4"}, "l2: unknown option '--ip'"},
                    UsageCase{{"lease"}, "lease needs a MAC, an address or a name"},
                    UsageCase{{"lease", "02:00:00:00:00:01", "02:00:00:00:00:02"},
                              "lease: unexpected '02:00:00:00:00:02'"},
                    UsageCase{{"vendor-data", "--ip", "192.168.1.1"},
                              "vendor-data needs --ip IP and --name NAME"},
                    UsageCase{{"vendor-data", "--name", "ap"},
                              "vendor-data needs --ip IP and --name NAME"},
                    UsageCase{{"vendor-data", "--ip", "192.168.1.1", "--name"},
                              "vendor-data: --name needs a value"},
                    UsageCase{{"vendor-data", "--ip=1.2.3.4", "--name=ap", "more"},
                              "vendor-data: unexpected 'more'"},
                    // --seconds where no duration shows, before or after the command.
                    UsageCase{{"l2", "--seconds"}, "l2: --seconds: this command prints no duration"},
                    UsageCase{{"--seconds", "l2"}, "l2: --seconds: this command prints no duration"},
                    UsageCase{{"watch", "--seconds"}, "watch: --seconds: this command prints no"},
                    UsageCase{{"vendor-data", "--ip", "1.2.3.4", "--name", "ap", "--seconds"},
                              "vendor-data: --seconds: this command prints no duration"},
                    UsageCase{{"store-vendor-data", "--seconds"}, "store-vendor-data: --seconds:"},
                    // -H and --tsv where no table shows, or beside another form.
                    UsageCase{{"watch", "--tsv"}, "watch: --tsv: this command prints no table"},
                    UsageCase{{"-H", "watch"}, "watch: --no-header: this command prints no table"},
                    UsageCase{{"vendor-data", "--ip", "1.2.3.4", "--name", "ap", "-H"},
                              "vendor-data: --no-header: this command prints no table"},
                    UsageCase{{"store-vendor-data", "--tsv"}, "store-vendor-data: --tsv: this"},
                    UsageCase{{"devices", "--json", "--tsv"}, "devices: --json and --tsv exclude"},
                    UsageCase{{"--json", "leases", "-H"}, "leases: --json and --no-header exclude"},
                    UsageCase{{"mesh", "--dot", "--tsv"}, "mesh: --dot and --tsv exclude"},
                    UsageCase{{"mesh", "-H", "--dot"}, "mesh: --dot and --no-header exclude"},
                    // --ip is a dotted IPv4 address and nothing else.
                    UsageCase{{"vendor-data", "--ip", "192.168.1", "--name", "ap"},
                              "vendor-data: --ip '192.168.1' is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "192.168.1.256", "--name", "ap"},
                              "is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "192.168.01.1", "--name", "ap"},
                              "is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "::1", "--name", "ap"},
                              "is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "router.lan", "--name", "ap"},
                              "is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", " 192.168.1.1", "--name", "ap"},
                              "is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "", "--name", "ap"},
                              "--ip '' is not an IPv4 address"},
                    UsageCase{{"vendor-data", "--ip", "1.2.3.4\x1b[2J", "--name", "ap"},
                              "--ip '1.2.3.4?[2J' is not"}));

TEST_F(Cli, HelpAndVersion)
{
    Result r = hgwlan({"--help"});
    ASSERT_EQ(r.code, 0);
    // Position 0 pins the match to the start: the help has to begin with the usage line.
    EXPECT_EQ(r.out.rfind("Usage: hgwlan", 0), 0u) << r.out;
    for (const char *word : {"devices", "device MAC", "wired", "l2", "leases", "lease [--all] MAC", "vendor-data",
                             "store-vendor-data", "--json", "Exit codes:", "  0  success",
                             "  1  the router's data could not be read", "  2  usage error",
                             "  3  nothing to show"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Both spellings must give the same text to the last byte.
    EXPECT_EQ(hgwlan({"-h"}).out, r.out);

    for (const char *command : {"devices", "device", "wired", "l2", "leases", "lease", "vendor-data",
                                "store-vendor-data", "watch"}) {
        for (const char *flag : {"--help", "-h"}) {
            r = hgwlan({command, flag});
            EXPECT_EQ(r.code, 0) << command;
            // A command's help begins with its own usage line, goes to standard output with exit
            // 0, and needs no router data: this test sets up neither a table nor a server.
            EXPECT_EQ(r.out.rfind(std::string("Usage: hgwlan ") + command, 0), 0u) << r.out;
            EXPECT_EQ(r.err, "");
        }
    }

    // watch's JSON is a stream: its help says so, and not "one document".
    r = hgwlan({"watch", "--help"});
    EXPECT_NE(r.out.find("--json: one JSON object per line"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--json             one JSON object per line"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("one JSON document"), std::string::npos) << r.out;

    r = hgwlan({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out.rfind("hgwlan ", 0), 0u) << r.out;
    // Position 7 is just behind "hgwlan ". From there on the first character that is neither a
    // digit nor a dot has to be the last of the output, the line break; with the two dots counted
    // below, the version is three numbers.
    EXPECT_EQ(r.out.find_first_not_of("0123456789.", 7), r.out.size() - 1) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '.'), 2) << r.out;
}

// ------------------------------------------------------------ times, names, sizes

std::vector<std::string> lines_of(const std::string &text)
{
    // Splits without the line breaks. A final one does not add an empty line: "a\nb\n" and "a\nb"
    // both give a and b, and an empty text gives no line.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// The first line that holds key anywhere; the tests pass a MAC, which is unique in their tables. A
// missing row gives a text that says so, and the comparison then fails with a readable message
// rather than a crash.
std::string row_with(const std::string &table, const std::string &key)
{
    for (const std::string &line : lines_of(table))
        if (line.find(key) != std::string::npos)
            return line;
    return "<no row with " + key + ">";
}

// The cell of a right-aligned column: it ends where its title ends, and
// cells are two blanks apart (a duration holds one). ASCII rows only.
std::string right_cell(const std::string &table, const char *title, const std::string &row)
{
    // Cuts the row where the title ends, then takes what follows the last pair of blanks. For
    // EXPIRES IN and a row ending in "   1d 00:00:00" at that place this gives "1d 00:00:00": the
    // single blank inside does not split it. Offsets are bytes, so a wide name before the column
    // would shift them.
    const std::string header = lines_of(table).at(0);
    const size_t end = header.find(title) + strlen(title);
    const std::string head = row.substr(0, end);
    const size_t gap = head.rfind("  ");
    const std::string cell = gap == std::string::npos ? head : head.substr(gap + 2);
    return cell.substr(cell.find_first_not_of(' ') == std::string::npos ? 0 : cell.find_first_not_of(' '));
}

std::string host_mac(int i)
{
    // 17 characters and the closing NUL. The number is spread over the four middle bytes, so
    // different i give different MACs: 258 gives 02:00:00:01:02:42. The final 42 keeps them apart
    // from the MACs in kLan.
    char mac[18];
    snprintf(mac, sizeof mac, "02:%02x:%02x:%02x:%02x:%02x", (i >> 24) & 0xff, (i >> 16) & 0xff,
             (i >> 8) & 0xff, i & 0xff, 0x42);
    return mac;
}

std::string host_ip(int i)
{
    return "10." + std::to_string((i >> 16) & 0xff) + "." + std::to_string((i >> 8) & 0xff) +
           "." + std::to_string(i & 0xff);
}

struct DurationCase {
    uint32_t seconds;
    const char *shown;
};

// The edges where the form changes, such as 86399 and 86400 around the first day. 90061 is 86400 +
// 3600 + 60 + 1, so each part is 1. The last is the largest 32-bit value: 49710 days leave 23295
// s, which are 6 h, 28 min and 15 s.
const DurationCase kDurations[] = {
    {0, "00:00:00"},        {59, "00:00:59"},          {3599, "00:59:59"},
    {86399, "23:59:59"},    {86400, "1d 00:00:00"},    {90061, "1d 01:01:01"},
    {4294967295u, "49710d 06:28:15"},
};

// Connected time and lease expiry are read as seconds; an expiry of 0 is no
// lease at all: "-" in the table, null in JSON.
TEST_F(Cli, TimesAreDurationsRawWithSecondsAndNoLeaseIsDashOrNull)
{
    std::vector<LanNetInfoEntry> hosts;
    std::vector<hgw::DhcpLeaseRecord> leases;
    for (size_t i = 0; i < std::size(kDurations); i++) {
        const std::string mac = host_mac(static_cast<int>(i)), ip = host_ip(static_cast<int>(i));
        LanNetInfoEntry host = hgw::test::make_host(mac.c_str(), ip.c_str(), "h", false);
        // Each duration serves twice, as the host's connected time and, unless it is 0, as its
        // lease's expiry, so both columns are tested from one table.
        host.conn_time = kDurations[i].seconds;
        hosts.push_back(host);
        if (kDurations[i].seconds != 0)
            leases.push_back(hgw::test::make_lease(mac.c_str(), ip.c_str(), kDurations[i].seconds, "h"));
    }
    hgw::test::write_host_table(hosts);
    start_server(leases);

    const Result table = hgwlan({"devices"});
    const Result raw = hgwlan({"devices", "--seconds"});
    const Result lease_table = hgwlan({"leases"});
    const Result json = hgwlan({"devices", "--json"});
    ASSERT_EQ(table.code, 0) << describe({"devices"}, table);
    ASSERT_EQ(raw.code, 0) << describe({"devices", "--seconds"}, raw);
    ASSERT_EQ(lease_table.code, 0) << describe({"leases"}, lease_table);
    Json doc = one_document(json.out);
    const cJSON *devices = array_of(doc.get(), "devices");
    for (size_t i = 0; i < std::size(kDurations); i++) {
        const DurationCase &c = kDurations[i];
        SCOPED_TRACE(c.shown);
        const std::string mac = host_mac(static_cast<int>(i)), seconds = std::to_string(c.seconds);
        EXPECT_EQ(right_cell(table.out, "CONNECTED", row_with(table.out, mac)), c.shown);
        // A lease of 4294967295 s never ends.
        const bool infinite = c.seconds == 4294967295u;
        const std::string expires = !c.seconds ? "-" : infinite ? "infinite" : c.shown;
        EXPECT_EQ(right_cell(table.out, "EXPIRES IN", row_with(table.out, mac)), expires);
        EXPECT_EQ(right_cell(raw.out, "CONNECTED", row_with(raw.out, mac)), seconds);
        // --seconds changes numbers only: a missing lease stays "-" and an endless one stays
        // "infinite", as neither has a count of seconds.
        EXPECT_EQ(right_cell(raw.out, "EXPIRES IN", row_with(raw.out, mac)),
                  !c.seconds || infinite ? expires : seconds);
        // No lease was made for the duration 0, so the lease table has no row to look at.
        if (c.seconds != 0) {
            EXPECT_EQ(right_cell(lease_table.out, "EXPIRES IN", row_with(lease_table.out, mac)),
                      expires);
        }
        // The devices come in the table's order, so the index of the duration is also that of its
        // host.
        const cJSON *d = cJSON_GetArrayItem(devices, static_cast<int>(i));
        EXPECT_EQ(number_of(d, "conn_time"), c.seconds);
        const cJSON *lease = cJSON_GetObjectItemCaseSensitive(d, "lease");
        if (c.seconds == 0) {
            EXPECT_TRUE(cJSON_IsNull(lease)) << printed(d);
        } else if (infinite) {
            EXPECT_EQ(text_of(lease, "state"), "infinite");
            // An endless lease has no end to state: both members are there and null, and the state
            // tells it from a device without a lease, whose whole lease is null.
            EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(lease, "expires_in")));
            EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(lease, "expires_at")));
        } else {
            EXPECT_EQ(number_of(lease, "expires_in"), c.seconds);
        }
    }
}

// A lease file's expires counts from when the server wrote it: a file
// written 1000 s ago by a server that has ended holds leases 1000 s shorter,
// one of them over, and an infinite one still infinite.
TEST_F(Cli, LeaseTimesCountFromTheLeaseFilesWrite)
{
    start_router(R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas medium=wired port=1 ifname=eth0
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
lease mac=02:00:00:00:00:02 ip=192.168.1.11 expires=600 name=old
lease mac=02:00:00:00:00:03 ip=192.168.1.12 expires=4294967295 name=forever
)");
    // The first call makes the running server write its lease file, which the rest of the test
    // needs to exist.
    ASSERT_EQ(hgwlan({"leases"}).code, 0);   // the file is written
    // The real server has to be gone before the file is given an old time, or the next command
    // would have it write the file afresh. The reset keeps TearDown from stopping it a second
    // time.
    hgw::test::stop_dhcp_server(*server_);
    server_.reset();
    // A server that no longer writes it.
    Child mute = mute_server();
    // Whole seconds with zero nanoseconds, set on the file as both access and modification time;
    // the latter is the moment from which the leases count.
    const time_t written = time(nullptr) - 1000;
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, hgw::kLeasePath, times, 0), 0) << strerror(errno);

    const Result r = hgwlan({"leases", "--json"});
    ASSERT_EQ(r.code, 0) << describe({"leases", "--json"}, r);
    Json doc = one_document(r.out);
    const cJSON *leases = array_of(doc.get(), "leases");
    ASSERT_EQ(cJSON_GetArraySize(leases), 3);
    const auto lease = [&](int i) {
        return cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(leases, i), "lease");
    };
    // The command reads within a second or two of the stamp.
    EXPECT_NEAR(number_of(lease(0), "expires_in"), 85400, 3);
    EXPECT_EQ(text_of(lease(0), "state"), "active");
    char at[32];
    // The end is fixed by the write and not by the moment of reading, so it can be compared
    // exactly, unlike expires_in. The fraction is .000 because the stamp has no nanoseconds.
    const time_t end = written + 86400;
    tm t;
    strftime(at, sizeof at, "%Y-%m-%dT%H:%M:%S.000Z", gmtime_r(&end, &t));
    EXPECT_EQ(text_of(lease(0), "expires_at"), at);
    // 600 s granted and 1000 s gone: the remaining time stops at 0 and does not go negative, and
    // the state says that the lease is over.
    EXPECT_EQ(number_of(lease(1), "expires_in"), 0);
    EXPECT_EQ(text_of(lease(1), "state"), "expired");
    EXPECT_EQ(text_of(lease(2), "state"), "infinite");
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(lease(2), "expires_at")));

    // In the table the words stand in for the time and are aligned to the right like one, under
    // the title EXPIRES IN.
    const Result table = hgwlan({"leases"});
    EXPECT_NE(table.out.find("192.168.1.11     expired  old"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("192.168.1.12    infinite  forever"), std::string::npos) << table.out;
}

// Wide and full-width characters take two columns, combining marks none,
// whatever the locale; invalid UTF-8 is one U+FFFD, in the table and in JSON.
TEST_F(Cli, ColumnsStayAlignedForWideNamesAndEveryStringIsUtf8)
{
    // The name as stored, as it must be printed, and its width in terminal columns, which is
    // neither bytes nor characters: "cafe" with a combining accent is 6 bytes, 5 characters and 4
    // columns. The last name is two bytes of a three-byte character and gives one U+FFFD for both,
    // not one for each.
    const struct {
        const char *name, *shown;
        size_t width;
    } names[] = {
        {"plain", "plain", 5},
        {"\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93", "\xe3\x83\x86\xe3\x83\xac\xe3\x83\x93", 6},
        {"cafe\xcc\x81", "cafe\xcc\x81", 4},
        {"\xef\xbc\xb4\xef\xbc\xb6", "\xef\xbc\xb4\xef\xbc\xb6", 4},
        {"\xf0\x9f\x93\xba", "\xf0\x9f\x93\xba", 2},
        // New in Unicode 15.0: an emoji of two columns, a Lao mark of none.
        {"\xf0\x9f\xab\xb7", "\xf0\x9f\xab\xb7", 2},
        {"\xe0\xba\x81\xe0\xbb\x8e", "\xe0\xba\x81\xe0\xbb\x8e", 1},
        {"tv\xff", "tv\xef\xbf\xbd", 3},
        {"\xe4\xb8", "\xef\xbf\xbd", 1},
    };
    std::vector<LanNetInfoEntry> hosts;
    for (size_t i = 0; i < std::size(names); i++)
        hosts.push_back(hgw::test::make_host(host_mac(static_cast<int>(i)).c_str(),
                                             host_ip(static_cast<int>(i)).c_str(), names[i].name, false));
    hgw::test::write_host_table(hosts);
    // The lease's host name, cut inside a character, is repaired too.
    start_server({hgw::test::make_lease(host_mac(0).c_str(), host_ip(0).c_str(), 60, "pc\xc3")});

    const Result r = hgwlan({"devices"});
    ASSERT_EQ(r.code, 0) << describe({"devices"}, r);
    EXPECT_TRUE(hgw::is_valid_utf8(r.out.data(), r.out.size()));
    // The three characters of the second name take two columns each. That is more than the four of
    // the title NAME, so this name sets the width of the column.
    const size_t widest = 6;
    for (size_t i = 0; i < std::size(names); i++) {
        SCOPED_TRACE(i);
        const std::string row = row_with(r.out, host_mac(static_cast<int>(i)));
        const std::string host_name = i == 0 ? "pc\xef\xbf\xbd" : "-";
        // A name is padded up to the widest one plus two blanks between columns: the accented name
        // of width 4 gets 6 - 4 + 2 = 4 blanks. Reckoning by bytes would give fewer and push the
        // next cell to the left.
        EXPECT_EQ(row.rfind(std::string(names[i].shown) + std::string(widest - names[i].width + 2, ' ') +
                                host_name + "  ",
                            0),
                  0u)
            << row;
    }
    const Result j = hgwlan({"devices", "--json"});
    EXPECT_TRUE(hgw::is_valid_utf8(j.out.data(), j.out.size()));
    Json doc = one_document(j.out);
    const cJSON *devices = array_of(doc.get(), "devices");
    // JSON gets the same repaired text as the table; a raw invalid byte would make the document
    // itself invalid UTF-8.
    for (size_t i = 0; i < std::size(names); i++)
        EXPECT_EQ(text_of(cJSON_GetArrayItem(devices, static_cast<int>(i)), "name"), names[i].shown) << i;
    EXPECT_EQ(text_of(cJSON_GetArrayItem(devices, 0), "host_name"), "pc\xef\xbf\xbd");
}

// More hosts than any fixed capacity: every one is listed.
TEST_F(Cli, EveryHostOfA70000HostTableIsListed)
{
    // More than 65535, so that a 16-bit count would show as well. Even numbers are wired, hence
    // 35000 of each kind in the summary.
    constexpr int kHosts = 70000;
    std::vector<LanNetInfoEntry> hosts;
    hosts.reserve(kHosts);
    for (int i = 0; i < kHosts; i++)
        hosts.push_back(hgw::test::make_host(host_mac(i).c_str(), host_ip(i).c_str(), "", i % 2 == 0));
    hgw::test::write_host_table(hosts);
    hosts.clear();
    start_server({});

    Result r = hgwlan({"devices", "--quiet"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = lines_of(r.out);
    // A title line, 70000 rows and the summary make 70002 lines. The title is lines[0], so the
    // last host is at lines[70000].
    ASSERT_EQ(lines.size(), kHosts + 2u);
    EXPECT_NE(lines[kHosts].find(host_mac(kHosts - 1)), std::string::npos) << lines[kHosts];
    EXPECT_EQ(lines.back(), "70000 devices: 35000 wired, 35000 wireless");

    r = hgwlan({"l2", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json doc = one_document(r.out);
    const cJSON *l2 = array_of(doc.get(), "l2");
    ASSERT_EQ(cJSON_GetArraySize(l2), kHosts);
    EXPECT_EQ(text_of(cJSON_GetArrayItem(l2, kHosts - 1), "mac"), host_mac(kHosts - 1));
}

// Warnings say what the views leave out; --quiet drops them, the result
// stays the same.
TEST_F(Cli, WarningsSayWhatIsLeftOutAndQuietDropsThem)
{
    // stray and leases each bring the data to a limit or one step past it: 128 lease records are
    // all joined and give no warning, while 129 give one.
    struct Case {
        const char *name;
        size_t stray;                 // bytes after the table's last record
        int leases;                   // lease records
        std::vector<std::string> args;
        const char *warning;
    } cases[] = {
        {"PartialRecord", 100, 1, {"devices"},
         "hgwlan: the LAN host table /var/lannetinfo ends in 100 stray bytes, not a whole 832-byte record; they are ignored\n"},
        {"OneStrayByte", 1, 1, {"l2"}, "ends in 1 stray byte, not"},
        {"WholeRecords", 0, 128, {"devices"}, nullptr},
        {"LeasesBeyond128", 0, 129, {"devices"},
         "hgwlan: the lease file holds 129 records; leases beyond record 128 are not joined to devices\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        hgw::test::write_host_table(lan_config(kLan).hosts);
        // Reads the table back and writes it with the extra bytes at its end. They are fewer than
        // one record, so they cannot pass for another host.
        if (c.stray > 0)
            write_file("/var/lannetinfo", read_file("/var/lannetinfo") + std::string(c.stray, 'x'));
        std::vector<hgw::DhcpLeaseRecord> leases;
        // None of these MACs belongs to a host of the table; just the number of records matters
        // here.
        for (int i = 0; i < c.leases; i++)
            leases.push_back(hgw::test::make_lease(host_mac(i).c_str(), host_ip(i).c_str(), 60, "x"));
        start_server(leases);
        const Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, 0) << describe(c.args, r);
        if (c.warning == nullptr) {
            EXPECT_EQ(r.err, "") << describe(c.args, r);
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << describe(c.args, r);
        }
        std::vector<std::string> quiet = c.args;
        quiet.push_back("--quiet");
        const Result q = hgwlan(quiet);
        EXPECT_EQ(q.code, 0) << describe(quiet, q);
        EXPECT_EQ(q.err, "") << describe(quiet, q);
        // --quiet may take away the warning but not a byte of the result.
        EXPECT_EQ(q.out, r.out);
        // Each round starts a server of its own with a different number of leases, so the old one
        // has to be stopped and let go before the next start_server.
        hgw::test::stop_dhcp_server(*server_);
        server_.reset();
    }
}

// The library joins and looks up the earliest of the first 128 lease
// records; lease --all searches them all.
TEST_F(Cli, LeaseBeyondRecord128IsFoundOnlyWithAll)
{
    const char *beyond = "02:00:00:00:00:77", *twice = "02:00:00:00:00:88";
    std::vector<hgw::DhcpLeaseRecord> leases;
    for (int i = 0; i < 140; i++)
        leases.push_back(hgw::test::make_lease(host_mac(i).c_str(), host_ip(i).c_str(), 1000 + i, "n"));
    // Index 129 is record 130 when counted from 1, the number the message names. It lies past the
    // 128 records that a plain lookup reads.
    leases[129] = hgw::test::make_lease(beyond, "10.0.1.129", 7777, "late");
    // One MAC on both sides of the limit. The early record wins with --all too, so both searches
    // have to give 333 and never 135135.
    leases[3] = hgw::test::make_lease(twice, "10.0.0.3", 333, "early");
    leases[135] = hgw::test::make_lease(twice, "10.0.1.135", 135135, "again");
    hgw::test::write_host_table({hgw::test::make_host(beyond, "10.0.1.129", "tv", true)});
    start_server(leases);

    struct Case {
        std::vector<std::string> args;
        int code;
        double expires;      // for 0
        // Compared for the successful cases as well, where it is empty: finding the lease must not
        // bring a warning along.
        const char *err;     // the whole of standard error otherwise
    } cases[] = {
        {{"lease", beyond}, 3, 0,
         "hgwlan: no lease for 02:00:00:00:00:77 in the first 128 lease records; record 130 holds "
         "one (--all searches every record)\n"},
        {{"lease", "--all", beyond, "--json"}, 0, 7777, ""},
        {{"lease", twice, "--json"}, 0, 333, ""},
        {{"lease", "--all", twice, "--json"}, 0, 333, ""},
        {{"lease", "--all", "02:00:00:00:00:99"}, 3, 0, "hgwlan: no lease for 02:00:00:00:00:99\n"},
    };
    for (const Case &c : cases) {
        const Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, c.code) << describe(c.args, r);
        if (c.code == 0) {
            Json doc = one_document(r.out);
            const cJSON *leases = array_of(doc.get(), "leases");
            ASSERT_EQ(cJSON_GetArraySize(leases), 1) << describe(c.args, r);
            const cJSON *lease =
                cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(leases, 0), "lease");
            EXPECT_EQ(number_of(lease, "expires_in"), c.expires);
        } else {
            EXPECT_EQ(r.out, "");
        }
        EXPECT_EQ(r.err, c.err) << describe(c.args, r);
    }
    // The device is not joined with that lease, and the warning says why.
    const Result r = hgwlan({"devices", "--json"});
    Json doc = one_document(r.out);
    // The only host in the table has the MAC of record 130, so without the limit its lease would
    // be joined here.
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(
        cJSON_GetArrayItem(array_of(doc.get(), "devices"), 0), "lease")));
    EXPECT_NE(r.err.find("leases beyond record 128 are not joined"), std::string::npos) << r.err;
}

// A pid file whose number a live process other than the server took over:
// the message names that process, and the process is left alone.
TEST_F(Cli, APidFileNamingAnotherProcessSaysWhichProcess)
{
    hgw::test::write_host_table(lan_config(kLan).hosts);
    // Any name but udhcpd will do to make it a stranger. SIGUSR1 keeps its default action, so a
    // command that signalled the process without checking its name would end it.
    Child other = pid_file_process("sleeper", false);
    const std::string says = "(pid " + std::to_string(other.pid()) +
                             " of /var/run/udhcpd.pid is 'sleeper', not the DHCP server udhcpd)";
    const std::string no_file = "hgwlan: no DHCP server running " + says +
                                " and no lease file to read: /var/udhcpd/udhcpd.leases: No such "
                                "file or directory\n";
    // Without a lease file the lease commands fail with 1, as they have nothing to read, while
    // devices goes on without expiries and only warns.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;   // the whole of standard error
    } cases[] = {
        {{"leases"}, 1, no_file},
        {{"lease", "02:00:00:00:00:01"}, 1, no_file},
        {{"devices", "--json"}, 0,
         "hgwlan: the DHCP server is not running " + says +
             " and no lease file, so no lease expiry is shown\n"},
    };
    for (const Case &c : cases) {
        const Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, c.code) << describe(c.args, r);
        EXPECT_EQ(r.err, c.err) << describe(c.args, r);
    }
    // The lease file it left is read, and said to be old.
    hgw::test::write_leases(lan_config(kLan).leases);
    const Result r = hgwlan({"leases"});
    EXPECT_EQ(r.code, 0) << describe({"leases"}, r);
    EXPECT_EQ(r.err, "hgwlan: the DHCP server is not running " + says +
                         "; these leases come from its last lease file\n");
    EXPECT_EQ(kill(other.pid(), 0), 0) << "the process was signalled";
}

// --quiet keeps only the result (and a failure's line), --verbose adds the
// library's own lines; the two exclude each other.
TEST_F(Cli, QuietAndVerbose)
{
    hgw::test::write_host_table(lan_config(kLan).hosts);
    // Three extra bytes and the missing server give two warnings at once, so --quiet has to
    // silence both sources.
    write_file("/var/lannetinfo", read_file("/var/lannetinfo") + "xyz");
    const Result plain = hgwlan({"devices"});
    ASSERT_EQ(plain.code, 0) << describe({"devices"}, plain);
    const char *warnings[] = {"ends in 3 stray bytes", "the DHCP server is not running (no pid file"};
    struct Case {
        std::vector<std::string> args;
        // What may appear on standard error besides: the command's warnings, and the library's own
        // lines. --verbose adds the second without taking away the first.
        bool warns, library_lines;
    } cases[] = {
        {{"devices"}, true, false},
        {{"devices", "--quiet"}, false, false},
        {{"-q", "devices"}, false, false},
        {{"devices", "--verbose"}, true, true},
        {{"--verbose", "devices"}, true, true},
    };
    for (const Case &c : cases) {
        const Result r = hgwlan(c.args);
        EXPECT_EQ(r.code, 0) << describe(c.args, r);
        // The flags work before and after the command, and none of them may change the result on
        // standard output.
        EXPECT_EQ(r.out, plain.out) << describe(c.args, r);
        for (const char *w : warnings)
            EXPECT_EQ(r.err.find(w) != std::string::npos, c.warns) << w << "\n" << describe(c.args, r);
        // hgw_get_pid_from_file's own line, on the library's standard error.
        EXPECT_EQ(r.err.find("Read pid file error!") != std::string::npos, c.library_lines)
            << describe(c.args, r);
        if (!c.warns && !c.library_lines) {
            EXPECT_EQ(r.err, "");
        }
    }
    // Refused as a usage error although the table could be read; neither flag wins by coming last.
    const Result both = hgwlan({"devices", "-q", "-v"});
    EXPECT_EQ(both.code, 2);
    EXPECT_EQ(both.out, "");
    EXPECT_EQ(both.err, "hgwlan: --quiet and --verbose exclude each other\n");
}

// ------------------------------------------------------------ filters

struct FilterCase {
    const char *name;
    std::vector<std::string> args;
    int code;
    // In the order of the table. Empty with code 0 means that the filter let nothing through,
    // which is no failure for devices.
    std::vector<std::string> macs;   // the devices shown, for 0
    const char *err;                 // on standard error otherwise, or when none is shown
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << c.name;
}

class CliFilters : public Cli, public testing::WithParamInterface<FilterCase> {};

TEST_P(CliFilters, ShowOnlyTheDevicesAsked)
{
    const FilterCase &c = GetParam();
    start_router();
    // --json goes in front here, and the case's own arguments are kept unchanged for the table run
    // further down.
    std::vector<std::string> args = {"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = hgwlan(args);
    EXPECT_EQ(r.code, c.code) << describe(args, r);
    if (c.code != 0) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << describe(args, r);
        // Even with --json a usage error prints no document; only exit 3 does, with its error code
        // in it.
        if (c.code == 2) {
            EXPECT_EQ(r.out, "");
        } else {
            expect_failure_out(args, r, "no_such_device");
        }
        return;
    }
    Json doc = one_document(r.out);
    std::vector<std::string> macs;
    const cJSON *list = array_of(doc.get(), "devices");
    for (const cJSON *d = list->child; d != nullptr; d = d->next)
        macs.push_back(text_of(d, "mac"));
    EXPECT_EQ(macs, c.macs);
    // The table shows the same rows.
    const Result table = hgwlan(c.args);
    EXPECT_EQ(table.code, 0);
    for (const std::string &mac : c.macs)
        EXPECT_NE(table.out.find(mac), std::string::npos) << table.out;
    // None: nothing for a script on standard output, the reason beside it.
    if (c.macs.empty()) {
        EXPECT_EQ(table.out, "");
        EXPECT_EQ(table.err, c.err);
    }
}

// An interface with no host at all gets its own message; "no devices match" means that it has
// hosts, but another filter left them out, as --wireless does on eth0. Names are compared whole,
// so eth does not match eth0. --iface and --ifname are one option, and its error speaks of
// --ifname. "02:00:00" is too short for a MAC and is looked up as a name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFilters,
    testing::Values(
        FilterCase{"Wired", {"devices", "--wired"}, 0, {"02:00:00:00:00:01", "02:00:00:00:00:02"}, ""},
        FilterCase{"Wireless", {"devices", "--wireless"}, 0, {"02:00:00:00:00:03", "0a:1b:2c:3d:4e:5f"}, ""},
        FilterCase{"Iface", {"devices", "--iface", "wl1"}, 0, {"0a:1b:2c:3d:4e:5f"}, ""},
        FilterCase{"IfaceAndWired", {"devices", "--iface=eth1", "--wired"}, 0, {"02:00:00:00:00:02"}, ""},
        FilterCase{"IfaceIsWholeName", {"devices", "--iface", "eth"}, 0, {},
                   "hgwlan: no host on interface eth\n"},
        FilterCase{"IfaceNoHostIsOn", {"devices", "--wired", "--iface", "eth9"}, 0, {},
                   "hgwlan: no host on interface eth9\n"},
        FilterCase{"IfaceAndWirelessNone", {"devices", "--wireless", "--iface", "eth0"}, 0, {},
                   "hgwlan: no devices match\n"},
        FilterCase{"DeviceByMac", {"device", "0A-1B-2C-3D-4E-5F"}, 0, {"0a:1b:2c:3d:4e:5f"}, ""},
        FilterCase{"DeviceBareMac", {"device", "020000000002"}, 0, {"02:00:00:00:00:02"}, ""},
        FilterCase{"DeviceAbsent", {"device", "02:00:00:00:00:09"}, 3, {},
                   "hgwlan: no device 02:00:00:00:00:09 in the LAN host table\n"},
        FilterCase{"DeviceByName", {"device", "PHONE"}, 0, {"02:00:00:00:00:03"}, ""},
        FilterCase{"DeviceByAddress", {"device", "192.168.1.11"}, 0, {"02:00:00:00:00:02"}, ""},
        FilterCase{"DeviceNoName", {"device", "02:00:00"}, 3, {}, "no device 02:00:00"},
        FilterCase{"DeviceWithoutMac", {"device"}, 2, {}, "device needs a MAC, an address or a name"},
        FilterCase{"WiredAndWireless", {"devices", "--wired", "--wireless"}, 2, {},
                   "--wired and --wireless exclude each other"},
        FilterCase{"Ifname", {"devices", "--ifname", "wl1"}, 0, {"0a:1b:2c:3d:4e:5f"}, ""},
        FilterCase{"IfaceWithoutName", {"devices", "--iface"}, 2, {}, "--ifname needs a value"}),
    [](const testing::TestParamInfo<FilterCase> &info) { return std::string(info.param.name); });

} // namespace
