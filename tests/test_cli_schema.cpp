// SPDX-License-Identifier: MIT
// Every --json output of the hgwlan command, on a simulated router, checked
// against the schemas of docs/json by Debian's python3-jsonschema: each
// command's result, results that carry warnings, and each failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "lan_config.h"
#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/json_schema.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::test::write_file;
using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Result;

namespace {

const std::string kStaDir = hgw::sim::kStaInfoDir;

// The two tables disagree on purpose. The host at .11 is named "unknown" while its lease says
// "console", the phone has no lease, and the host at .21 has an empty name that just its lease
// fills, as ESP_plug. That lease's expires is 4294967295, the largest 32-bit value. The lookups by
// name, address and MAC in the tests depend on these rows, so change both together.
const char kLan[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas     medium=wired    port=1 ifname=eth0 conn_time=3600 tx=1000 rx=900
host mac=02:00:00:00:00:02 ip=192.168.1.11 name=unknown medium=wired    port=2 ifname=eth1 conn_time=42   tx=100  rx=90
host mac=02:00:00:00:00:03 ip=192.168.1.20 name=phone   medium=wireless        ifname=wl0  conn_time=600  tx=433  rx=400
host mac=0a:1b:2c:3d:4e:5f ip=192.168.1.21 name=        medium=wireless        ifname=wl1  conn_time=7    tx=54   rx=54
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
lease mac=02:00:00:00:00:02 ip=192.168.1.11 expires=500   name=console
lease mac=0a:1b:2c:3d:4e:5f ip=192.168.1.21 expires=4294967295 name=ESP_plug
)";

// The first device has the MAC of the router's own host nas but another name, address and
// interface, so one station is reported from two places. The second has a name and nothing else,
// which exercises absent fields.
const std::string kAgentDoc =
    R"({"DeviceName":"Office","IpAddr":"192.168.1.2","Devices":[{"DevName":"desk",)"
    R"("IpAddress":"192.168.1.40","MacAddress":"02:00:00:00:00:01","ConnIfname":"eth2",)"
    R"("ConnTime":60,"CurTxRate":1000,"CurRxRate":100},{"DevName":"odd"}]})";

// One command line with the schema its output must match and the exit code it must end with.
struct Output {
    std::string schema;   // docs/json/<schema>.schema.json
    std::vector<std::string> args;
    int code;
    // Handed to hgwlan() beside the arguments. The default lets a row leave it out; the rows that
    // set it are rpcd calls with a JSON argument.
    std::string input = "";
};

// run() may be called several times as a test changes the router's state; each call adds to
// files_, and one expect_valid() at the end checks the whole batch.
class CliSchema : public testing::Test {
protected:
    void SetUp() override
    {
        hgw::test::clear_dhcp_files();
        fs::remove_all(kStaDir);
    }
    void TearDown() override
    {
        // The server ends before its files are cleared, so that it is not still running while they
        // go.
        stop_server();
        hgw::test::clear_dhcp_files();
        // The failure test begins with commands that must find no host table, so none may be left
        // behind for it.
        hgw::test::remove_file("/var/lannetinfo");
        fs::remove_all(kStaDir);
    }
    // A failed ASSERT here leaves this function but not the test, which then goes on without a
    // table or a server.
    void start_router()
    {
        hgw::sim::LanConfig config;
        std::string error;
        ASSERT_TRUE(hgw::sim::parse_lan_config(kLan, config, error)) << error;
        hgw::test::write_host_table(config.hosts);
        server_.emplace(hgw::test::serve_leases(config.leases));
        // agent() writes its files here, so start_router() has to come before it.
        fs::create_directories(kStaDir);
    }
    // May be called twice: the failure test stops the server itself and TearDown calls this again,
    // when server_ is already empty.
    void stop_server()
    {
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        server_.reset();
    }
    // age is in seconds and moves the file's times into the past: old-ap, with 1000, looks last
    // written 1000 seconds ago, which is still within the 5000 of the later --stale-after run.
    static void agent(const std::string &name, const std::string &text, time_t age = 0)
    {
        const std::string path = hgw::sim::sta_info_path(name);
        write_file(path, text + "\n");
        const timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Runs each, checks its exit code and keeps its output for one run of
    // the validator.
    void run(const std::vector<Output> &outputs)
    {
        for (const Output &o : outputs) {
            const Result r = hgwlan(o.args, o.input);
            // EXPECT rather than ASSERT, so that one wrong exit code does not keep the remaining
            // commands from running.
            EXPECT_EQ(r.code, o.code) << describe(o.args, r);
            // Failures too must print a JSON document, not just set an exit code.
            EXPECT_FALSE(r.out.empty()) << describe(o.args, r);
            // Numbered by files_.size(), not by the loop, so that a later run() does not overwrite
            // earlier outputs: after a first call with 11 rows the second starts at out11.
            const std::string file =
                hgw::test::cli::temp_path(("out" + std::to_string(files_.size())).c_str());
            write_file(file, r.out);
            files_.push_back(o.schema + "=" + file);
            runs_.push_back(describe(o.args, r));
        }
    }

    void expect_valid()
    {
        std::string said;
        EXPECT_EQ(hgw::test::check_schemas(files_, said), 0) << said;
        // Cuts each "schema=path" entry after its first '=' to get the path back. files_ keeps its
        // entries although the files are gone, so call this once, last.
        for (const std::string &f : files_)
            hgw::test::remove_file(f.substr(f.find('=') + 1));
    }

    std::optional<hgw::test::Child> server_;
    std::vector<std::string> files_, runs_;
};

TEST_F(CliSchema, EveryResultAndItsWarningsMatchTheSchemas)
{
    start_router();
    // A stray byte, an agent named like this router, a stale one, one that
    // is not JSON and one too large to read: each gives a warning.
    write_file("/var/lannetinfo", hgw::test::read_file("/var/lannetinfo") + "x");
    agent("office-ap", kAgentDoc);
    agent("(This Router)", kAgentDoc);
    agent("old-ap", kAgentDoc, 1000);
    agent("broken", "not json");
    // With the newline that agent() adds, the file is 1048578 bytes long.
    agent("huge", std::string(1024 * 1024 + 1, ' '));
    run({
        {"devices", {"devices", "--json"}, 0},
        {"devices", {"device", "nas", "--json"}, 0},
        {"devices", {"device", "192.168.1.21", "--json"}, 0},
        {"devices", {"device", "02:00:00:00:00:02", "--json"}, 0},
        {"wired", {"wired", "--json"}, 0},
        {"l2", {"l2", "--json"}, 0},
        {"leases", {"leases", "--json"}, 0},
        {"leases", {"lease", "esp_plug", "--json"}, 0},
        {"hosts", {"hosts", "--json"}, 0},
        // No LAN interface: presence unknown, and a warning for the --lan given.
        {"hosts", {"hosts", "--json", "--lan", "no-such-if", "--away-after", "99999"}, 0},
        {"tr181", {"hosts", "--tr181", "--json"}, 0},
        {"agents", {"agents", "--json"}, 0},
        {"agent", {"agent", "office-ap", "--json"}, 0},
        {"agent", {"agent", "old-ap", "--json"}, 0},
        {"mesh", {"mesh", "--json"}, 0},
        {"mesh", {"mesh", "--json", "--stale-after", "5000"}, 0},
        {"stored", {"store-vendor-data", "--json", "--agent", "new-ap", "--text", kAgentDoc}, 0},
        {"watch", {"watch", "--json", "--initial", "--count", "3", "--timeout", "10"}, 0},
        {"rpcd", {"rpcd", "list"}, 0},
        {"devices", {"rpcd", "call", "device"}, 0, R"({"id": "nas"})"},
        {"hosts", {"rpcd", "call", "hosts"}, 0},
    });
    expect_valid();
}

TEST_F(CliSchema, EveryFailureMatchesTheSchemas)
{
    // No table, no server, no station info directory.
    run({
        {"devices", {"devices", "--json"}, 1},
        {"wired", {"wired", "--json"}, 1},
        {"l2", {"l2", "--json"}, 1},
        {"leases", {"leases", "--json"}, 1},
        {"leases", {"lease", "nas", "--json"}, 1},
        {"hosts", {"hosts", "--json"}, 1},
        {"tr181", {"hosts", "--tr181", "--json"}, 1},
        {"mesh", {"mesh", "--json"}, 1},
        {"agents", {"agents", "--json"}, 1},
        {"agent", {"agent", "x", "--json"}, 1},
        {"stored", {"store-vendor-data", "--json", "--agent", "x", "--text", "{}"}, 1},
    });
    // Has to follow the run above, whose failures come from the router not being set up yet.
    start_router();
    agent("broken", "not json");
    // The codes expected here: 3 for an id that is not found or a payload that is refused, 2 for
    // an rpcd call with an unknown method or an id of the wrong type, 1 for data that cannot be
    // read.
    run({
        {"devices", {"device", "nobody", "--json"}, 3},
        {"leases", {"lease", "02:00:00:00:00:09", "--json"}, 3},
        {"agent", {"agent", "nobody", "--json"}, 3},
        {"leases", {"rpcd", "call", "lease"}, 3, R"({"id": "nobody"})"},
        {"rpcd", {"rpcd", "call", "nope"}, 2},
        {"rpcd", {"rpcd", "call", "device"}, 2, R"({"id": 1})"},
        {"agent", {"agent", "broken", "--json"}, 1},
        {"stored", {"store-vendor-data", "--json", "--agent", "broken", "--text", "nope"}, 3},
        {"stored", {"store-vendor-data", "--json", "--agent", "x", "--file", "/var/tmp/none"}, 1},
    });
    // A station info directory the receiver would not store in: a link.
    fs::rename(kStaDir, "/var/tmp/elsewhere");
    // The link leads to the real directory with its files, so agents and mesh fail because of the
    // link and not because nothing is there.
    ASSERT_EQ(symlink("/var/tmp/elsewhere", kStaDir.c_str()), 0);
    run({
        {"agents", {"agents", "--json"}, 1},
        {"agent", {"agent", "broken", "--json"}, 1},
        {"mesh", {"mesh", "--json"}, 1},
    });
    // Removes the link itself, not what it points to. It must go first, since a directory cannot
    // be renamed onto a link.
    fs::remove(kStaDir);
    fs::rename("/var/tmp/elsewhere", kStaDir);
    // A server that never writes its lease file.
    stop_server();
    hgw::test::remove_file(hgw::kLeasePath);
    // Unlike in the first run of this test, there is now a pid file, but still no lease file.
    hgw::test::write_stale_pid_file();
    run({{"leases", {"leases", "--json"}, 1}});
    expect_valid();
}

// The check can fail: a key the schemas do not know, a time without its
// milliseconds and a MAC in capitals are each refused.
TEST_F(CliSchema, AnOutputThatDriftsFromItsSchemaIsRefused)
{
    start_router();
    const Result r = hgwlan({"devices", "--json"});
    ASSERT_EQ(r.code, 0) << describe({"devices", "--json"}, r);
    // Each pair replaces the first match of from. The first one inserts a complete extra member
    // before "tx_rate", so the text remains valid JSON and it is the schema that must refuse it.
    const struct {
        const char *from, *to;
    } drifts[] = {
        {"\"tx_rate\":", "\"lease_expires\":\t1,\n\"tx_rate\":"},
        {".", ""},   // the first '.' is the milliseconds' of "at"
        {"02:00:00:00:00:01", "02:00:00:00:00:0A"},
    };
    for (const auto &d : drifts) {
        SCOPED_TRACE(d.to);
        std::string text = r.out;
        const size_t at = text.find(d.from);
        // Without a match the output would stay unaltered and the case would prove nothing.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, strlen(d.from), d.to);
        // Each altered output is checked alone, so that one refusal cannot hide another that was
        // accepted.
        files_.clear();
        const std::string file = hgw::test::cli::temp_path("drift");
        write_file(file, text);
        files_.push_back("devices=" + file);
        std::string said;
        EXPECT_EQ(hgw::test::check_schemas(files_, said), 1) << said << text;
        hgw::test::remove_file(file);
    }
}

} // namespace
