// SPDX-License-Identifier: MIT
// The simulated router's LAN, read back with iproute2 as an independent
// reader: after its traffic each client of the demo's LAN is learned by the
// bridge on the port of its interface name and confirmed in the neighbour
// table with every address; the gateway is a neighbour on wan0 alone; a
// client leaving, coming back or moving shows as on a real LAN; the clients'
// traffic is bounded; and all of it lives in namespaces the sandbox made.
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "lan_config.h"
#include "lan_net.h"
#include "lan_traffic.h"
#include "sandbox_check.h"
#include "support/netns.h"
#include "support/sim_lan_net.h"

namespace {

using hgw::sim::LanClient;
using hgw::test::has_word;

struct JsonDelete {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDelete>;

Json iproute2(const std::string &command)
{
    int status = 0;
    const std::string out = hgw::test::SimLanTest::run(command, &status);
    Json json(status == 0 ? cJSON_Parse(out.c_str()) : nullptr);
    EXPECT_TRUE(cJSON_IsArray(json.get())) << command << ": " << out;
    return json;
}

// A member's text; "" when it is absent, as iproute2 leaves out what is unset.
std::string text_of(const cJSON *o, const char *key)
{
    const cJSON *v = cJSON_GetObjectItemCaseSensitive(o, key);
    return cJSON_IsString(v) ? v->valuestring : "";
}

// The learned (not permanent) bridge entry of a MAC on br-lan: its port, or "".
std::string fdb_port(const std::string &mac)
{
    Json fdb = iproute2("bridge -j fdb show br br-lan");
    const cJSON *o;
    cJSON_ArrayForEach(o, fdb.get())
    {
        if (text_of(o, "mac") == mac && text_of(o, "state") != "permanent")
            return text_of(o, "ifname");
    }
    return "";
}

// The neighbour entry of an address: "DEV MAC STATE", or "".
std::string neighbour(const std::string &address)
{
    Json neigh = iproute2("ip -j neigh show");
    const cJSON *o;
    cJSON_ArrayForEach(o, neigh.get())
    {
        if (text_of(o, "dst") != address)
            continue;
        const cJSON *states = cJSON_GetObjectItemCaseSensitive(o, "state");
        const cJSON *first = cJSON_GetArrayItem(states, 0);
        return text_of(o, "dev") + " " + text_of(o, "lladdr") + " " +
               (cJSON_IsString(first) ? first->valuestring : "");
    }
    return "";
}

std::string operstate(const std::string &link)
{
    Json links = iproute2("ip -j link show dev " + link);
    return text_of(cJSON_GetArrayItem(links.get(), 0), "operstate");
}

// What a client of the config should be, worked out here from the config
// alone: the link-local address as the kernel derives it from the MAC
// (EUI-64), the unique local one from the IPv4 address's last number.
struct Expected {
    std::string mac, port, ipv4, ula, link_local;
};

std::vector<Expected> expected_clients(const hgw::sim::LanConfig &config)
{
    std::vector<Expected> out;
    std::vector<LanNetInfoEntry> present = config.hosts;
    present.insert(present.end(), config.clients.begin(), config.clients.end());
    for (const LanNetInfoEntry &h : present) {
        Expected e;
        char t[INET6_ADDRSTRLEN];
        snprintf(t, sizeof t, "%02x:%02x:%02x:%02x:%02x:%02x", h.mac[0], h.mac[1], h.mac[2],
                 h.mac[3], h.mac[4], h.mac[5]);
        e.mac = t;
        e.port = h.ifname;
        inet_ntop(AF_INET, &h.ip_addr, t, sizeof t);
        e.ipv4 = t;
        e.ula = "fd00:1::" + std::to_string(reinterpret_cast<const uint8_t *>(&h.ip_addr)[3]);
        uint8_t ll[16] = {0xfe, 0x80};
        ll[8] = h.mac[0] ^ 0x02;
        ll[9] = h.mac[1];
        ll[10] = h.mac[2];
        ll[11] = 0xff;
        ll[12] = 0xfe;
        ll[13] = h.mac[3];
        ll[14] = h.mac[4];
        ll[15] = h.mac[5];
        inet_ntop(AF_INET6, ll, t, sizeof t);
        e.link_local = t;
        out.push_back(e);
    }
    return out;
}

hgw::sim::LanConfig home_lan(std::string &text)
{
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    hgw::sim::LanConfig config;
    std::string error;
    EXPECT_TRUE(source != nullptr &&
                hgw::sim::read_config_file((std::string(source) + "/sim/home-lan.conf").c_str(),
                                           text, error) &&
                hgw::sim::parse_lan_config(text, config, error))
        << error;
    return config;
}

bool process_alive(pid_t pid)
{
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

class SimLan : public hgw::test::SimLanTest {};

// Every client of the demo's LAN, shared segments and the client that only
// the kernel knows included, once it has sent a few datagrams.
TEST_F(SimLan, EveryClientIsLearnedOnItsPortAndConfirmed)
{
    std::string text;
    const hgw::sim::LanConfig config = home_lan(text);
    ASSERT_FALSE(config.clients.empty()) << "the demo's LAN has a client the table does not know";
    const std::vector<Expected> clients = expected_clients(config);
    ASSERT_NO_FATAL_FAILURE(up(text));
    for (const Expected &e : clients)
        send(e.mac);
    const auto confirmed = [&] {
        for (const Expected &e : clients) {
            for (const std::string &a : {e.ipv4, e.ula, e.link_local}) {
                if (neighbour(a) != "br-lan " + e.mac + " REACHABLE")
                    return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(wait_until(confirmed, 15000));
    for (const Expected &e : clients) {
        EXPECT_EQ(fdb_port(e.mac), e.port) << e.mac;
        for (const std::string &a : {e.ipv4, e.ula, e.link_local})
            EXPECT_EQ(neighbour(a), "br-lan " + e.mac + " REACHABLE") << e.mac << " " << a;
    }

    // Nothing else is learned or confirmed on the LAN: the segments' own
    // links send nothing, the spare port has nobody behind it.
    Json fdb = iproute2("bridge -j fdb show br br-lan");
    const cJSON *o;
    cJSON_ArrayForEach(o, fdb.get())
    {
        if (text_of(o, "state") == "permanent" || has_word(o, "flags", "self"))
            continue;
        bool client = false;
        for (const Expected &e : clients)
            client = client || e.mac == text_of(o, "mac");
        EXPECT_TRUE(client) << "a learned entry of no client: " << text_of(o, "mac") << " on "
                            << text_of(o, "ifname");
    }
    Json neigh = iproute2("ip -j neigh show dev br-lan");
    cJSON_ArrayForEach(o, neigh.get())
    {
        bool client = false;
        for (const Expected &e : clients)
            client = client || e.mac == text_of(o, "lladdr");
        EXPECT_TRUE(client) << "a neighbour of no client: " << text_of(o, "dst");
    }
    EXPECT_EQ(operstate("lan-spare"), "UP");
}

// The WAN's gateway is a neighbour on wan0, which is no port of br-lan.
TEST_F(SimLan, TheGatewayIsANeighbourOnTheWanOnly)
{
    ASSERT_NO_FATAL_FAILURE(up("host mac=02:00:00:00:01:01 ip=192.168.1.10 ifname=eth0\n"));
    EXPECT_TRUE(wait_until([] { return neighbour("203.0.113.254").rfind("wan0 ", 0) == 0; }, 5000))
        << neighbour("203.0.113.254");
    Json wan = iproute2("ip -j link show dev wan0");
    EXPECT_EQ(text_of(cJSON_GetArrayItem(wan.get(), 0), "master"), "");
    Json neigh = iproute2("ip -j neigh show");
    const cJSON *o;
    cJSON_ArrayForEach(o, neigh.get())
    {
        if (text_of(o, "dst").rfind("203.0.113.", 0) == 0) {
            EXPECT_EQ(text_of(o, "dev"), "wan0") << text_of(o, "dst");
        }
    }
}

// The client's side: its MAC and addresses on lan0, none tentative, and no
// route beyond the LAN's prefixes, so nothing it sends can leave.
TEST_F(SimLan, AClientHasItsAddressesAndNoWayOut)
{
    std::string text;
    const hgw::sim::LanConfig config = home_lan(text);
    ASSERT_NO_FATAL_FAILURE(up(text));
    for (const Expected &e : expected_clients(config)) {
        const std::string addr = exec(e.mac, "ip -j addr show dev lan0");
        Json json(cJSON_Parse(addr.c_str()));
        const cJSON *link = cJSON_GetArrayItem(json.get(), 0);
        ASSERT_NE(link, nullptr) << e.mac << ": " << addr;
        EXPECT_EQ(text_of(link, "address"), e.mac);
        std::vector<std::string> got;
        const cJSON *a;
        cJSON_ArrayForEach(a, cJSON_GetObjectItemCaseSensitive(link, "addr_info"))
        {
            const cJSON *prefix = cJSON_GetObjectItemCaseSensitive(a, "prefixlen");
            got.push_back(text_of(a, "local") + "/" +
                          std::to_string(cJSON_IsNumber(prefix) ? prefix->valueint : -1));
            EXPECT_FALSE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(a, "tentative")))
                << e.mac << " " << text_of(a, "local");
        }
        const std::vector<std::string> want = {e.ipv4 + "/24", e.ula + "/64", e.link_local + "/64"};
        EXPECT_EQ(got, want) << e.mac;
        int status = 0;
        exec(e.mac, "ip route get 198.51.100.1", &status);
        EXPECT_NE(status, 0) << e.mac << " has a route out of the LAN";
        exec(e.mac, "ip -6 route get 2001:db8::1", &status);
        EXPECT_NE(status, 0) << e.mac << " has an IPv6 route out of the LAN";
    }
}

// This test, the router, and each client run in namespaces of their own,
// none of them the one the sandbox was started from.
TEST_F(SimLan, RunsOnlyInNamespacesOfItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(up("host mac=02:00:00:00:01:01 ip=192.168.1.10 ifname=eth0\n"
                               "host mac=02:00:00:00:01:02 ip=192.168.1.11 ifname=eth0\n"
                               "client mac=02:00:00:00:01:03 ip=192.168.1.12 ifname=wl0\n"));
    const char *outer = getenv("HGWLAN_OUTER_NETNS");
    ASSERT_NE(outer, nullptr);
    const std::string router = run("readlink /proc/self/ns/net");
    EXPECT_NE(router, std::string(outer) + "\n");
    const std::string init = run("readlink /proc/1/ns/net 2>/dev/null || true");
    if (!init.empty()) {
        EXPECT_NE(router, init);
    }
    std::vector<std::string> seen = {router, std::string(outer) + "\n"};
    for (const char *mac : {"02:00:00:00:01:01", "02:00:00:00:01:02", "02:00:00:00:01:03"}) {
        const std::string ns = exec(mac, "readlink /proc/self/ns/net");
        EXPECT_EQ(ns.rfind("net:[", 0), 0u) << ns;
        for (const std::string &other : seen)
            EXPECT_NE(ns, other) << mac << " shares a namespace";
        seen.push_back(ns);
    }
}

// A link leaving, coming back and moving, as the router's bridge sees it.
struct LinkCase {
    const char *name;
    const char *client;
    const char *steps;    // leave, back, send, move:PORT, in order
    const char *fdb_port; // where the client's entry is then ("" gone)
    const char *port;     // a port of br-lan and its operstate then
    const char *operstate;
};

void PrintTo(const LinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class SimLanLinks : public hgw::test::SimLanTest, public testing::WithParamInterface<LinkCase> {};

constexpr char kLinksLan[] = "host mac=02:00:00:00:02:01 ip=192.168.1.10 ifname=eth0\n"
                             "host mac=02:00:00:00:02:02 ip=192.168.1.20 ifname=wl0\n"
                             "host mac=02:00:00:00:02:03 ip=192.168.1.21 ifname=wl0\n"
                             "client mac=02:00:00:00:02:04 ip=192.168.1.30 ifname=wl1\n";

TEST_P(SimLanLinks, ShowOnTheBridge)
{
    const LinkCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(up(kLinksLan));
    const std::string mac = client(c.client).mac;
    send(c.client, 20, 50);
    ASSERT_TRUE(wait_until([&] { return !fdb_port(mac).empty(); }, 5000));
    const std::string from = fdb_port(mac);

    // A move comes as one new entry with the new port, never a delete first.
    run("rm -f /var/tmp/fdb-monitor; (timeout 2 bridge monitor fdb >/var/tmp/fdb-monitor 2>&1 &)");
    std::string steps = c.steps, moved_to;
    for (size_t at = 0; at < steps.size();) {
        size_t end = steps.find(' ', at);
        if (end == std::string::npos)
            end = steps.size();
        const std::string step = steps.substr(at, end - at);
        if (step == "leave")
            leave(c.client);
        else if (step == "back")
            back(c.client);
        else if (step == "send")
            send(c.client, 20, 50);
        else if (step.rfind("move:", 0) == 0)
            move(c.client, moved_to = step.substr(5));
        else
            ADD_FAILURE() << "no step " << step;
        at = end + 1;
    }
    EXPECT_TRUE(wait_until([&] { return fdb_port(mac) == c.fdb_port; }, 5000))
        << mac << " is on '" << fdb_port(mac) << "'";
    EXPECT_TRUE(wait_until([&] { return operstate(c.port) == c.operstate; }, 5000))
        << c.port << " is " << operstate(c.port);
    EXPECT_EQ(operstate("lan-spare"), "UP");
    if (!moved_to.empty()) {
        EXPECT_EQ(client(c.client).port, moved_to);
        std::string monitor;
        ASSERT_TRUE(wait_until(
            [&] {
                monitor = run("cat /var/tmp/fdb-monitor");
                return monitor.find(mac + " dev " + moved_to) != std::string::npos;
            },
            5000))
            << monitor;
        EXPECT_EQ(monitor.find("Deleted " + mac), std::string::npos) << monitor;
        EXPECT_NE(from, moved_to);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SimLanLinks,
    testing::Values(
        // Alone behind its port: the port loses its carrier, the bridge
        // forgets what it learned there.
        LinkCase{"AloneOnItsPortLeaves", "02:00:00:00:02:01", "leave", "", "eth0", "DOWN"},
        // On a shared segment the port stays up and the entry stays, to age.
        LinkCase{"OnASharedSegmentLeaves", "02:00:00:00:02:02", "leave", "wl0", "wl0", "UP"},
        LinkCase{"ComesBack", "02:00:00:00:02:01", "leave back send", "eth0", "eth0", "UP"},
        LinkCase{"MovesToAnotherPort", "02:00:00:00:02:02", "move:wl1 send", "wl1", "wl0", "UP"},
        LinkCase{"MovesToANewPort", "02:00:00:00:02:04", "move:eth3 send", "eth3", "eth3", "UP"},
        LinkCase{"LastOnItsPortLeaves", "02:00:00:00:02:04", "leave", "", "wl1", "DOWN"}),
    [](const testing::TestParamInfo<LinkCase> &info) { return std::string(info.param.name); });

// The one client of the LAN leaves: its port goes down, but br-lan keeps its
// carrier through the spare port, so the kernel does not flush the router's
// neighbours, as it does when a bridge's last port goes down.
TEST_F(SimLan, TheSparePortKeepsTheNeighboursWhenTheLastClientLeaves)
{
    ASSERT_NO_FATAL_FAILURE(up("host mac=02:00:00:00:06:01 ip=192.168.1.10 ifname=eth0\n"));
    send("02:00:00:00:06:01", 20, 50);
    ASSERT_TRUE(wait_until(
        [] { return neighbour("192.168.1.10") == "br-lan 02:00:00:00:06:01 REACHABLE"; }, 5000));
    leave("02:00:00:00:06:01");
    EXPECT_TRUE(wait_until([] { return operstate("eth0") == "DOWN"; }, 5000));
    EXPECT_EQ(operstate("br-lan"), "UP");
    EXPECT_EQ(neighbour("192.168.1.10").rfind("br-lan 02:00:00:00:06:01 ", 0), 0u)
        << neighbour("192.168.1.10");
}

// A quiet client's entry ages while one that sends stays fresh (the quiet
// one's own stack may still probe the router's address once, within five
// seconds, as a real host does); its sender is gone at once, and a sender
// ends by itself at its count.
TEST_F(SimLan, TrafficIsBoundedAndStops)
{
    ASSERT_NO_FATAL_FAILURE(up("host mac=02:00:00:00:03:01 ip=192.168.1.10 ifname=wl0\n"
                               "host mac=02:00:00:00:03:02 ip=192.168.1.11 ifname=wl0\n"
                               "host mac=02:00:00:00:03:03 ip=192.168.1.12 ifname=wl1\n"));
    send("02:00:00:00:03:01", 100, 100);
    send("02:00:00:00:03:02", 100, 100);
    ASSERT_TRUE(wait_until([] { return !fdb_port("02:00:00:00:03:02").empty(); }, 5000));
    const pid_t sender = client("02:00:00:00:03:02").sender;
    ASSERT_TRUE(process_alive(sender));
    quiet("02:00:00:00:03:02");
    EXPECT_EQ(client("02:00:00:00:03:02").sender, 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(sender); }, 2000));
    const auto updated = [](const char *mac) {
        Json fdb = iproute2("bridge -j -s fdb show br br-lan");
        const cJSON *o;
        cJSON_ArrayForEach(o, fdb.get())
        {
            const cJSON *u = cJSON_GetObjectItemCaseSensitive(o, "updated");
            if (text_of(o, "mac") == mac && cJSON_IsNumber(u))
                return u->valueint;
        }
        return -1;
    };
    EXPECT_TRUE(wait_until(
        [&] { return updated("02:00:00:00:03:02") >= 2 && updated("02:00:00:00:03:01") == 0; },
        12000))
        << "quiet " << updated("02:00:00:00:03:02") << " s, sending "
        << updated("02:00:00:00:03:01") << " s";

    send("02:00:00:00:03:03", 3, 50);
    const pid_t brief = client("02:00:00:00:03:03").sender;
    EXPECT_GT(brief, 0);
    EXPECT_TRUE(wait_until([&] { return !process_alive(brief); }, 5000));
}

// A LAN whose owner ends (a test that crashed, a demo stopped with ^C)
// leaves no namespace behind: each keeper ends within a second or so.
TEST_F(SimLan, NamespacesEndWithTheirOwner)
{
    fflush(nullptr);
    const pid_t owner = fork();
    ASSERT_GE(owner, 0);
    if (owner == 0) {
        hgw::sim::LanConfig config;
        std::string error;
        const bool ok =
            hgw::sim::parse_lan_config("host mac=02:00:00:00:05:01 ip=192.168.1.10 ifname=eth0\n"
                                       "client mac=02:00:00:00:05:02 ip=192.168.1.11 ifname=wl0\n",
                                       config, error) &&
            hgw::sim::lan_up(config, getpid(), error) &&
            hgw::sim::lan_send("02:00:00:00:05:01", hgw::sim::TrafficPlan{}, error);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(owner, &status, 0), owner);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    hgw::sim::LanNet net;
    std::string error;
    ASSERT_TRUE(hgw::sim::lan_load(net, error)) << error;
    EXPECT_EQ(net.owner, owner);
    std::vector<pid_t> kept = {net.gateway};
    for (const hgw::sim::LanPort &p : net.ports)
        kept.push_back(p.ns);
    for (const LanClient &c : net.clients) {
        kept.push_back(c.ns);
        if (c.sender != 0)
            kept.push_back(c.sender);
    }
    EXPECT_EQ(kept.size(), 1 + 3 + 2 + 1u); // gateway, eth0 wl0 spare, clients, a sender
    for (pid_t pid : kept)
        EXPECT_TRUE(wait_until([pid] { return !process_alive(pid); }, 5000)) << "pid " << pid;
}

TEST(SimLanTraffic, RefusesPlansOutOfBounds)
{
    struct Row {
        unsigned count, every_ms, for_s;
        unsigned short port;
        bool good;
    };
    const Row rows[] = {
        {1, hgw::sim::kMinTrafficEveryMs, 1, 9, true},
        {hgw::sim::kMaxTrafficCount, 1000, hgw::sim::kMaxTrafficSeconds, 9, true},
        {0, 1000, 10, 9, false},
        {hgw::sim::kMaxTrafficCount + 1, 1000, 10, 9, false},
        {10, hgw::sim::kMinTrafficEveryMs - 1, 10, 9, false},
        {10, hgw::sim::kMaxTrafficSeconds * 1000 + 1, 10, 9, false},
        {10, 1000, 0, 9, false},
        {10, 1000, hgw::sim::kMaxTrafficSeconds + 1, 9, false},
        {10, 1000, 10, 0, false},
    };
    for (const Row &r : rows) {
        hgw::sim::TrafficPlan plan;
        plan.count = r.count;
        plan.every_ms = r.every_ms;
        plan.for_s = r.for_s;
        plan.port = r.port;
        EXPECT_EQ(hgw::sim::traffic_plan_error(plan).empty(), r.good)
            << r.count << " every " << r.every_ms << " ms for " << r.for_s << " s to port "
            << r.port;
    }
}

// The namespace the sandbox was started from is never one to send from, nor
// one to remove links in.
TEST(SimLanTraffic, RefusesTheNamespaceTheSandboxLeft)
{
    std::string why;
    ASSERT_TRUE(hgw::sim::in_sandbox_network(why)) << why;
    const std::string outer = getenv("HGWLAN_OUTER_NETNS");
    char self[64] = "";
    ASSERT_GT(readlink("/proc/self/ns/net", self, sizeof self - 1), 0);
    setenv("HGWLAN_OUTER_NETNS", self, 1);
    EXPECT_FALSE(hgw::sim::in_sandbox_network(why));
    EXPECT_NE(why.find("own network namespace"), std::string::npos) << why;
    hgw::sim::TrafficPlan plan;
    plan.count = 1;
    std::string error;
    EXPECT_FALSE(hgw::sim::send_traffic(plan, {"127.0.0.1"}, error));
    EXPECT_EQ(error, why);
    // Nor is any link removed there: br-lan may be a real one.
    EXPECT_FALSE(hgw::sim::lan_down(error));
    EXPECT_EQ(error, why);
    unsetenv("HGWLAN_OUTER_NETNS");
    EXPECT_FALSE(hgw::sim::in_sandbox_network(why));
    setenv("HGWLAN_OUTER_NETNS", outer.c_str(), 1);
    EXPECT_TRUE(hgw::sim::in_sandbox_network(why)) << why;
}

class SimLanConfigs : public hgw::test::SimLanTest,
                      public testing::WithParamInterface<std::pair<const char *, const char *>> {};

// A LAN that cannot be built is refused whole: nothing of it is left up,
// not even the LAN built before it.
TEST_P(SimLanConfigs, AreRefusedWithNothingLeftUp)
{
    ASSERT_NO_FATAL_FAILURE(up("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=eth0\n"));
    hgw::sim::LanConfig config;
    std::string error;
    ASSERT_TRUE(hgw::sim::parse_lan_config(GetParam().first, config, error)) << error;
    EXPECT_FALSE(hgw::sim::lan_up(config, getpid(), error));
    EXPECT_NE(error.find(GetParam().second), std::string::npos) << error;
    hgw::sim::LanNet net;
    EXPECT_FALSE(hgw::sim::lan_load(net, error));
    for (const char *link : {"br-lan", "lan-spare", "wan0", "eth0", "eth1"})
        EXPECT_EQ(if_nametoindex(link), 0u) << link << " is left";
}

INSTANTIATE_TEST_SUITE_P(
    Bad, SimLanConfigs,
    testing::Values(std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=eth0\n"
                                   "client mac=02:00:00:00:04:01 ip=192.168.1.11 ifname=eth1\n",
                                   "two present hosts have the MAC 02:00:00:00:04:01"),
                    std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10\n",
                                   "names no interface"),
                    std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=eth1\n"
                                   "host mac=02:00:00:00:04:02 ip=192.168.1.11 ifname=wan0\n",
                                   "'wan0' cannot be a port"),
                    std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=br-lan\n",
                                   "'br-lan' cannot be a port"),
                    std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=lan-spare\n",
                                   "'lan-spare' cannot be a port"),
                    std::make_pair("host mac=02:00:00:00:04:01 ip=192.168.1.10 ifname=\"eth 1\"\n",
                                   "'eth 1' cannot be a port")));

} // namespace
