// SPDX-License-Identifier: MIT
// hgwlan hosts on the simulated router's real LAN (sim/lan_net.h): a bridge
// with ports, a namespace per client sending to the router, a WAN gateway,
// the host table and a DHCP server. What the command says is compared with
// what iproute2 reads from the same namespace, and the presence rule is
// driven by the clients' traffic. Everything stays inside the sandbox's
// network namespace.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "lan_config.h"
#include "lan_net.h"
#include "netlink.h"
#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/json_schema.h"
#include "support/netns.h"

namespace {

using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Json;
using hgw::test::cli::one_document;
using hgw::test::cli::Result;
using hgw::test::cli::text_of;

// The LAN's present hosts; "gone" is in the table only (a phone that left,
// its neighbour entry left STALE).
const char kLan[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas       medium=wired    port=1 ifname=eth0
host mac=02:00:00:00:00:02 ip=192.168.1.11 name=printer   medium=wired    port=2 ifname=eth1
host mac=02:00:00:00:00:03 ip=192.168.1.20 name=phone     medium=wireless        ifname=wl0
host mac=02:00:00:00:00:04 ip=192.168.1.21 name=laptop    medium=wireless        ifname=wl0
host mac=02:00:00:00:00:05 ip=192.168.1.22 name=quiet-one medium=wireless        ifname=wl1
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
lease mac=02:00:00:00:00:03 ip=192.168.1.20 expires=86400 name=Phone
client mac=02:00:00:00:00:09 ip=192.168.1.50 name=static-box ifname=eth3
)";
const char kGone[] = "host mac=02:00:00:00:00:0a ip=192.168.1.60 name=gone medium=wireless ifname=wl1\n";
const char kQuiet[] = "02:00:00:00:00:05";
const char kSending[] = "02:00:00:00:00:01";
const char kStaticBox[] = "02:00:00:00:00:09";

// A shell command line here, the router's namespace: its output.
using hgw::test::shell;

Json iproute2(const std::string &command)
{
    int status = -1;
    const std::string out = shell(command, &status);
    Json json(status == 0 ? cJSON_Parse(out.c_str()) : nullptr);
    EXPECT_TRUE(cJSON_IsArray(json.get())) << command << ": " << out;
    return json;
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> strings(const cJSON *array)
{
    std::vector<std::string> out;
    const cJSON *item;
    cJSON_ArrayForEach(item, array)
    {
        if (cJSON_IsString(item))
            out.push_back(item->valuestring);
    }
    return out;
}

const cJSON *member(const cJSON *o, const char *key)
{
    return cJSON_GetObjectItemCaseSensitive(o, key);
}

bool has(const std::vector<std::string> &list, const std::string &s)
{
    for (const std::string &x : list)
        if (x == s)
            return true;
    return false;
}

// One run of `hosts --json ARGS`, its hosts by MAC.
struct Hosts {
    Result result;
    Json doc;
    std::vector<const cJSON *> list;

    const cJSON *find(const std::string &mac) const
    {
        for (const cJSON *h : list)
            if (text_of(h, "mac") == mac)
                return h;
        return nullptr;
    }
    std::vector<std::string> warnings() const { return strings(member(doc.get(), "warnings")); }
};

Hosts hosts_json(std::vector<std::string> args = {})
{
    args.insert(args.begin(), {"hosts", "--json"});
    Hosts h;
    h.result = hgwlan(args);
    EXPECT_EQ(h.result.code, 0) << describe(args, h.result);
    h.doc = one_document(h.result.out);
    const cJSON *item;
    cJSON_ArrayForEach(item, member(h.doc.get(), "hosts"))
    {
        h.list.push_back(item);
    }
    return h;
}

// "true", "false", "null"
std::string active_of(const cJSON *h)
{
    const cJSON *a = member(h, "active");
    return cJSON_IsNull(a) ? "null" : cJSON_IsTrue(a) ? "true" : "false";
}

size_t count_of(const std::vector<std::string> &lines, const char *part)
{
    size_t n = 0;
    for (const std::string &l : lines)
        n += l.find(part) != std::string::npos;
    return n;
}

// The LAN is built once for the suite, owned by this process: every
// namespace of it ends with the test binary.
class CliHosts : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skip_ = hgw::sim::lan_unavailable();
        if (!skip_.empty())
            return;
        // The emulator translates link messages only: the kernel's other
        // tables are not to be had through it.
        hgwcli::Array<hgwcli::nl::NeighbourEntry> probe;
        const hgwcli::nl::DumpResult r = hgwcli::nl::dump_neighbours(probe);
        if (r.state != hgwcli::nl::DumpState::kOk) {
            skip_ = std::string("no neighbour dump here (") + hgwcli::nl::reason_text(r.reason) +
                    ": " + strerror(r.error) + "), as under qemu-user, which does not " +
                    "translate neighbour messages";
            return;
        }
        hgw::sim::LanConfig config, table;
        std::string error;
        if (!hgw::sim::parse_lan_config(kLan, config, error) ||
            !hgw::sim::parse_lan_config(std::string(kLan) + kGone, table, error)) {
            setup_error_ = error;
            return;
        }
        hgw::test::clear_dhcp_files();
        hgw::test::write_host_table(table.hosts);
        server_.emplace(hgw::test::serve_leases(config.leases));
        if (!hgw::sim::lan_up(config, getpid(), error)) {
            setup_error_ = "lan_up: " + error;
            return;
        }
        // Every client sends, for longer than the suite runs; quiet-one
        // only briefly.
        hgw::sim::TrafficPlan plan;
        plan.count = 1200;
        plan.every_ms = 100;
        plan.for_s = 120;
        std::vector<std::string> macs;
        for (const auto *list : {&config.hosts, &config.clients})
            for (const LanNetInfoEntry &e : *list) {
                char mac[18];
                snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", e.mac[0], e.mac[1],
                         e.mac[2], e.mac[3], e.mac[4], e.mac[5]);
                macs.push_back(mac);
            }
        for (const std::string &mac : macs) {
            hgw::sim::TrafficPlan p = plan;
            if (mac == kQuiet)
                p.count = 10;
            if (!hgw::sim::lan_send(mac, p, error)) {
                setup_error_ = "lan_send " + mac + ": " + error;
                return;
            }
        }
        // The gone phone's entry, as the kernel leaves it for hours.
        int status = -1;
        const std::string out =
            shell("ip neigh replace 192.168.1.60 lladdr 02:00:00:00:00:0a dev br-lan nud stale",
               &status);
        if (status != 0) {
            setup_error_ = "ip neigh replace: " + out;
            return;
        }
        // Every sender seen by the bridge and the neighbour table.
        for (int i = 0; i < 250; i++) {
            const Hosts h = hosts_json();
            size_t seen = 0;
            for (const std::string &mac : macs) {
                const cJSON *host = h.find(mac);
                seen += host != nullptr && active_of(host) == "true" &&
                        has(strings(member(host, "sources")), "neighbour") &&
                        cJSON_GetArraySize(member(host, "ipv6")) > 0;
            }
            if (seen == macs.size())
                return;
            usleep(20 * 1000);
        }
        setup_error_ = "the clients were not all seen, with IPv6 too, within 5 s";
    }

    static void TearDownTestSuite()
    {
        std::string error;
        if (skip_.empty())
            hgw::sim::lan_down(error);
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        server_.reset();
        hgw::test::clear_dhcp_files();
        hgw::test::remove_file("/var/lannetinfo");
    }

    void SetUp() override
    {
        if (!skip_.empty())
            GTEST_SKIP() << skip_;
        ASSERT_EQ(setup_error_, "");
    }

    static std::string skip_, setup_error_;
    static std::optional<hgw::test::Child> server_;
};

std::string CliHosts::skip_, CliHosts::setup_error_;
std::optional<hgw::test::Child> CliHosts::server_;

// The addresses, states and ports of hosts agree with iproute2's reading of
// the same tables, taken just before and just after (a state may change in
// between: either reading will do). The WAN's neighbour, multicast and
// permanent entries are no host.
TEST_F(CliHosts, AgreesWithIproute2)
{
    const Json neigh_before = iproute2("ip -j neigh show");
    const Json fdb_before = iproute2("bridge -j fdb show");
    const Hosts h = hosts_json();
    const Json neigh_after = iproute2("ip -j neigh show");
    const Json fdb_after = iproute2("bridge -j fdb show");
    ASSERT_FALSE(h.list.empty());

    // Every LAN neighbour with a MAC is an address of that MAC's host.
    std::set<std::string> neighbour_addresses;
    for (const cJSON *table : {neigh_before.get(), neigh_after.get()}) {
        const cJSON *n;
        cJSON_ArrayForEach(n, table)
        {
            const std::string dst = text_of(n, "dst"), dev = text_of(n, "dev");
            const std::string mac = text_of(n, "lladdr");
            const std::string state = lower(strings(member(n, "state")).empty()
                                                ? ""
                                                : strings(member(n, "state"))[0]);
            SCOPED_TRACE(dst + " on " + dev + " " + mac + " " + state);
            if (dev == hgw::sim::kWanPort) {
                EXPECT_EQ(h.find(mac), nullptr) << "the WAN's neighbour is a host";
                continue;
            }
            ASSERT_EQ(dev, "br-lan");
            if (mac == "<not a string>" || state == "noarp" || state == "failed" ||
                state == "incomplete")
                continue;
            neighbour_addresses.insert(mac + " " + dst + " " + state);
            const cJSON *host = h.find(mac);
            ASSERT_NE(host, nullptr);
            EXPECT_TRUE(has(strings(member(host, "sources")), "neighbour"));
            bool listed = has(strings(member(host, "ipv4")), dst);
            const cJSON *a;
            cJSON_ArrayForEach(a, member(host, "ipv6"))
            {
                listed = listed || text_of(a, "address") == dst;
            }
            // Taken between the two readings, so not always in both.
            if (table == neigh_before.get()) {
                EXPECT_TRUE(listed) << hgw::test::cli::printed(host);
            }
        }
    }
    // Every IPv6 address of a host, with its state, is one iproute2 read.
    size_t compared = 0;
    for (const cJSON *host : h.list) {
        const cJSON *a;
        cJSON_ArrayForEach(a, member(host, "ipv6"))
        {
            const std::string entry = text_of(host, "mac") + " " + text_of(a, "address") + " " +
                                      text_of(a, "state");
            EXPECT_EQ(neighbour_addresses.count(entry), 1u) << entry;
            compared++;
        }
    }
    EXPECT_GT(compared, 0u);

    // Every learned entry of br-lan is its MAC's host, on that port; the
    // bridge's and its ports' own entries, and multicast, are none.
    for (const cJSON *table : {fdb_before.get(), fdb_after.get()}) {
        const cJSON *f;
        cJSON_ArrayForEach(f, table)
        {
            const std::string mac = text_of(f, "mac"), port = text_of(f, "ifname");
            const bool self = has(strings(member(f, "flags")), "self");
            const bool permanent = text_of(f, "state") == "permanent";
            const bool multicast = (strtoul(mac.substr(0, 2).c_str(), nullptr, 16) & 1) != 0;
            SCOPED_TRACE(mac + " on " + port);
            const cJSON *host = h.find(mac);
            if (self || permanent || multicast) {
                EXPECT_EQ(host, nullptr) << "a permanent, own or multicast entry is a host";
                continue;
            }
            ASSERT_NE(host, nullptr);
            EXPECT_EQ(text_of(host, "bridge_port"), port);
            EXPECT_TRUE(has(strings(member(host, "sources")), "fdb"));
            EXPECT_TRUE(cJSON_IsNull(member(host, "vlan"))); // no VLAN filtering here
        }
    }
}

// The sources are read at once, in threads; at a process's thread limit
// the same work is done one source after another: the same hosts, with
// the same addresses, ports, sources and names, and no warning.
TEST_F(CliHosts, WithoutThreadsTheSameHosts)
{
    if (std::string(HGWLAN_NO_THREADS_PRELOAD).empty())
        GTEST_SKIP() << "a preload would reach the emulator";
    const auto facts = [](const Hosts &h) {
        std::vector<std::string> out;
        for (const cJSON *host : h.list) {
            std::string f = text_of(host, "mac") + " " + text_of(host, "name") + " " +
                            text_of(host, "bridge_port");
            for (const std::string &a : strings(member(host, "ipv4")))
                f += " " + a;
            const cJSON *a;
            cJSON_ArrayForEach(a, member(host, "ipv6"))
            {
                f += " " + text_of(a, "address");
            }
            for (const std::string &source : strings(member(host, "sources")))
                f += " " + source;
            out.push_back(f);
        }
        return out;
    };
    const Hosts threaded = hosts_json();
    const std::string mark = "/var/tmp/no-threads.mark";
    unlink(mark.c_str());
    setenv("LD_PRELOAD", HGWLAN_NO_THREADS_PRELOAD, 1);
    setenv("HGWLAN_NO_THREADS_MARK", mark.c_str(), 1);
    const Hosts alone = hosts_json();
    unsetenv("LD_PRELOAD");
    unsetenv("HGWLAN_NO_THREADS_MARK");
    EXPECT_EQ(access(mark.c_str(), F_OK), 0) << "the command asked for no thread";
    unlink(mark.c_str());
    ASSERT_FALSE(threaded.list.empty());
    EXPECT_EQ(facts(alone), facts(threaded));
    EXPECT_EQ(alone.warnings(), threaded.warnings());
    EXPECT_EQ(alone.result.err, "");
}

// What the kernel adds to a record (IPv6 addresses with their states, the
// bridge's port, when the host was last seen, its presence and why) and
// the TR-181 parameters of such hosts match the schemas of docs/json;
// without kernel data (CliSchema) those members are only ever null.
TEST_F(CliHosts, LiveRecordsMatchTheSchemas)
{
    const Hosts h = hosts_json();
    size_t with_kernel = 0;
    for (const cJSON *host : h.list)
        with_kernel += cJSON_GetArraySize(member(host, "ipv6")) > 0 &&
                       cJSON_IsString(member(host, "bridge_port")) &&
                       cJSON_IsNumber(member(host, "last_seen"));
    ASSERT_GT(with_kernel, 0u) << "no record with the kernel's members to check";

    std::vector<std::string> files, checks;
    const struct {
        const char *schema;
        std::vector<std::string> args;
    } runs[] = {{"hosts", {"hosts", "--json"}}, {"tr181", {"hosts", "--tr181", "--json"}}};
    for (const auto &run : runs) {
        const Result r = hgwlan(run.args);
        EXPECT_EQ(r.code, 0) << describe(run.args, r);
        const std::string file = hgw::test::cli::temp_path(run.schema);
        hgw::test::write_file(file, r.out);
        checks.push_back(std::string(run.schema) + "=" + file);
        files.push_back(file);
    }
    std::string said;
    EXPECT_EQ(hgw::test::check_schemas(checks, said), 0) << said;
    for (const std::string &f : files)
        hgw::test::remove_file(f);
}

// The presence and sources of single hosts, row by row.
TEST_F(CliHosts, EachHostAsTheKernelSeesIt)
{
    // The quiet client's REACHABLE entries would run out 15-45 s after its
    // last datagram; they are made STALE now, as that timer would.
    const hgw::sim::LanClient *quiet = nullptr;
    hgw::sim::LanNet net;
    std::string error;
    ASSERT_TRUE(hgw::sim::lan_load(net, error)) << error;
    quiet = hgw::sim::find_client(net, kQuiet);
    ASSERT_NE(quiet, nullptr);
    ASSERT_TRUE(hgw::sim::lan_quiet(kQuiet, error)) << error;
    const std::string link_local = "fe80::ff:fe00:5"; // from the MAC 02:00:00:00:00:05
    for (const std::string &address : {quiet->ipv4, quiet->ipv6, link_local}) {
        int status = -1;
        const std::string out = shell("ip neigh change " + address + " lladdr " + quiet->mac +
                                       " dev br-lan nud stale",
                                   &status);
        ASSERT_EQ(status, 0) << address << ": " << out;
    }

    struct Row {
        const char *name;
        const char *mac;
        std::vector<std::string> args;
        const char *active;
        const char *reason;
        std::vector<std::string> sources;
        const char *ipv4;  // one of its addresses
    };
    const Row rows[] = {
        {"a host that keeps sending", kSending, {"--away-after", "2"}, "true", "fdb_seen",
         {"table", "lease", "neighbour", "fdb"}, "192.168.1.10"},
        {"a quiet host after a short --away-after", kQuiet, {"--away-after", "2"}, "false",
         "not_seen", {"table", "neighbour", "fdb"}, "192.168.1.22"},
        {"a host only the kernel sees", kStaticBox, {}, "true", nullptr, {"neighbour", "fdb"},
         "192.168.1.50"},
        {"a STALE-only host", "02:00:00:00:00:0a", {}, "false", "not_seen",
         {"table", "neighbour"}, "192.168.1.60"},
        {"--lan replaces the set: the LAN's hosts are not seen", kSending,
         {"--lan", hgw::sim::kWanPort}, "false", "not_seen", {"table", "lease"}, "192.168.1.10"},
        {"no LAN interface", kSending, {"--lan", "no-such-if"}, "null", "no_kernel_data",
         {"table", "lease"}, "192.168.1.10"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The quiet host goes past --away-after; the others are as they are.
        Hosts h;
        const cJSON *host = nullptr;
        for (int i = 0; i < 300; i++) {
            h = hosts_json(row.args);
            host = h.find(row.mac);
            if (host != nullptr && active_of(host) == row.active)
                break;
            usleep(20 * 1000);
        }
        ASSERT_NE(host, nullptr) << h.result.out;
        EXPECT_EQ(active_of(host), row.active) << hgw::test::cli::printed(host);
        if (row.reason != nullptr) {
            EXPECT_EQ(text_of(host, "active_reason"), row.reason);
        }
        EXPECT_EQ(strings(member(host, "sources")), row.sources);
        EXPECT_TRUE(has(strings(member(host, "ipv4")), row.ipv4));
        if (std::string(row.mac) == kQuiet) {
            // The sender is still there at that moment.
            const cJSON *sender = h.find(kSending);
            ASSERT_NE(sender, nullptr);
            EXPECT_EQ(active_of(sender), "true");
            EXPECT_GE(cJSON_GetNumberValue(member(host, "last_seen")), 2);
        }
        if (std::string(row.mac) == kStaticBox) {
            EXPECT_EQ(text_of(host, "name_source"), "mac");
            EXPECT_TRUE(cJSON_IsNull(member(host, "ifname")));
            EXPECT_EQ(text_of(host, "bridge_port"), "eth3");
            // After every host of the table.
            EXPECT_EQ(host, h.list.back());
        }
    }
}

// With --lan wan0 the WAN's gateway is the one host the kernel adds.
TEST_F(CliHosts, LanOptionReplacesTheSet)
{
    const Hosts h = hosts_json({"--lan", hgw::sim::kWanPort});
    size_t kernel_only = 0;
    for (const cJSON *host : h.list) {
        const std::vector<std::string> sources = strings(member(host, "sources"));
        if (has(sources, "table") || has(sources, "lease")) {
            EXPECT_FALSE(has(sources, "neighbour") || has(sources, "fdb"));
            continue;
        }
        kernel_only++;
        EXPECT_EQ(sources, std::vector<std::string>{"neighbour"});
        EXPECT_TRUE(has(strings(member(host, "ipv4")), hgw::sim::kWanGateway))
            << hgw::test::cli::printed(host);
    }
    EXPECT_EQ(kernel_only, 1u) << h.result.out;
}

// What goes to standard error beside the rows: exactly one warning for no
// kernel data, the ageing time's warning, a missing --lan name.
TEST_F(CliHosts, Warnings)
{
    struct Row {
        const char *name;
        std::vector<std::string> args;
        std::vector<const char *> warnings; // each in exactly one line
        const char *active_column;          // every row's ACTIVE, or null
    };
    const Row rows[] = {
        {"no LAN interface: one warning, presence unknown", {"--lan", "no-such-if"},
         {"no kernel data: none of the --lan interfaces exists"}, "-"},
        {"one --lan name missing", {"--lan", "br-lan", "--lan", "nope0"},
         {"--lan nope0: no such interface"}, nullptr},
        {"--away-after past the ageing time", {"--away-after", "400"},
         {"longer than the bridge's ageing time (300 s)"}, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args = {"hosts", "--tsv", "-H"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Result r = hgwlan(args);
        ASSERT_EQ(r.code, 0) << describe(args, r);
        std::vector<std::string> lines;
        for (size_t at = 0; at < r.err.size();) {
            const size_t end = r.err.find('\n', at);
            lines.push_back(r.err.substr(at, end - at));
            at = end == std::string::npos ? r.err.size() : end + 1;
        }
        for (const char *w : row.warnings)
            EXPECT_EQ(count_of(lines, w), 1u) << r.err;
        EXPECT_LE(count_of(lines, "no kernel data"), 1u) << r.err;
        if (row.active_column != nullptr) {
            for (size_t at = 0; at < r.out.size();) {
                const size_t end = r.out.find('\n', at);
                const std::string line = r.out.substr(at, end - at);
                size_t field = 0, start = 0;
                for (; field < 6; field++)
                    start = line.find('\t', start) + 1;
                EXPECT_EQ(line.substr(start, line.find('\t', start) - start),
                          row.active_column)
                    << line;
                at = end + 1;
            }
        }
        // The JSON envelope carries the same warnings.
        std::vector<std::string> json_args(row.args);
        const Hosts h = hosts_json(json_args);
        for (const char *w : row.warnings)
            EXPECT_EQ(count_of(h.warnings(), w), 1u);
    }
}

// An interface name is the kernel's to allow: an escape in one never
// reaches the terminal.
TEST_F(CliHosts, PortNamedWithAnEscape)
{
    const std::string port = "p\x1b[2J";
    int status = -1;
    std::string out = shell("ip link add name \"$(printf 'p\\033[2J')\" type veth peer name esc-peer"
                         " && ip link set \"$(printf 'p\\033[2J')\" master br-lan"
                         " && bridge fdb add 02:00:00:00:00:77 dev \"$(printf 'p\\033[2J')\""
                         " master static",
                         &status);
    ASSERT_EQ(status, 0) << out;
    const Result text = hgwlan({"hosts", "--tsv", "-H"});
    const Hosts h = hosts_json();
    shell("ip link del esc-peer");
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
    EXPECT_NE(text.out.find("02:00:00:00:00:77\t-\tp?[2J\t"), std::string::npos) << text.out;
    const cJSON *host = h.find("02:00:00:00:00:77");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(text_of(host, "bridge_port"), port);
    EXPECT_EQ(h.result.out.find('\x1b'), std::string::npos); // escaped as \u001b
}

} // namespace

namespace {

// --tr181 names the same hosts in the same order, one PATH<TAB>VALUE line
// per parameter; --json gives the same strings.
TEST_F(CliHosts, Tr181NamesTheSameHosts)
{
    const Hosts h = hosts_json();
    // Two looks at a live LAN: a neighbour turning REACHABLE or STALE in
    // between changes the IPAddress of a host only the kernel knows. The
    // pair is read again, a few times at most, until every value agrees.
    Result text, json;
    Json doc;
    const cJSON *parameters = nullptr;
    for (int attempt = 0; attempt < 5; attempt++) {
        text = hgwlan({"hosts", "--tr181"});
        json = hgwlan({"hosts", "--tr181", "--json"});
        doc = one_document(json.out);
        parameters = member(doc.get(), "parameters");
        bool agree = cJSON_IsObject(parameters);
        for (size_t at = 0, end; agree && (end = text.out.find('\n', at)) != std::string::npos;
             at = end + 1) {
            const std::string line = text.out.substr(at, end - at);
            const size_t tab = line.find('\t');
            agree = tab != std::string::npos &&
                    text_of(parameters, line.substr(0, tab).c_str()) == line.substr(tab + 1);
        }
        if (agree)
            break;
    }
    ASSERT_EQ(text.code, 0) << text.err;
    ASSERT_EQ(json.code, 0) << json.err;
    ASSERT_TRUE(cJSON_IsObject(parameters)) << json.out;
    std::vector<std::string> macs;
    size_t lines = 0;
    for (size_t at = 0; at < text.out.size(); lines++) {
        const size_t end = text.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a last line without its line break";
        const std::string line = text.out.substr(at, end - at);
        at = end + 1;
        const size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.find('\t', tab + 1), std::string::npos) << line;
        const std::string path = line.substr(0, tab), value = line.substr(tab + 1);
        EXPECT_EQ(text_of(parameters, path.c_str()), value) << path;
        if (path.size() > 12 && path.compare(path.size() - 12, 12, ".PhysAddress") == 0)
            macs.push_back(value);
        if (path == "Device.Hosts.HostNumberOfEntries") {
            EXPECT_EQ(value, std::to_string(h.list.size()));
        }
    }
    EXPECT_EQ(static_cast<size_t>(cJSON_GetArraySize(parameters)), lines);
    ASSERT_EQ(macs.size(), h.list.size());
    for (size_t i = 0; i < macs.size(); i++)
        EXPECT_EQ(macs[i], text_of(h.list[i], "mac")) << i;
}

} // namespace
