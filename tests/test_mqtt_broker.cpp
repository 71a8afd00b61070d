// SPDX-License-Identifier: MIT
// hgwlan-mqtt against a real broker (Debian's mosquitto in the sandbox's
// network namespace) and a real subscriber (python3-paho-mqtt) that connects
// after the fact, so that what is retained is what is checked: the status
// and the host records with their discovery configs, a broker that goes and
// comes back, the ways the publisher ends, logins and TLS, hostile names.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/mqtt_broker.h"
#include "support/sim_lan_net.h"
#include "vendor_payload.h"

using hgw::test::make_host;
using hgw::test::cli::Json;
using hgw::test::cli::keys_of;
using hgw::test::cli::text_of;
using hgw::test::mqtt::Broker;
using hgw::test::mqtt::BrokerConfig;
using hgw::test::mqtt::Publisher;
using hgw::test::mqtt::Received;
using hgw::test::mqtt::retained_payload;
using hgw::test::mqtt::subscribe_after;
using hgw::test::mqtt::wait_retained;

namespace {

constexpr char kStatus[] = "hgwlan/r1/status";
constexpr int kConnectMs = 5000;

// Three hosts, one of them with a name a LAN could send to break a topic.
void write_lan()
{
    hgw::test::write_host_table({
        make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
        make_host("02:00:00:00:00:02", "192.168.1.21", "phone", false, 0, "wl0"),
        make_host("02:00:00:00:00:03", "192.168.1.22", "x/+/#\"\x1b\xe2\x80\xae", false, 0, "wl1"),
    });
}
const char *const kMacs[] = {"020000000001", "020000000002", "020000000003"};

std::vector<std::string> args_for(const Broker &broker, std::vector<std::string> more = {})
{
    std::vector<std::string> args = {"--host", "127.0.0.1", "--port", std::to_string(broker.port()),
                                     "--router-id", "r1", "--keepalive", "5"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class MqttBroker : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = hgw::test::mqtt::broker_unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        write_lan();
    }
};

// Whether topic is head, 12 lower-case hex digits, tail.
bool hex_mac_between(const std::string &topic, const std::string &head, const std::string &tail)
{
    if (topic.size() != head.size() + 12 + tail.size() || topic.compare(0, head.size(), head) != 0 ||
        topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    for (size_t i = head.size(); i < head.size() + 12; i++)
        if (!((topic[i] >= '0' && topic[i] <= '9') || (topic[i] >= 'a' && topic[i] <= 'f')))
            return false;
    return true;
}

// Every retained message of the three hosts, and nothing outside its topics.
void expect_every_retained(const std::vector<Received> &seen)
{
    std::set<std::string> topics;
    for (const Received &r : seen) {
        EXPECT_TRUE(r.retained) << r.topic;
        EXPECT_TRUE(r.topic == kStatus || hex_mac_between(r.topic, "hgwlan/r1/hosts/", "") ||
                    hex_mac_between(r.topic, "homeassistant/device_tracker/hgwlan_r1_", "/config"))
            << r.topic;
        topics.insert(r.topic);
    }
    EXPECT_EQ(retained_payload(seen, kStatus), "online");
    for (const char *mac : kMacs) {
        const std::string record_topic = std::string("hgwlan/r1/hosts/") + mac;
        Json record(cJSON_Parse(retained_payload(seen, record_topic).c_str()));
        ASSERT_TRUE(record != nullptr) << record_topic;
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(record.get(), "schema")->valuedouble, 1);
        EXPECT_TRUE(hgw::test::cli::is_time(text_of(record.get(), "at")));
        std::string colon_mac;
        for (int i = 0; i < 12; i += 2)
            colon_mac += (i > 0 ? ":" : "") + std::string(mac + i, 2);
        EXPECT_EQ(text_of(record.get(), "mac"), colon_mac);

        const std::string id = std::string("hgwlan_r1_") + mac;
        const std::string config_topic = "homeassistant/device_tracker/" + id + "/config";
        Json config(cJSON_Parse(retained_payload(seen, config_topic).c_str()));
        ASSERT_TRUE(config != nullptr) << config_topic;
        EXPECT_EQ(keys_of(config.get()),
                  (std::vector<std::string>{"name", "unique_id", "object_id", "state_topic", "payload_home",
                                            "payload_not_home", "source_type", "json_attributes_topic",
                                            "availability_topic", "payload_available",
                                            "payload_not_available", "device"}));
        EXPECT_EQ(text_of(config.get(), "unique_id"), id);
        EXPECT_EQ(text_of(config.get(), "name"), text_of(record.get(), "name"));
        EXPECT_EQ(text_of(config.get(), "state_topic"), record_topic + "/presence");
        // The topics it points at that are published today exist.
        for (const char *key : {"json_attributes_topic", "availability_topic"})
            EXPECT_TRUE(topics.count(text_of(config.get(), key)) == 1) << key;
    }
}

TEST_F(MqttBroker, AfterStartTheStatusHostRecordsAndDiscoveryConfigsAreRetained)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    const std::vector<Received> seen = subscribe_after(broker.port());
    expect_every_retained(seen);
    EXPECT_EQ(seen.size(), 1u + 2 * std::size(kMacs));
    // The hostile name is in the record and the config, as JSON text.
    Json record(cJSON_Parse(retained_payload(seen, "hgwlan/r1/hosts/020000000003").c_str()));
    EXPECT_EQ(text_of(record.get(), "name"), "x/+/#\"\x1b\xe2\x80\xae");
    EXPECT_EQ(publisher.err(), "");
}

TEST_F(MqttBroker, WithoutDiscoveryOnlyTheStatusAndTheRecordsAreRetained)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--no-discovery", "--prefix", "site/one"}));
    ASSERT_TRUE(wait_retained(broker.port(), "site/one/status", "online", kConnectMs)) << publisher.err();
    std::set<std::string> topics;
    for (const Received &r : subscribe_after(broker.port()))
        topics.insert(r.topic);
    EXPECT_EQ(topics, (std::set<std::string>{"site/one/status", "site/one/hosts/020000000001",
                                             "site/one/hosts/020000000002", "site/one/hosts/020000000003"}));
}

// A broker without persistence loses every retained message when it stops:
// the publisher reconnects within its back-off and publishes them all again.
TEST_F(MqttBroker, ABrokerThatComesBackGetsEveryRetainedMessageAgain)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    for (int round = 0; round < 2; round++) {
        broker.stop();
        ASSERT_TRUE(broker.start()) << broker.log();
        // Back-off: the first retries come after 1 and 2 s.
        ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", 8000)) << publisher.err();
        expect_every_retained(subscribe_after(broker.port()));
    }
    EXPECT_NE(publisher.err().find("trying again in 1 s"), std::string::npos) << publisher.err();
    EXPECT_NE(publisher.err().find("connected to the broker at 127.0.0.1:"), std::string::npos);
    EXPECT_EQ(publisher.wait(0), -1) << "it kept running";
}

TEST_F(MqttBroker, ABrokerDownAtTheStartIsWaitedFor)
{
    Broker broker;
    Publisher publisher(args_for(broker));
    usleep(1500 * 1000);
    ASSERT_TRUE(broker.start()) << broker.log();
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", 8000)) << publisher.err();
    expect_every_retained(subscribe_after(broker.port()));
    EXPECT_NE(publisher.err().find("cannot be reached"), std::string::npos) << publisher.err();
}

struct Ending {
    int signal;
    int code;   // the publisher's exit
    int within_ms;
};

class MqttEnding : public MqttBroker, public ::testing::WithParamInterface<Ending> {};

// SIGTERM and SIGINT: offline, retained, and exit 0 within a second; SIGKILL
// leaves the broker to publish the will, the same offline.
TEST_P(MqttEnding, LeavesOfflineRetained)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    publisher.signal(GetParam().signal);
    EXPECT_EQ(publisher.wait(GetParam().within_ms), GetParam().code) << publisher.err();
    EXPECT_TRUE(wait_retained(broker.port(), kStatus, "offline", 3000));
    EXPECT_EQ(publisher.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, MqttEnding,
                         ::testing::Values(Ending{SIGTERM, 0, 1000}, Ending{SIGINT, 0, 1000},
                                           Ending{SIGKILL, 128 + SIGKILL, 1000}));

struct Login {
    const char *how;       // "env" or "file"
    const char *password;
    bool accepted;
};

// Named for the test's name, not printed as bytes (padding included).
void PrintTo(const Login &login, std::ostream *os)
{
    *os << login.how << (login.accepted ? " right" : " wrong");
}

class MqttLogin : public MqttBroker, public ::testing::WithParamInterface<Login> {};

// A refused login at the first connection is one line and exit 1.
TEST_P(MqttLogin, IsTakenOrEndsWithOneLine)
{
    Broker broker(BrokerConfig{"router", "right-password", "", "", ""});
    ASSERT_TRUE(broker.start()) << broker.log();
    std::vector<std::string> more = {"--username", "router"};
    std::vector<std::string> env;
    if (std::string(GetParam().how) == "file") {
        hgw::test::write_file("/var/tmp/mqtt-password", std::string(GetParam().password) + "\n");
        more.push_back("--password-file");
        more.push_back("/var/tmp/mqtt-password");
    } else {
        env.push_back(std::string("HGWLAN_MQTT_PASSWORD=") + GetParam().password);
    }
    Publisher publisher(args_for(broker, more), env);
    if (GetParam().accepted) {
        EXPECT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
        return;
    }
    EXPECT_EQ(publisher.wait(kConnectMs), 1);
    const std::string err = publisher.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("refused the connection"), std::string::npos) << err;
    EXPECT_EQ(err.find(GetParam().password), std::string::npos) << "the password is never shown";
}

INSTANTIATE_TEST_SUITE_P(Rows, MqttLogin,
                         ::testing::Values(Login{"env", "right-password", true},
                                           Login{"file", "right-password", true},
                                           Login{"env", "wrong-password", false},
                                           Login{"file", "wrong-password", false}));

// Once connected, a refusal is the broker's passing state (a restart with a
// new configuration): a warning, and the back-off goes on.
TEST_F(MqttBroker, ARefusalAfterTheFirstConnectionIsAWarningAndTheBackoffGoesOn)
{
    Broker open_broker;
    ASSERT_TRUE(open_broker.start()) << open_broker.log();
    Publisher publisher(args_for(open_broker));
    ASSERT_TRUE(wait_retained(open_broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    open_broker.stop();
    BrokerConfig closed{"router", "right-password", "", "", ""};
    closed.anonymous = false;
    closed.port = open_broker.port();
    Broker closed_broker(closed);
    ASSERT_TRUE(closed_broker.start()) << closed_broker.log();
    // The attempts 1 and 3 s after the loss: the later one at least meets
    // the new broker.
    usleep(5000 * 1000);
    EXPECT_EQ(publisher.wait(0), -1) << publisher.err();
    const std::string err = publisher.err();
    EXPECT_NE(err.find("refused the connection: Connection Refused: not authorised.; trying again in "),
              std::string::npos)
        << err;
}

TEST_F(MqttBroker, TlsWithTheBrokersCaConnectsAndWithAnotherEndsWithOneLine)
{
    if (!hgw::test::file_exists("/usr/bin/openssl"))
        GTEST_SKIP() << "no /usr/bin/openssl (scripts/setup installs it)";
    const std::string dir = "/var/tmp/mqtt-tls", other = "/var/tmp/mqtt-tls-other";
    mkdir(dir.c_str(), 0700);
    mkdir(other.c_str(), 0700);
    ASSERT_TRUE(hgw::test::mqtt::make_ca_and_server_cert(dir, "hgwlan test CA"));
    ASSERT_TRUE(hgw::test::mqtt::make_ca(other, "another CA"));
    Broker broker(BrokerConfig{"", "", dir + "/server.crt", dir + "/server.key", dir + "/ca.crt"});
    ASSERT_TRUE(broker.start()) << broker.log();
    {
        Publisher publisher(args_for(broker, {"--tls-ca", dir + "/ca.crt"}));
        EXPECT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs, dir + "/ca.crt"))
            << publisher.err();
    }
    Publisher publisher(args_for(broker, {"--tls-ca", other + "/ca.crt"}));
    EXPECT_EQ(publisher.wait(kConnectMs), 1);
    const std::string err = publisher.err();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("TLS with the broker at 127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("certificate verify failed"), std::string::npos) << err;
}

} // namespace

// ------------------------------------------------------------ the live LAN

using hgw::test::mqtt::Listener;

constexpr char kEvents[] = "hgwlan/r1/events";

// The 12 hex digits of a colon MAC.
std::string hex_of(const std::string &colon_mac)
{
    std::string hex;
    for (char c : colon_mac)
        if (c != ':')
            hex += c;
    return hex;
}

// Whether payload is the JSON event `event` of mac.
bool is_event(const std::string &payload, const char *event, const char *mac)
{
    Json e(cJSON_Parse(payload.c_str()));
    return e != nullptr && text_of(e.get(), "event") == event && text_of(e.get(), "mac") == mac;
}

// Two clients the table knows (one wired, one wireless) and one only the
// kernel sees, behind eth0 and eth1 of the simulated LAN.
const char kLiveLan[] = R"(
client mac=02:00:00:00:00:41 ip=192.168.1.41 ifname=eth0
client mac=02:00:00:00:00:42 ip=192.168.1.42 ifname=eth0
client mac=02:00:00:00:00:43 ip=192.168.1.43 ifname=eth1
)";
const char kLiveA[] = "02:00:00:00:00:41", kLiveC[] = "02:00:00:00:00:43";

class MqttLan : public hgw::test::SimLanTest {
protected:
    void SetUp() override
    {
        SimLanTest::SetUp();
        if (IsSkipped())
            return;
        const std::string why = hgw::test::mqtt::broker_unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        hgw::test::write_host_table({
            make_host(kLiveA, "192.168.1.41", "laptop", true, 1, "eth0"),
            make_host("02:00:00:00:00:42", "192.168.1.42", "phone", false, 0, "wl0"),
        });
        up(kLiveLan);
    }
};

// "" when every host of `hosts --json` has its record retained, equal but
// for the envelope's members and the ages (which grow between two looks),
// and its presence retained from active (none while it is null), and no
// other record is; else what differs.
std::string records_against_hosts(int port)
{
    const std::vector<Received> seen = subscribe_after(port);
    const hgw::test::cli::Result r = hgw::test::cli::hgwlan({"hosts", "--json"});
    Json doc(cJSON_Parse(r.out.c_str()));
    if (doc == nullptr)
        return "hosts --json: " + r.out + r.err;
    const cJSON *hosts = cJSON_GetObjectItemCaseSensitive(doc.get(), "hosts");
    size_t records = 0;
    for (const Received &m : seen)
        if (hex_mac_between(m.topic, "hgwlan/r1/hosts/", ""))
            records++;
    if (records != static_cast<size_t>(cJSON_GetArraySize(hosts)))
        return std::to_string(records) + " records for " + std::to_string(cJSON_GetArraySize(hosts)) +
               " hosts";
    const cJSON *host = nullptr;
    cJSON_ArrayForEach(host, hosts)
    {
        const std::string topic = "hgwlan/r1/hosts/" + hex_of(text_of(host, "mac"));
        Json record(cJSON_Parse(retained_payload(seen, topic).c_str()));
        if (record == nullptr)
            return "no record at " + topic;
        Json want(cJSON_Duplicate(host, true));
        for (cJSON *r : {record.get(), want.get()}) {
            for (const char *key : {"schema", "at", "last_seen", "last_seen_at"})
                cJSON_DeleteItemFromObjectCaseSensitive(r, key);
        }
        if (!cJSON_Compare(record.get(), want.get(), true))
            return topic + ": " + hgw::test::cli::printed(record.get()) + " against " +
                   hgw::test::cli::printed(want.get());
        const cJSON *active = cJSON_GetObjectItemCaseSensitive(host, "active");
        const std::string presence = cJSON_IsNull(active) ? "\x01" : cJSON_IsTrue(active) ? "home" : "not_home";
        if (retained_payload(seen, topic + "/presence") != presence)
            return topic + "/presence: " + retained_payload(seen, topic + "/presence");
    }
    return "";
}

TEST_F(MqttLan, EveryRetainedRecordIsTheHostsJsonRecordAndPresenceIsItsActive)
{
    send(kLiveA);
    send(kLiveC);
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--away-after", "60"}));
    for (const char *mac : {kLiveA, kLiveC})
        ASSERT_TRUE(wait_retained(broker.port(), "hgwlan/r1/hosts/" + hex_of(mac) + "/presence", "home",
                                  10000))
            << mac << publisher.err();
    // The kernel's entries go on changing (a neighbour turns stale): each
    // change goes out, so the two agree once a look falls between changes.
    std::string differs = "not looked at";
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         !differs.empty() && std::chrono::steady_clock::now() < until;)
        differs = records_against_hosts(broker.port());
    EXPECT_EQ(differs, "");
    EXPECT_EQ(publisher.err(), "");
}

// A client's link goes down: the bridge drops its entry, the event comes on
// <prefix>/events and its presence is not_home.
TEST_F(MqttLan, ALinkTakenDownGivesTheInactiveEventAndNotHome)
{
    send(kLiveC);
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--away-after", "60"}));
    const std::string presence = "hgwlan/r1/hosts/" + hex_of(kLiveC) + "/presence";
    ASSERT_TRUE(wait_retained(broker.port(), presence, "home", 10000)) << publisher.err();
    Listener events(broker.port(), kEvents);
    ASSERT_TRUE(events.subscribed());
    leave(kLiveC);
    EXPECT_TRUE(events.wait_for([](const std::string &p) { return is_event(p, "inactive", kLiveC); }, 5000))
        << testing::PrintToString(events.payloads()) << publisher.err();
    EXPECT_TRUE(wait_retained(broker.port(), presence, "not_home", 5000)) << publisher.err();
    // The record follows (it is published on its own, and a slow run may
    // see the presence first).
    std::string last;
    EXPECT_TRUE(hgw::test::SimLanTest::wait_until(
        [&] {
            last = retained_payload(subscribe_after(broker.port()), "hgwlan/r1/hosts/" + hex_of(kLiveC));
            Json record(cJSON_Parse(last.c_str()));
            return cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(record.get(), "active"));
        },
        10000))
        << last;
}

// Events made while the broker is away wait in the queue and come when it
// is back: the newest 1,000 of them, the older ones dropped with a warning.
TEST_F(MqttBroker, EventsWhileTheBrokerIsAwayComeWhenItIsBackUpToTheQueuesBound)
{
    constexpr int kJoining = 1100, kBound = 1000;
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    broker.stop();
    std::vector<LanNetInfoEntry> hosts = {
        make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
        make_host("02:00:00:00:00:02", "192.168.1.21", "phone", false, 0, "wl0"),
        make_host("02:00:00:00:00:03", "192.168.1.22", "x/+/#\"\x1b\xe2\x80\xae", false, 0, "wl1"),
    };
    std::vector<std::string> macs;
    for (int i = 0; i < kJoining; i++) {
        char mac[18], ip[16];
        snprintf(mac, sizeof mac, "02:00:00:01:%02x:%02x", i >> 8, i & 0xff);
        snprintf(ip, sizeof ip, "10.0.%d.%d", i >> 8, i & 0xff);
        macs.push_back(mac);
        hosts.push_back(make_host(mac, ip, "", false, 0, "wl0"));
    }
    hgw::test::write_host_table(hosts);
    // Queued (it says so once); held still while the broker comes back and
    // the listener subscribes, so that none of them comes before it.
    ASSERT_TRUE(hgw::test::SimLanTest::wait_until(
        [&] { return publisher.err().find("events wait in the queue") != std::string::npos; }, 5000))
        << publisher.err();
    publisher.signal(SIGSTOP);
    ASSERT_TRUE(broker.start()) << broker.log();
    Listener events(broker.port(), kEvents);
    const bool subscribed = events.subscribed();
    publisher.signal(SIGCONT);
    ASSERT_TRUE(subscribed);
    ASSERT_TRUE(events.wait_count(kBound, 20000)) << events.payloads().size() << publisher.err();
    const std::vector<std::string> got = events.payloads();
    EXPECT_TRUE(is_event(got.front(), "joined", macs[kJoining - kBound].c_str())) << got.front();
    EXPECT_TRUE(is_event(got[kBound - 1], "joined", macs.back().c_str())) << got[kBound - 1];
    EXPECT_NE(publisher.err().find("100 events dropped while the broker was away"), std::string::npos)
        << publisher.err();
}

// An agent's station info document, as a controller stores it.
const char kAgentDocument[] =
    R"({"DeviceName":"office-ap","IpAddr":"192.168.1.2","Devices":[)"
    R"({"DevName":"desk","IPAddress":"192.168.1.51","MacAddress":"02:00:00:00:00:51",)"
    R"("ConnType":1,"ConnIfname":"eth0","ConnTime":60,"CurRxRate":100,)"
    R"("CurTxRate":1000,"IsBackhaulBSS":0}]})"
    "\n";

// Whether payload is the agent event `event` of agent (with state, when
// one is named).
bool is_agent_event(const std::string &payload, const char *event, const char *agent,
                    const char *state = nullptr)
{
    Json e(cJSON_Parse(payload.c_str()));
    return e != nullptr && text_of(e.get(), "event") == event && text_of(e.get(), "agent") == agent &&
           (state == nullptr || text_of(e.get(), "state") == state);
}

// The agents' files change (without --mesh too): each change is the event
// `watch --json` prints for it, an agent gone quiet included.
TEST_F(MqttBroker, TheAgentsChangesAreTheEventsWatchPrints)
{
    mkdir(std::string(hgw::sim::kStaInfoDir).c_str(), 0755);
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--stale-after", "60"}));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    Listener events(broker.port(), kEvents);
    ASSERT_TRUE(events.subscribed());
    const auto seen = [&](const char *event, const char *agent, const char *state = nullptr) {
        return events.wait_for(
            [&](const std::string &p) { return is_agent_event(p, event, agent, state); }, 5000);
    };
    hgw::test::write_file(hgw::sim::sta_info_path("office-ap"), kAgentDocument);
    EXPECT_TRUE(seen("agent_added", "office-ap")) << testing::PrintToString(events.payloads());
    // Moved in with a time ten minutes back: added, then stale at once.
    const std::string quiet = std::string(hgw::sim::kStaInfoDir) + "/../garage-ap.tmp";
    hgw::test::write_file(quiet, kAgentDocument);
    const timespec then = {time(nullptr) - 600, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, quiet.c_str(), times, 0), 0);
    ASSERT_EQ(rename(quiet.c_str(), hgw::sim::sta_info_path("garage-ap").c_str()), 0);
    EXPECT_TRUE(seen("agent_added", "garage-ap")) << testing::PrintToString(events.payloads());
    EXPECT_TRUE(seen("agent_updated", "garage-ap", "stale")) << testing::PrintToString(events.payloads());
    ASSERT_EQ(unlink(hgw::sim::sta_info_path("office-ap").c_str()), 0);
    EXPECT_TRUE(seen("agent_removed", "office-ap")) << testing::PrintToString(events.payloads());
    unlink(hgw::sim::sta_info_path("garage-ap").c_str());
}

// A host gone from the LAN for --forget-after: its record, presence and
// discovery config are cleared; the others stay.
TEST_F(MqttBroker, AHostGoneForTheForgetTimeIsClearedWithItsConfig)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--forget-after", "1"}));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    hgw::test::write_host_table({
        make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
        make_host("02:00:00:00:00:02", "192.168.1.21", "phone", false, 0, "wl0"),
    });
    const std::string gone = std::string("hgwlan/r1/hosts/") + kMacs[2];
    const std::string config = std::string("homeassistant/device_tracker/hgwlan_r1_") + kMacs[2] + "/config";
    std::vector<Received> seen;
    bool cleared = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
         !cleared && std::chrono::steady_clock::now() < until;) {
        seen = subscribe_after(broker.port());
        cleared = retained_payload(seen, gone) == "\x01" && retained_payload(seen, config) == "\x01";
    }
    EXPECT_TRUE(cleared) << publisher.err();
    EXPECT_EQ(retained_payload(seen, gone + "/presence"), "\x01");
    for (const char *mac : {kMacs[0], kMacs[1]})
        EXPECT_NE(retained_payload(seen, std::string("hgwlan/r1/hosts/") + mac), "\x01") << mac;
}

// A host forgotten while the broker cannot be reached (here: stopped, so
// it keeps its retained messages): the clears are sent once it answers
// again, or the broker would hold the old record for good.
TEST_F(MqttBroker, AHostForgottenWhileTheBrokerIsAwayIsClearedOnReconnect)
{
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--forget-after", "1"}));
    const std::string gone = std::string("hgwlan/r1/hosts/") + kMacs[2];
    ASSERT_TRUE(hgw::test::SimLanTest::wait_until(
        [&] {
            const std::string record = retained_payload(subscribe_after(broker.port()), gone);
            return !record.empty() && record != "\x01";
        },
        kConnectMs))
        << publisher.err();
    broker.signal(SIGSTOP);
    // Past the keepalive (5 s here) the publisher takes the broker for gone.
    const bool lost = hgw::test::SimLanTest::wait_until(
        [&] { return publisher.err().find("trying again in") != std::string::npos; }, 20000);
    if (lost) {
        hgw::test::write_host_table({
            make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
            make_host("02:00:00:00:00:02", "192.168.1.21", "phone", false, 0, "wl0"),
        });
        // The settle and --forget-after pass while it is still away.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    }
    broker.signal(SIGCONT);
    ASSERT_TRUE(lost) << publisher.err();
    ASSERT_TRUE(hgw::test::SimLanTest::wait_until(
        [&] { return publisher.err().find("connected to the broker at") != std::string::npos; }, 20000))
        << publisher.err();
    EXPECT_TRUE(hgw::test::SimLanTest::wait_until(
        [&] { return retained_payload(subscribe_after(broker.port()), gone) == "\x01"; }, 8000))
        << publisher.err();
}

struct MeshCase {
    const char *name;
    int age_s;              // of the agent's file
    const char *presence;
};

void PrintTo(const MeshCase &c, std::ostream *os)
{
    *os << c.name;
}

class MqttMesh : public MqttBroker, public ::testing::WithParamInterface<MeshCase> {};

// --mesh: a wired client behind an agent is a host of its own, home while
// its agent is not stale, with the agent in its record.
TEST_P(MqttMesh, AnAgentsWiredClientIsHomeWhileTheAgentIsNotStale)
{
    const std::string file = hgw::sim::sta_info_path("office-ap");
    mkdir(std::string(hgw::sim::kStaInfoDir).c_str(), 0755);
    hgw::test::write_file(file, kAgentDocument);
    const timespec then = {time(nullptr) - GetParam().age_s, 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    Publisher publisher(args_for(broker, {"--mesh", "--stale-after", "60"}));
    const std::string topic = "hgwlan/r1/hosts/020000000051";
    ASSERT_TRUE(wait_retained(broker.port(), topic + "/presence", GetParam().presence, kConnectMs))
        << publisher.err();
    Json record(cJSON_Parse(retained_payload(subscribe_after(broker.port()), topic).c_str()));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(text_of(record.get(), "agent"), "office-ap");
    EXPECT_EQ(text_of(record.get(), "mac"), "02:00:00:00:00:51");
}

INSTANTIATE_TEST_SUITE_P(Rows, MqttMesh,
                         ::testing::Values(MeshCase{"fresh", 0, "home"}, MeshCase{"stale", 600, "not_home"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct LeaseCase {
    const char *name;
    bool leases;
};

void PrintTo(const LeaseCase &c, std::ostream *os)
{
    *os << c.name;
}

class MqttLeases : public MqttBroker, public ::testing::WithParamInterface<LeaseCase> {};

// Each lease read signals the DHCP server: only with --leases, at the start
// and at each change of the table; without it, never.
TEST_P(MqttLeases, SignalTheDhcpServerOnlyWhenAskedFor)
{
    auto server = hgw::test::serve_leases({});
    Broker broker;
    ASSERT_TRUE(broker.start()) << broker.log();
    std::vector<std::string> more;
    if (GetParam().leases)
        more.push_back("--leases");
    Publisher publisher(args_for(broker, more));
    ASSERT_TRUE(wait_retained(broker.port(), kStatus, "online", kConnectMs)) << publisher.err();
    hgw::test::write_host_table({
        make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1, "eth0"),
        make_host("02:00:00:00:00:04", "192.168.1.30", "tv", true, 2, "eth1"),
    });
    bool seen = false;
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         !seen && std::chrono::steady_clock::now() < until;)
        seen = retained_payload(subscribe_after(broker.port()), "hgwlan/r1/hosts/020000000004") != "\x01";
    ASSERT_TRUE(seen) << publisher.err();
    std::ifstream counter("/var/run/udhcpd.signals");
    long signals = 0;
    counter >> signals;
    if (GetParam().leases)
        EXPECT_GE(signals, 2) << "the start and the change";
    else
        EXPECT_EQ(signals, 0);
    hgw::test::stop_dhcp_server(server);
}

INSTANTIATE_TEST_SUITE_P(Rows, MqttLeases,
                         ::testing::Values(LeaseCase{"without", false}, LeaseCase{"with", true}),
                         [](const auto &info) { return std::string(info.param.name); });
