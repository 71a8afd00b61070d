// SPDX-License-Identifier: MIT
// The publisher's pieces without a broker: its options, the router id, the
// topics, Home Assistant's discovery config, the host records, the bounded
// queue, the retained set and the back-off. Runs under the emulator too.
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "discovery.h"
#include "host_records.h"
#include "lan_hosts.h"
#include "identity.h"
#include "options.h"
#include "queue.h"
#include "session.h"
#include "support/cli_run.h"
#include "support/fixtures.h"
#include "topics.h"

using hgw::test::cli::Json;
using hgw::test::cli::keys_of;
using hgw::test::cli::text_of;
using hgwmqtt::Options;
using hgwmqtt::Parsed;

namespace {

// A variable that is set but empty counts as not set.
bool under_emulator()
{
    const char *e = getenv("HGWLAN_EMULATOR");
    return e != nullptr && e[0] != '\0';
}

// Builds the argv that main would get: the program name first, then the arguments, then a null
// that argc doesn't count, so an empty list gives argc 1. args is taken by value because argv
// points into its strings, which must stay put and writable during the call. The environment
// password is passed as a parameter, so tests needn't touch the real environment. error is filled
// on success too.
Parsed parse(std::vector<std::string> args, Options &o, std::string &error,
             const char *env_password = nullptr)
{
    args.insert(args.begin(), "hgwlan-mqtt");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    hgwcli::Text text;
    const Parsed p = hgwmqtt::parse_options(static_cast<int>(args.size()), argv.data(), env_password, o, text);
    error = text.c_str();
    return p;
}

// Whether topic is head, 12 lower-case hex digits, tail.
bool hex_mac_between(const std::string &topic, const std::string &head, const std::string &tail)
{
    // The length is checked first so that the subtraction for the tail can't wrap below zero and
    // exactly 12 characters are left between head and tail. With the 16-character head
    // "hgwlan/r1/hosts/" and no tail, only a 28-character topic gets to the digit check.
    if (topic.size() != head.size() + 12 + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    // Upper-case digits are refused as well: the same MAC in two spellings would make two topics.
    for (size_t i = head.size(); i < head.size() + 12; i++)
        if (!((topic[i] >= '0' && topic[i] <= '9') || (topic[i] >= 'a' && topic[i] <= 'f')))
            return false;
    return true;
}

// ---- options

TEST(MqttOptions, DefaultsAreThoseDocumented)
{
    Options o;
    std::string error;
    ASSERT_EQ(parse({}, o, error), Parsed::kRun) << error;
    EXPECT_STREQ(o.host.c_str(), "localhost");
    EXPECT_EQ(o.effective_port(), 1883u);
    EXPECT_EQ(o.keepalive, 60u);
    EXPECT_STREQ(o.discovery_prefix.c_str(), "homeassistant");
    EXPECT_TRUE(o.discovery);
    EXPECT_EQ(o.forget_after, 0u);
    EXPECT_EQ(o.away_after, 180u);
    EXPECT_EQ(o.stale_after, 180u);
    EXPECT_FALSE(o.leases);
    EXPECT_FALSE(o.mesh);
    EXPECT_FALSE(o.have_password);
    // These three stay empty after parsing, which lets later code tell "not given" from a value.
    // The identity and topic tests below cover what an empty router id or prefix turns into.
    EXPECT_TRUE(o.router_id.empty() && o.client_id.empty() && o.prefix.empty());
}

TEST(MqttOptions, EachValueLandsInItsField)
{
    Options o;
    std::string error;
    // The numbers differ from the defaults checked above, so an option that was parsed but not
    // stored would show up. The password "secret" comes in as the environment's and is accepted
    // because --username is there.
    ASSERT_EQ(parse({"--host", "broker.lan", "--port", "1884", "--username", "router", "--client-id",
                     "c-1", "--router-id", "home_1", "--prefix", "site/a", "--keepalive", "30",
                     "--discovery-prefix", "ha", "--no-discovery", "--forget-after", "86400", "--mesh",
                     "--away-after", "300", "--lan", "br-lan", "--lan", "br-guest", "--leases",
                     "--stale-after", "0", "-q"},
                    o, error, "secret"),
              Parsed::kRun)
        << error;
    EXPECT_STREQ(o.host.c_str(), "broker.lan");
    EXPECT_EQ(o.effective_port(), 1884u);
    EXPECT_STREQ(o.username.c_str(), "router");
    EXPECT_TRUE(o.have_password);
    EXPECT_STREQ(o.password.c_str(), "secret");
    EXPECT_STREQ(o.client_id.c_str(), "c-1");
    EXPECT_STREQ(o.router_id.c_str(), "home_1");
    EXPECT_STREQ(o.prefix.c_str(), "site/a");
    EXPECT_EQ(o.keepalive, 30u);
    EXPECT_STREQ(o.discovery_prefix.c_str(), "ha");
    EXPECT_FALSE(o.discovery);
    EXPECT_EQ(o.forget_after, 86400u);
    EXPECT_TRUE(o.mesh && o.leases && o.quiet);
    EXPECT_EQ(o.away_after, 300u);
    // Zero is a legal value here, unlike for --forget-after, where a row of the bad options
    // refuses it.
    EXPECT_EQ(o.stale_after, 0u);
    // --lan may be repeated; each use adds a name, and the order of the command line is kept.
    ASSERT_EQ(o.lan.size(), 2u);
    EXPECT_STREQ(o.lan[0].name, "br-lan");
    EXPECT_STREQ(o.lan[1].name, "br-guest");
}

// One refused command line, given without the program name. says is matched as a substring, so the
// rest of the wording may change without breaking the row.
struct BadOptions {
    std::vector<std::string> args;
    const char *says;   // a piece of the one line
};

class MqttBadOptions : public ::testing::TestWithParam<BadOptions> {};

TEST_P(MqttBadOptions, AreUsageErrorsThatSayWhy)
{
    Options o;
    std::string error;
    // Every row gets an environment password and none names a user, so each would fail for that
    // reason alone. Rows with a bad argument must still report that argument: the complaint about
    // the missing --username comes last, and only the row without arguments sees it.
    EXPECT_EQ(parse(GetParam().args, o, error, "pw"), Parsed::kUsage);
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// Number rows sit at the edges: port 0 and 65536 lie just outside the 16-bit range of usable
// ports. The --lan name of 16 characters is one too long, as Linux interface names hold at most 15
// plus the terminator.
INSTANTIATE_TEST_SUITE_P(
    Rows, MqttBadOptions,
    ::testing::Values(
        // A password is never an argument, in any spelling.
        BadOptions{{"--password", "x"}, "never taken from the command line"},
        BadOptions{{"--password=x"}, "never taken from the command line"},
        BadOptions{{"--port", "0"}, "--port"}, BadOptions{{"--port", "65536"}, "--port"},
        BadOptions{{"--port", "12a"}, "--port"}, BadOptions{{"--keepalive", "4"}, "--keepalive"},
        BadOptions{{"--keepalive", "65536"}, "--keepalive"},
        BadOptions{{"--router-id", "Home"}, "--router-id"},
        BadOptions{{"--router-id", "a/b"}, "--router-id"},
        BadOptions{{"--router-id", "a+"}, "--router-id"}, BadOptions{{"--router-id", ""}, "--router-id"},
        BadOptions{{"--prefix", "a/+/b"}, "--prefix"}, BadOptions{{"--prefix", "a/#"}, "--prefix"},
        BadOptions{{"--prefix", "/a"}, "--prefix"}, BadOptions{{"--prefix", "a//b"}, "--prefix"},
        BadOptions{{"--prefix", "a b"}, "--prefix"}, BadOptions{{"--prefix", "a\x1b[31m"}, "--prefix"},
        BadOptions{{"--discovery-prefix", "ha/"}, "--discovery-prefix"},
        BadOptions{{"--prefix", "$SYS/hgwlan"}, "--prefix"},
        BadOptions{{"--forget-after", "0"}, "--forget-after"},
        BadOptions{{"--away-after", "-1"}, "--away-after"},
        BadOptions{{"--stale-after", "x"}, "--stale-after"},
        BadOptions{{"--lan", "0123456789abcdef"}, "--lan"}, BadOptions{{"--lan", "a/b"}, "--lan"},
        BadOptions{{"--client-id", "a b"}, "--client-id"}, BadOptions{{"--host", ""}, "--host"},
        BadOptions{{"--port"}, "wants a value"}, BadOptions{{"--bogus"}, "unknown option"},
        BadOptions{{"operand"}, "no operands"},
        // An environment password needs a user to go with it.
        BadOptions{{}, "a password needs --username"}));

// Works in both kinds of build, so the table has to hold for each. With TLS a row either runs or
// names its own mistake. Without it every row must get the "has no TLS" message, even those whose
// options are also incomplete.
TEST(MqttOptions, TlsOptionsFitTheBuild)
{
    struct Row {
        std::vector<std::string> args;
        const char *says;   // with TLS; without it, every row says there is none
    };
    const Row rows[] = {
        {{"--tls-ca", "/etc/ca.crt"}, nullptr},
        {{"--tls-ca", "/etc/ca.crt", "--tls-cert", "c.crt", "--tls-key", "c.key"}, nullptr},
        {{"--tls-cert", "c.crt", "--tls-key", "c.key"}, "need --tls-ca"},
        {{"--tls-ca", "ca.crt", "--tls-cert", "c.crt"}, "go together"},
        {{"--tls-key", "c.key"}, "need --tls-ca"},
    };
    for (const Row &row : rows) {
        Options o;
        std::string error;
        const Parsed p = parse(row.args, o, error);
        if (!hgwmqtt::kHaveTls) {
            EXPECT_EQ(p, Parsed::kUsage) << row.args[0];
            EXPECT_NE(error.find("has no TLS"), std::string::npos) << error;
        } else if (row.says == nullptr) {
            EXPECT_EQ(p, Parsed::kRun) << error;
            // No --port is given, so the CA file alone moves the default port from 1883 to 8883.
            EXPECT_EQ(o.effective_port(), 8883u);
        } else {
            EXPECT_EQ(p, Parsed::kUsage);
            EXPECT_NE(error.find(row.says), std::string::npos) << error;
        }
    }
}

TEST(MqttOptions, ThePasswordComesFromItsFileBeforeTheEnvironment)
{
    const std::string file = "/var/tmp/mqtt-password";
    // A row with a null password is the one that must fail. The table fixes three rules: only the
    // first line counts, its line ending is dropped whether LF or CRLF, and an empty file is an
    // empty password that still counts as given.
    struct Row {
        const char *content;   // null: no such file
        const char *env;
        Parsed parsed;
        const char *password;
    };
    const Row rows[] = {
        {"from-file\n", "from-env", Parsed::kRun, "from-file"},
        {"crlf\r\nsecond line\n", nullptr, Parsed::kRun, "crlf"},
        {"no-newline", nullptr, Parsed::kRun, "no-newline"},
        {"", nullptr, Parsed::kRun, ""},
        {nullptr, "from-env", Parsed::kFailed, nullptr},
    };
    for (const Row &row : rows) {
        // Removed for each row, or the last one, which wants no file, would read what the row
        // before it wrote. That row also has an environment password and must fail all the same:
        // an unreadable file never falls back to the environment.
        hgw::test::remove_file(file);
        if (row.content != nullptr)
            hgw::test::write_file(file, row.content);
        Options o;
        std::string error;
        EXPECT_EQ(parse({"--username", "u", "--password-file", file}, o, error, row.env), row.parsed) << error;
        if (row.password != nullptr) {
            EXPECT_TRUE(o.have_password);
            EXPECT_STREQ(o.password.c_str(), row.password);
        } else {
            EXPECT_NE(error.find("cannot read the password file"), std::string::npos) << error;
        }
    }
    hgw::test::remove_file(file);
}

// ---- identity

TEST(MqttIdentity, TheHostNameIsReducedToTopicSafeCharacters)
{
    // Letters are lowered, and characters outside a-z, 0-9, '_' and '-' are dropped rather than
    // replaced, so "router.lan" becomes "routerlan". The last row has 65 usable characters and
    // loses its final x, which sets the limit at 64. Names with nothing usable give an empty id.
    const struct {
        const char *host_name;
        const char *id;
    } rows[] = {
        {"Home-Router", "home-router"}, {"router.lan", "routerlan"}, {"my_router 2", "my_router2"},
        {"a/b+c#d", "abcd"}, {"\xe2\x80\xae" "evil", "evil"}, {"...", ""}, {"", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-x",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz0123456789_-"},
    };
    for (const auto &row : rows) {
        hgwcli::Text id;
        hgwmqtt::reduce_host_name(row.host_name, id);
        EXPECT_STREQ(id.c_str(), row.id) << row.host_name;
        // An empty result is no valid id; it is the sign for default_router_id to look elsewhere,
        // as the next test shows.
        if (!id.empty()) {
            EXPECT_TRUE(hgwmqtt::valid_router_id(id.c_str())) << id.c_str();
        }
    }
    hgwcli::Text id, why, client;
    ASSERT_TRUE(hgwmqtt::default_router_id("Gateway", id, why));
    EXPECT_STREQ(id.c_str(), "gateway");
    hgwmqtt::default_client_id(id.c_str(), client);
    EXPECT_STREQ(client.c_str(), "hgwlan-gateway");
}

// The fallback reads br-lan's MAC over netlink, in the sandbox's own network
// namespace, where the test makes the bridge.
TEST(MqttIdentity, WithoutAHostNameTheRouterIsNamedByBrLansMac)
{
    if (under_emulator())
        GTEST_SKIP() << "the bridge is made with the host's ip; the emulator translates link dumps "
                        "but the netlink tests cover that";
    // The shell returns the status of its last command, so only setting the address decides the
    // assertion. A failing add is silenced and tolerated, as when the bridge is already there.
    ASSERT_EQ(system("ip link add br-lan type bridge 2>/dev/null; "
                     "ip link set br-lan address 02:5a:00:0b:cd:ef"), 0);
    hgwcli::Text id, why;
    // "..." has no usable character and reduces to nothing, so the id comes from the bridge:
    // 02:5a:00:0b:cd:ef without its colons.
    EXPECT_TRUE(hgwmqtt::default_router_id("...", id, why)) << why.c_str();
    EXPECT_STREQ(id.c_str(), "025a000bcdef");
    ASSERT_EQ(system("ip link del br-lan"), 0);
    id.clear();
    // With neither a usable name nor the bridge there is nothing left to build an id from. The
    // call must fail, and its message must point to the option that settles it.
    EXPECT_FALSE(hgwmqtt::default_router_id("", id, why));
    EXPECT_NE(std::string(why.c_str()).find("--router-id"), std::string::npos);
}

// ---- topics and discovery

const unsigned char kMac[6] = {0x02, 0xAB, 0x00, 0x0c, 0xde, 0xF1};

TEST(MqttTopics, AreMadeOfThePrefixTheRouterIdAndHexMacs)
{
    // An empty prefix becomes "hgwlan/" and the router id, while a given prefix replaces both
    // parts. The object id keeps "hgwlan_r1_" in either case, so the tracker's identity doesn't
    // depend on the prefix.
    const hgwmqtt::Topics dflt("", "homeassistant", "r1");
    const hgwmqtt::Topics own("site/b", "ha", "r1");
    hgwcli::Text t;
    const struct {
        const hgwmqtt::Topics &topics;
        // A pointer to member lets one loop run all the makers that take a MAC. status and events
        // take none and are called after it.
        void (hgwmqtt::Topics::*make)(const uint8_t *, hgwcli::Text &) const;
        const char *want;
    } rows[] = {
        {dflt, &hgwmqtt::Topics::host, "hgwlan/r1/hosts/02ab000cdef1"},
        {dflt, &hgwmqtt::Topics::presence, "hgwlan/r1/hosts/02ab000cdef1/presence"},
        {dflt, &hgwmqtt::Topics::object_id, "hgwlan_r1_02ab000cdef1"},
        {dflt, &hgwmqtt::Topics::discovery, "homeassistant/device_tracker/hgwlan_r1_02ab000cdef1/config"},
        {own, &hgwmqtt::Topics::host, "site/b/hosts/02ab000cdef1"},
        {own, &hgwmqtt::Topics::discovery, "ha/device_tracker/hgwlan_r1_02ab000cdef1/config"},
    };
    // The same Text serves every row, so each maker must replace the old content and not append to
    // it. In the MAC, the bytes 0x00 and 0x0c check that leading zeros are kept.
    for (const auto &row : rows) {
        (row.topics.*row.make)(kMac, t);
        EXPECT_STREQ(t.c_str(), row.want);
    }
    dflt.status(t);
    EXPECT_STREQ(t.c_str(), "hgwlan/r1/status");
    own.events(t);
    EXPECT_STREQ(t.c_str(), "site/b/events");
}

TEST(MqttDiscovery, TheConfigNamesTheTrackerAndPointsAtItsTopics)
{
    const hgwmqtt::Topics topics("", "homeassistant", "r1");
    // The 10 is the length of "anna-phone", passed along with the name. The Json wrapper owns the
    // tree, and the pointers looked up in it below are valid only while config lives.
    hgwcli::Json config(hgwmqtt::discovery_config(topics, kMac, "anna-phone", 10));
    const std::vector<std::string> want = {"name", "unique_id", "object_id", "state_topic",
                                           "payload_home", "payload_not_home", "source_type",
                                           "json_attributes_topic", "availability_topic",
                                           "payload_available", "payload_not_available", "device"};
    // Compares the whole key list in order, so an added, missing or moved key fails here before
    // any value is looked at.
    EXPECT_EQ(keys_of(config.get()), want);
    // The three topics must match what Topics builds elsewhere: the state is read from the
    // presence topic, the attributes from the host's own record and the availability from the
    // router's status. If one drifted, the tracker would listen where nothing is published.
    const struct {
        const char *key, *value;
    } values[] = {
        {"name", "anna-phone"},
        {"unique_id", "hgwlan_r1_02ab000cdef1"},
        {"object_id", "hgwlan_r1_02ab000cdef1"},
        {"state_topic", "hgwlan/r1/hosts/02ab000cdef1/presence"},
        {"payload_home", "home"},
        {"payload_not_home", "not_home"},
        {"source_type", "router"},
        {"json_attributes_topic", "hgwlan/r1/hosts/02ab000cdef1"},
        {"availability_topic", "hgwlan/r1/status"},
        {"payload_available", "online"},
        {"payload_not_available", "offline"},
    };
    for (const auto &v : values)
        EXPECT_EQ(text_of(config.get(), v.key), v.value) << v.key;
    const cJSON *device = cJSON_GetObjectItemCaseSensitive(config.get(), "device");
    EXPECT_EQ(text_of(device, "name"), "anna-phone");
    // The connection has the MAC with colons, unlike the topics and ids, which use bare hex
    // digits.
    EXPECT_EQ(hgw::test::cli::printed(cJSON_GetObjectItemCaseSensitive(device, "connections")),
              R"([["mac","02:ab:00:0c:de:f1"]])");
}

// ---- host records

LanDevInfo device(const char *mac, const char *name, bool wired, const char *ifname)
{
    // Zeroing the struct first and copying at most one byte less than each array keeps both
    // strings terminated, even when a name is too long.
    LanDevInfo d = {};
    EXPECT_TRUE(hgw::parse_mac(mac, d.mac)) << mac;
    strncpy(d.dev_name, name, sizeof d.dev_name - 1);
    strncpy(d.conn_ifname, ifname, sizeof d.conn_ifname - 1);
    d.conn_type = wired ? 1 : 0;
    // Every device made here has this same address, so tests with several hosts rely on the merge
    // telling them apart by MAC.
    d.ip_addr = inet_addr("192.168.1.30");
    return d;
}

// Names as a LAN may send them: each would break a topic or a payload if it
// reached either raw.
const char *const kHostileNames[] = {
    "quote\"d 'name'", "plus+hash#", "slash/and/more", "wild/+/#", "tab\tnew\nline\r",
    "esc\x1b[31mred", "bidi\xe2\x80\xae" "txt.exe", "del\x7f" "c1\xc2\x85", "bad\xff\xfe utf8",
    "$SYS/broker", "",
};

// The view of a table alone, as the publisher merges it when the kernel
// cannot be read.
struct TableView {
    hgwcli::Array<LanDevInfo> devices;
    hgwcli::Array<DhcpClientEntry> leases;
    hgwcli::LanView view;

    // Merges the two arrays into view and returns a context that points into this object, so the
    // TableView must outlive it. Devices pushed afterwards are missing from view until the next
    // call. Both null arguments stand for the absent kernel data. The clock values agree with the
    // "at" used below: 1800000000 s is 2027-01-15T08:00:00Z, and the last one, in milliseconds,
    // adds .123.
    hgwcli::HostContext context()
    {
        hgwcli::merge_hosts(devices, leases, nullptr, hgwcli::HostsOptions{}, view);
        return hgwcli::HostContext{&view, &devices, &leases, nullptr,
                                   hgwcli::LeaseClock{1800000000, 1800000000}, 1800000000123};
    }
};

std::string compact(const cJSON *item)
{
    hgwcli::Text text;
    EXPECT_TRUE(hgwcli::json_text(item, false, text));
    return text.c_str();
}

TEST(MqttHostRecords, HostileNamesNeverReachATopicAndPayloadsStayValidJson)
{
    TableView t;
    char mac[18];
    unsigned i = 0;
    for (const char *name : kHostileNames) {
        // i is raised here and read again in the next statement, so the first device gets MAC
        // ...:01 and is not wired, the second gets ...:02 and is wired.
        snprintf(mac, sizeof mac, "02:00:00:00:01:%02x", ++i);
        t.devices.push(device(mac, name, i % 2 == 0, "eth0"));
    }
    // One record per MAC, the first; none for the zero MAC.
    t.devices.push(device("02:00:00:00:01:01", "a repeat of the first MAC", true, "eth1"));
    t.devices.push(device("00:00:00:00:00:00", "no MAC", true, "eth1"));
    const hgwcli::HostContext c = t.context();
    // The eleven names give eleven hosts out of thirteen devices. Stopping here on a mismatch also
    // protects the later use of hosts[0].
    ASSERT_EQ(t.view.hosts.size(), std::size(kHostileNames));
    const hgwmqtt::Topics topics("", "homeassistant", "r1");
    hgwcli::Text topic;
    for (const hgwcli::LanHost &h : t.view.hosts) {
        Json record(hgwmqtt::host_record(c, h, nullptr, "2027-01-15T08:00:00.123Z"));
        ASSERT_NE(record, nullptr);
        // The config gets the MAC and the finished record, so any name in it has to come from the
        // record. The topics are made from the MAC alone, which is why no name can change their
        // shape.
        Json config(hgwmqtt::record_config(topics, h.mac, record.get()));
        topics.host(h.mac, topic);
        EXPECT_TRUE(hex_mac_between(topic.c_str(), "hgwlan/r1/hosts/", "")) << topic.c_str();
        topics.discovery(h.mac, topic);
        EXPECT_TRUE(hex_mac_between(topic.c_str(), "homeassistant/device_tracker/hgwlan_r1_", "/config"))
            << topic.c_str();
        for (const cJSON *message : {record.get(), config.get()}) {
            const std::string payload = compact(message);
            // Parsing the printed text again proves that quotes, backslashes and broken UTF-8 in a
            // name didn't spoil the payload.
            Json doc(cJSON_Parse(payload.c_str()));
            ASSERT_TRUE(doc != nullptr && cJSON_IsObject(doc.get())) << payload;
            // No control or bidi character raw: each is an escape in the text.
            for (unsigned char ch : payload)
                EXPECT_GE(ch, 0x20) << payload;
            // The check for bytes under 0x20 can't catch these: DEL is 0x7f, and the other two are
            // UTF-8 sequences made of high bytes. They are searched for as whole sequences, since
            // single high bytes may belong to ordinary letters.
            for (const char *raw : {"\xe2\x80\xae", "\xc2\x85", "\x7f"})
                EXPECT_EQ(payload.find(raw), std::string::npos) << payload;
        }
    }
    // The record: the one of `hosts --json`, with schema and at first.
    Json record(hgwmqtt::host_record(c, t.view.hosts[0], nullptr, "2027-01-15T08:00:00.123Z"));
    Json hosts_record(hgwcli::host_json(c, t.view.hosts[0]));
    const std::vector<std::string> keys = keys_of(record.get());
    ASSERT_EQ(keys.size(), keys_of(hosts_record.get()).size() + 2);
    EXPECT_EQ(keys[0], "schema");
    EXPECT_EQ(keys[1], "at");
    EXPECT_EQ(text_of(record.get(), "at"), "2027-01-15T08:00:00.123Z");
    // Once the two extra keys are gone, the record must equal the one of the command line, so a
    // field added to one but not the other fails here.
    for (const char *key : {"schema", "at"})
        cJSON_DeleteItemFromObjectCaseSensitive(record.get(), key);
    EXPECT_TRUE(cJSON_Compare(record.get(), hosts_record.get(), true)) << compact(record.get());
    // The escapes exist only in the printed text: the tree still holds the name as the device gave
    // it, with its quotes.
    EXPECT_EQ(text_of(hosts_record.get(), "name"), kHostileNames[0]);
}

// The live view knows what a one-shot merge cannot (the bridge deleted the
// host's entry): the record then says what the presence topic says.
TEST(MqttHostRecords, TheLiveViewsPresenceIsTheRecordsActive)
{
    using hgwcli::Active;
    using hgwcli::ActiveReason;
    // Where live is false, no presence is passed and the record keeps the merge's answer. In the
    // other rows the presence given must win, even over a merge that says yes. The JSON has three
    // states: true, false and null for unknown.
    const struct {
        const char *name;
        bool live;
        hgwcli::Presence presence;
        const char *active;
        const char *reason;
    } rows[] = {
        {"the merge's own", false, {}, "true", "neigh_reachable"},
        {"the same", true, {Active::kYes, ActiveReason::kNeighReachable}, "true", "neigh_reachable"},
        {"the bridge deleted it", true, {Active::kNo, ActiveReason::kFdbRemoved}, "false", "fdb_removed"},
        {"unknown", true, {Active::kUnknown, ActiveReason::kNoKernelData}, "null", "no_kernel_data"},
    };
    for (const auto &row : rows) {
        TableView t;
        t.devices.push(device("02:00:00:00:02:01", "nas", true, "eth0"));
        const hgwcli::HostContext c = t.context();
        ASSERT_EQ(t.view.hosts.size(), 1u);
        // Set by hand, because a merge without kernel data has no neighbour state to find. This is
        // what the live presence has to override.
        t.view.hosts[0].active = Active::kYes;
        t.view.hosts[0].reason = ActiveReason::kNeighReachable;
        Json record(hgwmqtt::host_record(c, t.view.hosts[0], row.live ? &row.presence : nullptr, "at"));
        ASSERT_NE(record, nullptr) << row.name;
        EXPECT_EQ(hgw::test::cli::printed(cJSON_GetObjectItemCaseSensitive(record.get(), "active")),
                  row.active)
            << row.name;
        EXPECT_EQ(text_of(record.get(), "active_reason"), row.reason) << row.name;
    }
}

// A record goes out again when what it says changes, not for its ages.
TEST(MqttHostRecords, TheSteadyTextLeavesOutOnlyTheTimeAndTheAges)
{
    TableView t;
    t.devices.push(device("02:00:00:00:02:01", "nas", true, "eth0"));
    const hgwcli::HostContext c = t.context();
    // A copy, so the changes below leave the merged view alone.
    hgwcli::LanHost h = t.view.hosts[0];
    // Builds a full record for the host and reduces it to its steady text, so two calls differ
    // only by the host's state and the time passed in.
    const auto steady = [&](const hgwcli::LanHost &host, const char *at) {
        Json record(hgwmqtt::host_record(c, host, nullptr, at));
        hgwcli::Text text;
        EXPECT_TRUE(hgwmqtt::steady_text(record.get(), text));
        return std::string(text.c_str());
    };
    const std::string first = steady(h, "2027-01-15T08:00:00.000Z");
    EXPECT_EQ(first.find("\"at\""), std::string::npos) << first;
    EXPECT_EQ(first.find("last_seen"), std::string::npos) << first;
    // Both the time and the age move by the same 42 seconds (4200 hundredths), as they would for a
    // host that has merely been quiet. If the text changed here, unchanged hosts would look
    // changed at every pass.
    h.has_last_seen = true;
    h.last_seen_cs = 4200;
    EXPECT_EQ(steady(h, "2027-01-15T08:00:42.000Z"), first);
    // The counterpart: a real change of state must alter the text, or it would be taken for no
    // news.
    h.active = hgwcli::Active::kNo;
    h.reason = hgwcli::ActiveReason::kNotSeen;
    EXPECT_NE(steady(h, "2027-01-15T08:00:42.000Z"), first);
}

// ---- the queue, the retained set, the back-off

TEST(MqttQueue, HoldsItsBoundDropsTheOldestAndCountsTheDrops)
{
    // The rows lie just below, at and just above the bound, then well past it. With bound 1000 and
    // 2500 pushed, 1500 are dropped and the first message left is number 1500.
    const struct {
        size_t bound, pushed;
    } rows[] = {{1000, 999}, {1000, 1000}, {1000, 1001}, {1000, 2500}, {3, 10}, {1, 2}};
    for (const auto &row : rows) {
        hgwmqtt::OutQueue queue(row.bound);
        for (size_t i = 0; i < row.pushed; i++) {
            const std::string payload = "{\"n\":" + std::to_string(i) + "}";
            queue.push("hgwlan/r1/events", payload.data(), payload.size());
        }
        const size_t kept = row.pushed < row.bound ? row.pushed : row.bound;
        const size_t dropped = row.pushed - kept;
        EXPECT_EQ(queue.size(), kept);
        EXPECT_EQ(queue.dropped_total(), dropped);
        // Taking the count also resets it, so the second call gives 0 and the same drops aren't
        // reported twice.
        EXPECT_EQ(queue.take_dropped(), dropped);
        EXPECT_EQ(queue.take_dropped(), 0u);
        // The newest stay, oldest first.
        for (size_t i = dropped; i < row.pushed; i++) {
            // Stops the test before front() is called on an empty queue.
            ASSERT_GT(queue.size(), 0u);
            // The payload is read by its length, so the test doesn't rely on a terminator after
            // it.
            EXPECT_EQ(std::string(queue.front().payload, queue.front().payload_len),
                      "{\"n\":" + std::to_string(i) + "}");
            EXPECT_STREQ(queue.front().topic, "hgwlan/r1/events");
            queue.pop();
        }
        EXPECT_EQ(queue.size(), 0u);
    }
    EXPECT_EQ(hgwmqtt::kQueueBound, 1000u);
}

TEST(MqttRetained, KeepsOnePayloadPerTopicInTheOrderTopicsCame)
{
    hgwmqtt::RetainedSet set;
    // set returns true when the topic is new or its payload differs, and false when nothing
    // changed. An empty payload still makes an entry; only remove takes one out.
    EXPECT_TRUE(set.set("a", "1", 1));
    EXPECT_TRUE(set.set("b", "2", 1));
    EXPECT_TRUE(set.set("c", "", 0));
    EXPECT_FALSE(set.set("a", "1", 1));
    // A new payload replaces the old one in place: "a" is still first below, though it was updated
    // after "c" came.
    EXPECT_TRUE(set.set("a", "11", 2));
    EXPECT_TRUE(set.remove("b"));
    EXPECT_FALSE(set.remove("b"));
    ASSERT_EQ(set.size(), 2u);
    EXPECT_STREQ(set[0].topic, "a");
    EXPECT_EQ(std::string(set[0].payload, set[0].payload_len), "11");
    EXPECT_STREQ(set[1].topic, "c");
    EXPECT_EQ(set[1].payload_len, 0u);
    EXPECT_EQ(set.find("b"), nullptr);
}

TEST(MqttRetained, FindsEveryTopicOfAThousandsHostsBeforeAndAfterRemovals)
{
    hgwmqtt::RetainedSet set;
    // Adding 10000 keeps the number at five digits up to 14999, so every topic has the same length
    // and a 12-digit ending. Neighbouring topics differ only in their last characters, which makes
    // a lookup that compares too little fail.
    auto topic = [](unsigned i) { return "hgwlan/r1/hosts/0200000" + std::to_string(10000 + i); };
    for (unsigned i = 0; i < 5000; i++) {
        const std::string t = topic(i), p = std::to_string(i);
        EXPECT_TRUE(set.set(t.c_str(), p.data(), p.size()));
    }
    // Removes 1667 entries spread over the whole set, so the places of nearly all that remain
    // shift. Lookups afterwards must still lead to the right entry.
    for (unsigned i = 0; i < 5000; i += 3)
        EXPECT_TRUE(set.remove(topic(i).c_str()));
    // Counts the survivors and is also the index each should now have: topic 1 is at 0, topic 2 at
    // 1, topic 4 at 2. A removal that filled the gap with the last entry would break this order.
    size_t kept = 0;
    for (unsigned i = 0; i < 5000; i++) {
        const hgwmqtt::Message *m = set.find(topic(i).c_str());
        if (i % 3 == 0) {
            EXPECT_EQ(m, nullptr) << i;
            continue;
        }
        ASSERT_NE(m, nullptr) << i;
        EXPECT_EQ(std::string(m->payload, m->payload_len), std::to_string(i));
        // In the order the topics came.
        EXPECT_STREQ(set[kept++].topic, topic(i).c_str());
    }
    EXPECT_EQ(set.size(), kept);
}

TEST(MqttBackoff, DoublesFromOneSecondToSixtyAndStartsOverAfterAConnection)
{
    hgwmqtt::Backoff backoff;
    std::vector<unsigned> waits;
    // Nine steps reach the cap and stay there: after 32 the next doubling would be 64, which is
    // held at 60.
    for (int i = 0; i < 9; i++)
        waits.push_back(backoff.next_s());
    EXPECT_EQ(waits, (std::vector<unsigned>{1, 2, 4, 8, 16, 32, 60, 60, 60}));
    backoff.reset();
    EXPECT_EQ(backoff.next_s(), 1u);
}

} // namespace
