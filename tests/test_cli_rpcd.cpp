// SPDX-License-Identifier: MIT
// hgwlan rpcd, the RPC daemon's plugin, on a simulated router: list names
// every method with example arguments, each call prints what the method's
// command prints with --json (the time aside) and exits as it does, and
// every fault of a call is one JSON error object with a non-zero exit.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "lan_config.h"
#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Json;
using hgw::test::cli::keys_of;
using hgw::test::cli::one_document;
using hgw::test::cli::printed;
using hgw::test::cli::Result;
using hgw::test::cli::text_of;

namespace {

// Calls the plugin's methods and compares their output with that of the matching command run
// directly. The fixture supplies a host table, two leases from a server process and one agent
// file, so the methods have data to print. same_document walks both JSON trees in step and allows
// for the seconds that pass between two runs. The remaining tests cover what has no matching
// command: the method list, the example ACL, the error objects and the usage errors.
const std::string kStaDir = hgw::sim::kStaInfoDir;

// The host table says phone and the lease says Phone, yet the lease call with the id phone has to
// succeed.
const char kLan[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas     medium=wired    port=1 ifname=eth0
host mac=02:00:00:00:00:03 ip=192.168.1.20 name=phone   medium=wireless        ifname=wl0
lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas
lease mac=02:00:00:00:00:03 ip=192.168.1.20 expires=600   name=Phone
)";

// The adjacent literals join into one JSON document. Its single client has a MAC that is in
// neither the host table nor the leases.
const char kAgentDoc[] =
    R"({"DeviceName":"Office","IpAddr":"192.168.1.2","Devices":[{"DevName":"desk",)"
    R"("IpAddress":"192.168.1.40","MacAddress":"02:00:00:00:00:07","ConnIfname":"eth2",)"
    R"("ConnTime":60,"CurTxRate":1000,"CurRxRate":100}]})";

// The methods, as the daemon's users know them (a copy on purpose).
const std::vector<std::string> kMethods = {"hosts",  "devices", "wired",  "leases",
                                           "device", "lease",   "agents", "mesh"};

class CliRpcd : public testing::Test {
protected:
    void SetUp() override
    {
        // Removes what an interrupted run may have left, as agent files or leases from it would
        // show up in the output.
        hgw::test::clear_dhcp_files();
        fs::remove_all(kStaDir);
        hgw::sim::LanConfig config;
        std::string error;
        // A failed assertion here skips the test body, but TearDown still runs; server_ is empty
        // then, which is why TearDown checks it.
        ASSERT_TRUE(hgw::sim::parse_lan_config(kLan, config, error)) << error;
        hgw::test::write_host_table(config.hosts);
        server_.emplace(hgw::test::serve_leases(config.leases));
        fs::create_directories(kStaDir);
        hgw::test::write_file(hgw::sim::sta_info_path("office-ap"), std::string(kAgentDoc) + "\n");
    }
    void TearDown() override
    {
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        hgw::test::clear_dhcp_files();
        hgw::test::remove_file("/var/lannetinfo");
        fs::remove_all(kStaDir);
    }

    std::optional<hgw::test::Child> server_;
};

// Seconds since the epoch of an RFC 3339 UTC time, -1 for another text.
long long seconds_of(const char *text)
{
    // timegm reads the fields as UTC, where mktime would apply the local zone. For example,
    // 1970-01-01T00:01:00Z gives 60. Text after the seconds, such as the Z, is not looked at.
    tm t{};
    const char *end = strptime(text, "%Y-%m-%dT%H:%M:%S", &t);
    return end != nullptr ? static_cast<long long>(timegm(&t)) : -1;
}

// Whether two documents are the same but for their time ("at") and their
// leases' times, which count from when the server last wrote its lease
// file: each run asks it to, so two runs a second or two apart differ there.
bool same_document(const cJSON *a, const cJSON *b, std::string &where)
{
    // The low byte of type is the kind of value; the higher bits are cJSON's own flags and may
    // differ between equal values. True and false are separate kinds, so unequal booleans already
    // fail here. A null pointer stands for output that did not parse.
    if (a == nullptr || b == nullptr || (a->type & 0xff) != (b->type & 0xff)) {
        where += ": not of one kind";
        return false;
    }
    // The top document and array elements have no key, so they compare under the empty one.
    const char *key = a->string != nullptr ? a->string : "";
    // Ages and times left count in seconds from each run's own clock, and
    // the two runs may fall in different seconds (under valgrind, many).
    const bool counts_seconds = strcmp(key, "expires_in") == 0 || strcmp(key, "age") == 0 ||
                                strcmp(key, "last_seen") == 0;
    // The kinds were matched above, so b is a number too. Two seconds are allowed inclusively: 600
    // against 598 passes, 597 does not. The comma expression adds the reason to where and yields
    // false.
    if (counts_seconds && cJSON_IsNumber(a))
        return std::fabs(a->valuedouble - b->valuedouble) <= 2 || (where += ": " + std::string(key), false);
    // The same allowance for times given as text, compared as seconds so that a change of minute
    // or day does not matter.
    if ((strcmp(key, "expires_at") == 0 || strcmp(key, "last_seen_at") == 0) && cJSON_IsString(a))
        return std::llabs(seconds_of(a->valuestring) - seconds_of(b->valuestring)) <= 2 ||
               (where += ": " + std::string(key), false);
    if (cJSON_IsArray(a) || cJSON_IsObject(a)) {
        const cJSON *x = a->child, *y = b->child;
        for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
            // Members are compared in order, so the same members in another order count as a
            // difference.
            if (cJSON_IsObject(a) && strcmp(x->string, y->string) != 0) {
                where += ": members " + std::string(x->string) + " and " + y->string;
                return false;
            }
            // Skips the time of the run. The test for a missing key limits this to the top
            // document and array elements; an "at" inside a named member is still compared.
            if (a->string == nullptr && x->string != nullptr && strcmp(x->string, "at") == 0)
                continue;
            // Remembers the path's length so that it can be cut back after a child that matches.
            // After a mismatch it stays, and reads for example "document/hosts/[]/ip: values".
            const size_t length = where.size();
            where += "/" + std::string(x->string != nullptr ? x->string : "[]");
            if (!same_document(x, y, where))
                return false;
            where.resize(length);
        }
        // The loop stops at the end of the shorter list, so both must have run out for the lengths
        // to agree.
        return (x == nullptr && y == nullptr) || (where += ": lengths", false);
    }
    return printed(a) == printed(b) || (where += ": values", false);
}

TEST_F(CliRpcd, ListNamesEveryMethodWithExampleArguments)
{
    const Result r = hgwlan({"rpcd", "list"});
    ASSERT_EQ(r.code, 0) << describe({"rpcd", "list"}, r);
    Json list = one_document(r.out);
    ASSERT_TRUE(cJSON_IsObject(list.get())) << r.out;
    // Compares vectors, so the order of the methods counts as well as their names.
    EXPECT_EQ(keys_of(list.get()), kMethods);
    for (const std::string &method : kMethods) {
        SCOPED_TRACE(method);
        const cJSON *arguments = cJSON_GetObjectItemCaseSensitive(list.get(), method.c_str());
        ASSERT_TRUE(cJSON_IsObject(arguments));
        // These two look up one entry and need an id; the others must show an empty object.
        const bool takes_id = method == "device" || method == "lease";
        EXPECT_EQ(keys_of(arguments), takes_id ? std::vector<std::string>{"id"}
                                               : std::vector<std::string>{});
        if (takes_id) {
            EXPECT_FALSE(text_of(arguments, "id").empty());
        }
        // The daemon calls with what list shows: those arguments are good.
        const Result call = hgwlan({"rpcd", "call", method}, printed(arguments));
        Json doc = one_document(call.out);
        ASSERT_NE(doc, nullptr) << describe({"rpcd", "call", method}, call);
        EXPECT_EQ(hgw::test::cli::number_of(doc.get(), "schema"), 1);
        const cJSON *error = cJSON_GetObjectItemCaseSensitive(doc.get(), "error");
        // The example id need not exist on this router, so an error such as an entry not found is
        // accepted. Only a complaint about the arguments themselves would contradict the list.
        if (error != nullptr) {
            EXPECT_NE(text_of(error, "code"), "bad_arguments") << call.out;
        }
    }
}

// The example ACL file of docs/ grants every method that list names.
TEST_F(CliRpcd, TheExampleAclGrantsEveryMethod)
{
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    Json acl(cJSON_Parse(
        hgw::test::read_file(std::string(source) + "/docs/examples/rpcd-acl-hgwlan.json").c_str()));
    ASSERT_NE(acl, nullptr);
    // The lookups accept null, so a missing level yields an empty list of methods and a failed
    // comparison instead of a crash.
    const cJSON *granted = cJSON_GetObjectItemCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(
                cJSON_GetObjectItemCaseSensitive(acl.get(), "hgwlan"), "read"),
            "ubus"),
        "hgwlan");
    std::vector<std::string> methods;
    const cJSON *m;
    cJSON_ArrayForEach(m, granted)
    {
        // Keeps a place for an entry of the wrong type, so that it shows up in the comparison
        // below.
        methods.push_back(cJSON_IsString(m) ? m->valuestring : "(not a string)");
    }
    Json list = one_document(hgwlan({"rpcd", "list"}).out);
    // Order matters here too: the file has to name the methods in the order that list prints them.
    EXPECT_EQ(methods, keys_of(list.get()));
}

// input is the JSON text handed to the call, and code is the exit code required of both the call
// and the direct command.
struct Call {
    const char *method;
    std::string input;
    std::vector<std::string> command;   // the same as a command line, with --json
    int code;
};

TEST_F(CliRpcd, EachCallIsItsCommandsJsonObjectAndExitCode)
{
    // An empty input, blanks and an empty object all count as no arguments. Ids are tried as a
    // name, an IP address and a MAC, with dashes too; one that matches nothing exits with 3.
    const Call calls[] = {
        {"hosts", "", {"hosts"}, 0},
        {"devices", "{}", {"devices"}, 0},
        {"wired", " \n", {"wired"}, 0},
        {"leases", "{}\n", {"leases"}, 0},
        {"device", R"({"id": "nas"})", {"device", "nas"}, 0},
        {"device", R"({"id": "02-00-00-00-00-03"})", {"device", "02-00-00-00-00-03"}, 0},
        {"device", R"({"id": "192.168.1.20"})", {"device", "192.168.1.20"}, 0},
        {"device", R"({"id": "nobody"})", {"device", "nobody"}, 3},
        {"lease", R"({"id": "phone"})", {"lease", "phone"}, 0},
        {"lease", R"({"id": "02:00:00:00:00:01"})", {"lease", "02:00:00:00:00:01"}, 0},
        {"lease", R"({"id": "02:00:00:00:00:09"})", {"lease", "02:00:00:00:00:09"}, 3},
        // The web server's bridge adds the caller's session to every call.
        {"hosts", R"({"ubus_rpc_session": "0f2b6a9e4c1d8e7f0a1b2c3d4e5f6071"})", {"hosts"}, 0},
        {"lease", R"({"ubus_rpc_session": "0f2b", "id": "nas"})", {"lease", "nas"}, 0},
        {"agents", "", {"agents"}, 0},
        {"mesh", "", {"mesh"}, 0},
    };
    for (const Call &c : calls) {
        std::vector<std::string> command = c.command;
        command.push_back("--json");
        // The parentheses make a std::string first; adding two character pointers would not
        // compile.
        SCOPED_TRACE(c.method + (" " + c.input));
        const Result direct = hgwlan(command);
        const Result called = hgwlan({"rpcd", "call", c.method}, c.input);
        EXPECT_EQ(direct.code, c.code) << describe(command, direct);
        EXPECT_EQ(called.code, c.code) << describe({"rpcd", "call", c.method}, called);
        std::string where = "document";
        // The temporary documents live until the whole expression ends, so the pointers stay valid
        // throughout the comparison.
        EXPECT_TRUE(same_document(one_document(called.out).get(), one_document(direct.out).get(),
                                  where))
            << where << "\n" << called.out << "\n" << direct.out;
        // Ties the exit code to the content, so a caller that sees just one of them reaches the
        // same conclusion.
        const bool failed =
            cJSON_GetObjectItemCaseSensitive(one_document(called.out).get(), "error") != nullptr;
        EXPECT_EQ(failed, c.code != 0) << called.out;
    }
}

// A failure of the router's files is the command's own envelope too.
TEST_F(CliRpcd, ACallWithoutTheHostTableIsTheCommandsFailure)
{
    // Takes away what SetUp wrote, while the leases and the agent file stay in place. The three
    // methods below must then fail with exit code 1, which differs from the 3 for an unknown id.
    hgw::test::remove_file("/var/lannetinfo");
    for (const char *method : {"hosts", "devices", "wired"}) {
        const Result called = hgwlan({"rpcd", "call", method});
        EXPECT_EQ(called.code, 1) << describe({"rpcd", "call", method}, called);
        Json doc = one_document(called.out);
        EXPECT_EQ(text_of(cJSON_GetObjectItemCaseSensitive(doc.get(), "error"), "code"),
                  "no_host_table")
            << called.out;
    }
}

// Here code is the text of the error's code member, not an exit code.
struct Fault {
    const char *method;
    std::string input;
    const char *code;
};

TEST_F(CliRpcd, AnUnknownMethodOrBadArgumentsIsOneErrorObject)
{
    // Method names are case-sensitive, so Hosts is unknown. An id is refused when it is missing,
    // empty, not a string, repeated, or given to a method that takes none. The row with the NUL
    // passes its length of 14, because construction from a plain literal would stop at that byte.
    // The 70000-character id is refused for the same code as malformed input.
    const Fault faults[] = {
        {"nope", "", "unknown_method"},
        {"Hosts", "{}", "unknown_method"},
        {"hosts", "{", "bad_arguments"},
        {"hosts", "{} {}", "bad_arguments"},
        {"hosts", "[]", "bad_arguments"},
        {"hosts", "\"id\"", "bad_arguments"},
        {"hosts", R"({"id": "nas"})", "bad_arguments"},
        {"device", "", "bad_arguments"},
        {"device", "{}", "bad_arguments"},
        {"device", R"({"id": ""})", "bad_arguments"},
        {"device", R"({"id": 5})", "bad_arguments"},
        {"device", R"({"id": null})", "bad_arguments"},
        {"device", R"({"id": ["nas"]})", "bad_arguments"},
        {"device", R"({"id": "nas", "ubus_rpc_session": 7})", "bad_arguments"},
        {"device", R"({"ubus_rpc_session": "0f2b"})", "bad_arguments"},
        {"lease", R"({"id": "nas", "all": true})", "bad_arguments"},
        {"lease", R"({"id": "nas", "id": "phone"})", "bad_arguments"},
        {"lease", std::string("{\"id\": \"nas\0\"}", 14), "bad_arguments"},
        {"device", "{\"id\": \"" + std::string(70000, 'a') + "\"}", "bad_arguments"},
    };
    for (const Fault &f : faults) {
        // Cuts the input to 40 characters, or the longest one would fill the failure message.
        SCOPED_TRACE(f.method + (" " + f.input.substr(0, 40)));
        const Result r = hgwlan({"rpcd", "call", f.method}, f.input);
        EXPECT_NE(r.code, 0) << describe({"rpcd", "call", f.method}, r);
        Json doc = one_document(r.out);
        ASSERT_NE(doc, nullptr) << r.out;
        // Exactly these two members in this order, so no part of a normal answer comes with the
        // error.
        EXPECT_EQ(keys_of(doc.get()), (std::vector<std::string>{"schema", "error"}));
        EXPECT_EQ(hgw::test::cli::number_of(doc.get(), "schema"), 1);
        const cJSON *error = cJSON_GetObjectItemCaseSensitive(doc.get(), "error");
        EXPECT_EQ(keys_of(error), (std::vector<std::string>{"code", "message"}));
        EXPECT_EQ(text_of(error, "code"), f.code);
        EXPECT_FALSE(text_of(error, "message").empty());
    }
}

// The command line around the calls is the command's own: usage errors.
TEST_F(CliRpcd, AWrongCommandLineIsAUsageError)
{
    // These fail before a call begins, so the message goes to stderr and stdout stays empty, with
    // no JSON error object as for a bad call.
    const std::vector<std::vector<std::string>> lines = {
        {"rpcd"}, {"rpcd", "call"}, {"rpcd", "list", "hosts"}, {"rpcd", "run", "hosts"},
        {"rpcd", "call", "hosts", "devices"},
    };
    for (const auto &line : lines) {
        const Result r = hgwlan(line);
        EXPECT_EQ(r.code, 2) << describe(line, r);
        EXPECT_EQ(r.out, "") << describe(line, r);
        EXPECT_NE(r.err.find("hgwlan: "), std::string::npos) << describe(line, r);
    }
}

} // namespace
