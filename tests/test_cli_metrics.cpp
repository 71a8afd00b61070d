// SPDX-License-Identifier: MIT
// hgwlan metrics on a simulated router: what python3-prometheus-client's
// own parser reads from it (the series, their HELP and TYPE, label values
// made of hostile names), that it agrees with `hosts --json`, presence on a
// live LAN, and --output, which replaces its file whole or not at all.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::test::read_file;
using hgw::test::write_file;
using hgw::test::cli::describe;
using hgw::test::cli::hgwlan;
using hgw::test::cli::Json;
using hgw::test::cli::one_document;
using hgw::test::cli::Result;
using hgw::test::cli::text_of;

namespace {

// Runs the metrics command on prepared router files and passes its text to a Python script, whose
// JSON answer becomes a list of samples that the tests query by name and label. The fixture writes
// the host table and starts a lease server before a test, then undoes both. Expected values come
// from tables of literals and from a second run of the program, hosts --json, indexed by MAC. The
// --output test forks the program itself to give it a file size limit and a umask, and the live
// test builds a LAN without the fixture. The tests share fixed paths such as /var/lannetinfo, so
// two running at once would overwrite each other's state.
const std::string kStaDir = hgw::sim::kStaInfoDir;

using Labels = std::map<std::string, std::string>;
// Labels sit in a map, so the order in which the command prints them plays no part in the
// comparisons.
struct Sample {
    std::string name;
    Labels labels;
    double value;
};
// ok holds only if the script exited with 0 and its output was JSON. Otherwise said carries the
// reason, which metrics() prints. In families, element 0 is the type and element 1 the HELP text;
// expect_families relies on that order.
struct Parsed {
    bool ok = false;
    std::string said;                                    // the parser's output, for messages
    std::map<std::string, std::vector<std::string>> families;   // name: type, help
    std::vector<Sample> samples;

    std::vector<Sample> of(const std::string &name) const
    {
        // Returns copies in the order of the exposition, and an empty list for an unknown name.
        // Tests take its size to catch extra series that value() would not notice.
        std::vector<Sample> out;
        for (const Sample &s : samples)
            if (s.name == name)
                out.push_back(s);
        return out;
    }
    // The value of the one sample of name whose label key is value.
    std::optional<double> value(const std::string &name, const std::string &key,
                                const std::string &v) const
    {
        // The first match wins. The count() check comes before at(), which throws for a label the
        // sample lacks.
        for (const Sample &s : samples)
            if (s.name == name && s.labels.count(key) && s.labels.at(key) == v)
                return s.value;
        // An empty result keeps a missing series apart from one whose value is 0; the presence
        // checks depend on that difference.
        return std::nullopt;
    }
};

// The exposition as the Prometheus client library's parser reads it.
Parsed parse(const std::string &text)
{
    Parsed p;
    // The script is located through the environment, so a run without the variable fails with a
    // message of its own rather than a Python error.
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    if (source == nullptr) {
        p.said = "HGWLAN_SOURCE_DIR is not set";
        return p;
    }
    // popen carries data one way only, here from the script to the test, so the exposition reaches
    // the script through a file.
    const std::string in = hgw::test::cli::temp_path("prom");
    write_file(in, text);
    // The script's stderr joins its stdout so that a Python traceback ends up in said and shows in
    // the failure message.
    const std::string command = std::string("/usr/bin/python3 ") + source +
                                "/tests/checks/prometheus_samples.py < " + in + " 2>&1";
    FILE *f = popen(command.c_str(), "r");
    if (f != nullptr) {
        char buf[4096];
        size_t n;
        // Reads to the end before pclose, since closing early could kill the script on its next
        // write. pclose returns a wait status, which is 0 only for a normal exit with code 0.
        while ((n = fread(buf, 1, sizeof buf, f)) > 0)
            p.said.append(buf, n);
        p.ok = pclose(f) == 0;
    }
    hgw::test::remove_file(in);
    // A failed script's output is not parsed at all. The null document then covers both failures,
    // and ok is cleared for the case where the script exited with 0 but printed no JSON.
    Json doc(p.ok ? cJSON_Parse(p.said.c_str()) : nullptr);
    if (doc == nullptr) {
        p.ok = false;
        return p;
    }
    const cJSON *item;
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(doc.get(), "families"))
    {
        // The script gives a family as an array of name, type and help.
        p.families[cJSON_GetArrayItem(item, 0)->valuestring] = {
            cJSON_GetArrayItem(item, 1)->valuestring, cJSON_GetArrayItem(item, 2)->valuestring};
    }
    cJSON_ArrayForEach(item, cJSON_GetObjectItemCaseSensitive(doc.get(), "samples"))
    {
        // A sample is an array of name, labels object and value; the labels start empty and are
        // filled from the object's members below.
        Sample s{cJSON_GetArrayItem(item, 0)->valuestring, {},
                 cJSON_GetArrayItem(item, 2)->valuedouble};
        const cJSON *label;
        cJSON_ArrayForEach(label, cJSON_GetArrayItem(item, 1))
        {
            s.labels[label->string] = label->valuestring;
        }
        p.samples.push_back(s);
    }
    return p;
}

// Hostile names as clients and agents give them, and what a label value
// holds once the parser has read it back: invalid UTF-8 became U+FFFD, the
// rest is the name itself.
const struct {
    // name holds the bytes written to the host table, label the text expected back. In the fifth
    // row \xff, the lone \xc3 and the cut-off \xe2\x80 turn into one U+FFFD apiece, three in all.
    // The sixth row splits its literal after \xae because a hex escape takes as many hex digits as
    // follow, and would swallow the e of "evil".
    const char *mac, *name, *label;
    bool wired;
} kHosts[] = {
    {"02:00:00:00:00:01", "nas", "nas", true},
    {"02:00:00:00:00:02", "say \"hi\"", "say \"hi\"", true},
    {"02:00:00:00:00:03", "back\\slash\\", "back\\slash\\", false},
    {"02:00:00:00:00:04", "two\nlines\n", "two\nlines\n", false},
    {"02:00:00:00:00:05", "bad\xff\xc3utf8\xe2\x80", "bad\uFFFD\uFFFDutf8\uFFFD", false},
    {"02:00:00:00:00:06", "\xe2\x80\xae" "evil\xe2\x81\xa6 } 1", "\u202e" "evil\u2066 } 1", false},
    {"02:00:00:00:00:07", "ctl\x1b[2J\t\r", "ctl\x1b[2J\t\r", false},
};
// This MAC is absent from kHosts, so its host is known from the lease server alone and has no
// medium.
const char kLeaseOnly[] = "02:00:00:00:00:09";
// Two entries in Devices, which is the client count the test expects for this agent.
const char kAgentDoc[] =
    R"({"DeviceName":"Office","IpAddr":"192.168.1.2","Devices":[{"DevName":"desk"},{"DevName":"tv"}]})";
// Serves as a file name, and the agent label comes from that name, not from DeviceName in the
// document. It holds the three characters that a label value must escape in the exposition format:
// quote, backslash and newline.
const char kHostileAgent[] = "ap \"x\" \\ y\nz";

// hgwlan_hosts_active is expected even when presence is unknown and it has no samples, so its HELP
// and TYPE must be printed regardless.
const std::set<std::string> kDefaultFamilies = {"hgwlan_hosts", "hgwlan_hosts_active",
                                                "hgwlan_agent_clients",
                                                "hgwlan_agent_age_seconds"};
const std::set<std::string> kPerHostFamilies = {"hgwlan_host_info", "hgwlan_host_active",
                                                "hgwlan_host_last_seen_seconds"};

class CliMetrics : public testing::Test {
protected:
    void SetUp() override
    {
        // Clears first as well as in TearDown, because a run that was killed may have left its
        // files behind.
        hgw::test::clear_dhcp_files();
        fs::remove_all(kStaDir);
        std::vector<LanNetInfoEntry> table;
        unsigned i = 10;
        for (const auto &h : kHosts)
            table.push_back(hgw::test::make_host(
                h.mac, ("192.168.1." + std::to_string(i++)).c_str(), h.name, h.wired));
        hgw::test::write_host_table(table);
        server_.emplace(hgw::test::serve_leases(
            {hgw::test::make_lease(kLeaseOnly, "192.168.1.99", 600, "lease-only")}));
    }
    void TearDown() override
    {
        // Empty if SetUp ended before the server was started; there is nothing to stop then.
        if (server_.has_value())
            hgw::test::stop_dhcp_server(*server_);
        hgw::test::clear_dhcp_files();
        hgw::test::remove_file("/var/lannetinfo");
        fs::remove_all(kStaDir);
    }
    // Writes an agent's file and dates it age seconds back, which is what the age metric is
    // checked against. The ASSERT leaves this helper only, not the test that called it.
    static void agent(const std::string &name, const std::string &text, time_t age)
    {
        fs::create_directories(kStaDir);
        const std::string path = hgw::sim::sta_info_path(name);
        write_file(path, text + "\n");
        // The first entry is the access time, the second the modification time. This must follow
        // the write, which would set the modification time to now.
        const timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    std::optional<hgw::test::Child> server_;
};

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the test goes on with whatever was parsed, perhaps nothing.
Parsed metrics(const std::vector<std::string> &args = {})
{
    std::vector<std::string> line = {"metrics"};
    line.insert(line.end(), args.begin(), args.end());
    const Result r = hgwlan(line);
    EXPECT_EQ(r.code, 0) << describe(line, r);
    Parsed p = parse(r.out);
    EXPECT_TRUE(p.ok) << p.said << "\n" << r.out;
    return p;
}

// The hosts of `hosts --json`, by MAC.
std::map<std::string, Json> hosts_by_mac()
{
    std::map<std::string, Json> out;
    const Result r = hgwlan({"hosts", "--json"});
    Json doc = one_document(r.out);
    const cJSON *h;
    cJSON_ArrayForEach(h, cJSON_GetObjectItemCaseSensitive(doc.get(), "hosts"))
    {
        // Copies the host deeply, since the document that owns it is freed on return. Hosts with
        // the same MAC would collapse into one entry, which the size checks in the tests would
        // show.
        out[text_of(h, "mac")] = Json(cJSON_Duplicate(h, true));
    }
    return out;
}

std::string medium_of(const cJSON *host)
{
    // wired has three states in the JSON: true, false, and null or absent for a host whose medium
    // is not known.
    const cJSON *wired = cJSON_GetObjectItemCaseSensitive(host, "wired");
    return cJSON_IsBool(wired) ? (cJSON_IsTrue(wired) ? "wired" : "wireless") : "unknown";
}

std::string text_or_empty(const cJSON *host, const char *key)
{
    // A null or missing member maps to the empty string, because the metrics print the label with
    // an empty value instead of dropping it.
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(host, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

void expect_families(const Parsed &p, const std::set<std::string> &names)
{
    // Comparing whole sets makes a missing family and an unexpected one both fail.
    std::set<std::string> seen;
    for (const auto &[name, info] : p.families) {
        seen.insert(name);
        EXPECT_EQ(info[0], "gauge") << name;
        EXPECT_FALSE(info[1].empty()) << name << " has no HELP";
    }
    EXPECT_EQ(seen, names);
}

TEST_F(CliMetrics, CountsHostsByMediumAndAgentsByName)
{
    agent("office-ap", kAgentDoc, 0);
    // The document names the device x, so finding the hostile name in a label proves that it came
    // from the file name. The age of 1000 seconds is checked below.
    agent(kHostileAgent, R"({"DeviceName":"x","Devices":[{"DevName":"a"}]})", 1000);
    agent("broken", "not json", 30);
    const Parsed p = metrics();
    expect_families(p, kDefaultFamilies);

    const auto hosts = hosts_by_mac();
    ASSERT_EQ(hosts.size(), std::size(kHosts) + 1);
    // With the fixture's table these counts come to 2 wired, 5 wireless and 1 unknown.
    std::map<std::string, double> by_medium, active_by_medium;
    // Set when at least one host has a non-null active, so the test holds on machines with and
    // without a LAN interface.
    bool presence_known = false;
    for (const auto &[mac, h] : hosts) {
        by_medium[medium_of(h.get())] += 1;
        const cJSON *active = cJSON_GetObjectItemCaseSensitive(h.get(), "active");
        presence_known = presence_known || !cJSON_IsNull(active);
        // Adds 1 for true and 0 for false or null, and creates the entry for the medium either
        // way.
        active_by_medium[medium_of(h.get())] += cJSON_IsTrue(active);
    }
    EXPECT_EQ(by_medium["unknown"], 1);   // the lease-only host
    for (const char *m : {"wired", "wireless", "unknown"}) {
        // An empty optional is unequal to every number, so a missing series fails here even where
        // the expected count is 0.
        EXPECT_EQ(p.value("hgwlan_hosts", "medium", m), by_medium[m]) << m;
        if (presence_known) {
            EXPECT_EQ(p.value("hgwlan_hosts_active", "medium", m), active_by_medium[m]) << m;
        }
    }
    EXPECT_EQ(p.of("hgwlan_hosts").size(), 3u);
    // Presence unknown (no LAN interface here) is no sample rather than 0.
    EXPECT_EQ(p.of("hgwlan_hosts_active").size(), presence_known ? 3u : 0u);

    EXPECT_EQ(p.value("hgwlan_agent_clients", "agent", "office-ap"), 2);
    EXPECT_EQ(p.value("hgwlan_agent_clients", "agent", kHostileAgent), 1);
    // A file that does not parse has no client count, and a 0 would read as an agent without
    // clients. Its age comes from the file's time and is still reported.
    EXPECT_EQ(p.value("hgwlan_agent_clients", "agent", "broken"), std::nullopt);
    EXPECT_EQ(p.of("hgwlan_agent_clients").size(), 2u);
    const auto age = p.value("hgwlan_agent_age_seconds", "agent", kHostileAgent);
    ASSERT_TRUE(age.has_value());
    EXPECT_GE(*age, 1000);
    // The minute of slack allows for a slow run between dating the file and reading it.
    EXPECT_LT(*age, 1060);
    EXPECT_TRUE(p.value("hgwlan_agent_age_seconds", "agent", "broken").has_value());
    EXPECT_EQ(p.of("hgwlan_agent_age_seconds").size(), 3u);
    // rfind from position 0 tests for a prefix. The trailing underscore keeps hgwlan_hosts and
    // hgwlan_hosts_active from matching.
    for (const Sample &s : p.samples)
        EXPECT_EQ(s.name.rfind("hgwlan_host_", 0), std::string::npos) << s.name << " without --per-host";
}

TEST_F(CliMetrics, PerHostSeriesCarryEveryNameAsTheParserReadsItBack)
{
    const Parsed p = metrics({"--per-host"});
    std::set<std::string> families = kDefaultFamilies;
    families.insert(kPerHostFamilies.begin(), kPerHostFamilies.end());
    expect_families(p, families);

    const auto hosts = hosts_by_mac();
    const auto info = p.of("hgwlan_host_info");
    ASSERT_EQ(info.size(), hosts.size());
    for (const Sample &s : info) {
        // The label is looked up with a guard because this runs before the check of the label
        // count, and at() would throw.
        SCOPED_TRACE(s.labels.count("mac") ? s.labels.at("mac") : "(no mac)");
        EXPECT_EQ(s.value, 1);
        // The five are mac, name, ip, ifname and medium. An assertion, since the lookups below
        // throw on a missing label.
        ASSERT_EQ(s.labels.size(), 5u);
        const auto h = hosts.find(s.labels.at("mac"));
        ASSERT_NE(h, hosts.end());
        const cJSON *host = h->second.get();
        EXPECT_EQ(s.labels.at("name"), text_of(host, "name"));
        EXPECT_EQ(s.labels.at("ip"), text_or_empty(host, "ip"));
        EXPECT_EQ(s.labels.at("ifname"), text_or_empty(host, "ifname"));
        EXPECT_EQ(s.labels.at("medium"), medium_of(host));
    }
    // Checks against the literals too: agreement with hosts --json alone would pass if both
    // commands altered a name in the same way.
    for (const auto &h : kHosts) {
        SCOPED_TRACE(h.mac);
        // Stays empty if the host has no series, which then fails the comparison instead of
        // passing for an empty name.
        std::optional<std::string> name;
        for (const Sample &s : info)
            if (s.labels.at("mac") == h.mac)
                name = s.labels.at("name");
        EXPECT_EQ(name, std::string(h.label));
    }
    // Without kernel data here, no host's presence or last frame is known.
    for (const auto &[mac, h] : hosts) {
        const cJSON *active = cJSON_GetObjectItemCaseSensitive(h.get(), "active");
        // The series must exist exactly when the JSON value is not null; the value itself is left
        // to the live test.
        EXPECT_EQ(p.value("hgwlan_host_active", "mac", mac).has_value(), !cJSON_IsNull(active));
        const cJSON *seen = cJSON_GetObjectItemCaseSensitive(h.get(), "last_seen");
        EXPECT_EQ(p.value("hgwlan_host_last_seen_seconds", "mac", mac).has_value(),
                  !cJSON_IsNull(seen));
    }
}

// ------------------------------------------------------------ --output

struct Limited {
    // 126 means the child could not be set up, and 128 plus the signal number that a signal ended
    // it. Neither can be mistaken for the 0 or 1 the cases expect.
    int code = -1;
    std::string out, err;
};

// The command with a file size limit (SIGXFSZ ignored, so a write past it
// fails with EFBIG) and umask 077, as a root cron job may have it.
Limited run_limited(const std::vector<std::string> &args, rlim_t file_limit)
{
    std::vector<std::string> argv = hgw::test::program_command("tools/hgwlan");
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string out = hgw::test::cli::temp_path("lim-out"),
                      err = hgw::test::cli::temp_path("lim-err");
    // Buffered output would otherwise be copied into the child and might be printed twice.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // Opened before the umask and the limit are set. The limit still applies to writes to
        // these two files, so the command's error message has to fit in it as well.
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0)
            _exit(126);
        // The umask, the ignored signal and the limit all survive exec, so the command starts with
        // them in place. By default SIGXFSZ would kill it before it could report the failed write.
        umask(077);
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_limit, file_limit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
        hgw::test::cli::exec_argv(argv);
    }
    int status = 0;
    // Retries when a signal interrupts the wait, so that status is the child's.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    Limited r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    hgw::test::remove_file(out);
    hgw::test::remove_file(err);
    return r;
}

// Lists names at the top level only, which is enough to spot a temporary file left beside the
// target.
std::set<std::string> entries(const std::string &dir)
{
    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

// One row of the --output table: what stands at the target beforehand, the file size limit for the
// run and the exit code expected.
struct OutputCase {
    const char *what;
    const char *target;   // under the test's directory
    enum Setup { kOldFile, kDirectory, kLinkToOther, kNoDirectory } setup;
    rlim_t file_limit;
    int code;
};

TEST_F(CliMetrics, OutputReplacesItsFileWholeOrLeavesTheOldOne)
{
    // Enough hosts for an exposition well past the file limit below.
    std::vector<LanNetInfoEntry> table;
    // Replaces the fixture's table. The index is spread over two bytes to keep addresses unique:
    // host 299 is 02:00:00:00:01:2b at 10.0.1.43.
    for (unsigned i = 0; i < 300; i++) {
        char mac[18], ip[16];
        snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", i >> 8, i & 0xff);
        snprintf(ip, sizeof ip, "10.0.%u.%u", i >> 8, i & 0xff);
        table.push_back(hgw::test::make_host(mac, ip, "a-host-with-a-long-name", i % 2 == 0));
    }
    hgw::test::write_host_table(table);
    // The reference for the bytes the file must hold. No agent files are written in this test, as
    // their ages could differ between two runs.
    const Result direct = hgwlan({"metrics", "--per-host"});
    ASSERT_EQ(direct.code, 0) << describe({"metrics"}, direct);
    // Far above the 4096 bytes allowed in the failing case, so that write is certain to be cut
    // short.
    ASSERT_GT(direct.out.size(), 20000u);

    const std::string dir = hgw::test::cli::temp_path("textfile");
    const std::string kOld = "# the previous scrape\n";
    const OutputCase cases[] = {
        {"a new file replaces the old", "hgwlan.prom", OutputCase::kOldFile, RLIM_INFINITY, 0},
        {"a write that fails", "hgwlan.prom", OutputCase::kOldFile, 4096, 1},
        {"a directory in the way", "hgwlan.prom", OutputCase::kDirectory, RLIM_INFINITY, 1},
        {"a link is replaced, not followed", "hgwlan.prom", OutputCase::kLinkToOther,
         RLIM_INFINITY, 0},
        {"no such directory", "none/hgwlan.prom", OutputCase::kNoDirectory, RLIM_INFINITY, 1},
        {"a directory named", "sub/", OutputCase::kDirectory, RLIM_INFINITY, 1},
    };
    for (const OutputCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from an empty directory, so no case sees what the one before it left.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string target = dir + "/" + c.target;
        const std::string other = dir + "/other";
        switch (c.setup) {
        case OutputCase::kOldFile:
            write_file(target, kOld);
            break;
        case OutputCase::kDirectory:
            // The inner directory shows afterwards whether the one in the way was kept with its
            // contents.
            fs::create_directories(target + "/inside");
            break;
        case OutputCase::kLinkToOther:
            write_file(other, kOld);
            fs::create_symlink(other, target);
            break;
        case OutputCase::kNoDirectory:
            break;
        }
        // Taken after the setup. In the cases that succeed the target already exists, so the set
        // of names must be the same there too.
        const std::set<std::string> before = entries(dir);
        const Limited r = run_limited({"metrics", "--per-host", "--output", target}, c.file_limit);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, "");
        // Nothing left beside the file, whatever happened.
        EXPECT_EQ(entries(dir), before);
        if (c.code != 0) {
            EXPECT_NE(r.err.find("hgwlan: "), std::string::npos);
            if (c.setup == OutputCase::kOldFile) {
                EXPECT_EQ(read_file(target), kOld);
            }
            if (c.setup == OutputCase::kDirectory) {
                EXPECT_TRUE(fs::is_directory(target + "/inside"));
            }
            // The remaining checks describe a file that was replaced.
            continue;
        }
        struct stat st;
        // lstat looks at the link itself. stat would follow it and report a regular file even if
        // the link were still there.
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // The mask drops the file type and keeps the permission bits. Under umask 077 a plain
        // create would give 0600, so the command has to set 0644 itself for other users to read
        // the file.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(read_file(target), direct.out);
        if (c.setup == OutputCase::kLinkToOther) {
            // The old text behind the link shows that the command wrote to the link's place and
            // not through it.
            EXPECT_EQ(read_file(other), kOld);
        }
    }
    fs::remove_all(dir);
}

TEST_F(CliMetrics, TheWrongOptionsAreUsageErrors)
{
    const std::vector<std::vector<std::string>> lines = {
        {"metrics", "--json"}, {"metrics", "--away-after", "0"}, {"metrics", "--output"},
        {"metrics", "--tsv"}, {"metrics", "extra"},
    };
    for (const auto &line : lines) {
        // Exit code 2 and an empty stdout keep a usage error apart from a failed run, which exits
        // with 1.
        const Result r = hgwlan(line);
        EXPECT_EQ(r.code, 2) << describe(line, r);
        EXPECT_EQ(r.out, "") << describe(line, r);
    }
}

// ------------------------------------------------------------ a live LAN

// Presence on the simulated router's real LAN: a client that keeps sending
// is active, a table host that is not there is not, and both agree with
// hosts --json.
TEST(CliMetricsLive, PresenceAgreesWithHosts)
{
    const std::string skip = hgw::sim::lan_unavailable();
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Tries the dump before anything is set up, so a skip leaves nothing to take down.
    hgwcli::Array<hgwcli::nl::NeighbourEntry> probe;
    if (hgwcli::nl::dump_neighbours(probe).state != hgwcli::nl::DumpState::kOk)
        GTEST_SKIP() << "no neighbour dump here, as under qemu-user, which does not translate "
                        "neighbour messages";
    const char kLan[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas   medium=wired    port=1 ifname=eth0
host mac=02:00:00:00:00:0a ip=192.168.1.60 name=gone  medium=wireless        ifname=wl1
client mac=02:00:00:00:00:09 ip=192.168.1.50 name=static-box ifname=eth3
)";
    // config holds the full list and supplies the host table; present leaves out "gone" and is
    // what the LAN is built from. That makes "gone" a host the table lists but nobody answers for,
    // while static-box is on the LAN without a table entry.
    hgw::sim::LanConfig config, present;
    std::string error;
    ASSERT_TRUE(hgw::sim::parse_lan_config(kLan, config, error)) << error;
    ASSERT_TRUE(hgw::sim::parse_lan_config(
        "host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas medium=wired port=1 ifname=eth0\n"
        "client mac=02:00:00:00:00:09 ip=192.168.1.50 name=static-box ifname=eth3\n",
        present, error))
        << error;
    hgw::test::clear_dhcp_files();
    hgw::test::write_host_table(config.hosts);
    ASSERT_TRUE(hgw::sim::lan_up(present, getpid(), error)) << error;
    hgw::sim::TrafficPlan plan;
    // 300 frames at 100 ms apart take 30 seconds, the same span as for_s, so the clients are still
    // sending while the commands below run.
    plan.count = 300;
    plan.every_ms = 100;
    plan.for_s = 30;
    for (const char *mac : {"02:00:00:00:00:01", "02:00:00:00:00:09"})
        ASSERT_TRUE(hgw::sim::lan_send(mac, plan, error)) << error;
    // Both senders seen.
    std::map<std::string, Json> hosts;
    // Gives up after 250 rounds, at least 5 seconds of sleep. It does not fail by itself; the
    // checks after it do if a sender was not seen.
    for (int i = 0; i < 250; i++) {
        hosts = hosts_by_mac();
        if (hosts.count("02:00:00:00:00:01") && hosts.count("02:00:00:00:00:09") &&
            cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(hosts["02:00:00:00:00:01"].get(), "active")) &&
            cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(hosts["02:00:00:00:00:09"].get(), "active")))
            break;
        usleep(20 * 1000);
    }
    const Parsed p = metrics({"--per-host"});
    EXPECT_EQ(p.value("hgwlan_hosts_active", "medium", "wired"), 1);
    // Presence is known here, so the absent wireless host gives a sample of 0, not a missing one.
    EXPECT_EQ(p.value("hgwlan_hosts_active", "medium", "wireless"), 0);
    EXPECT_EQ(p.value("hgwlan_hosts_active", "medium", "unknown"), 1);
    EXPECT_EQ(p.value("hgwlan_hosts", "medium", "unknown"), 1);
    EXPECT_EQ(p.value("hgwlan_host_active", "mac", "02:00:00:00:00:01"), 1);
    EXPECT_EQ(p.value("hgwlan_host_active", "mac", "02:00:00:00:00:09"), 1);
    EXPECT_EQ(p.value("hgwlan_host_active", "mac", "02:00:00:00:00:0a"), 0);
    const auto seen = p.value("hgwlan_host_last_seen_seconds", "mac", "02:00:00:00:00:09");
    ASSERT_TRUE(seen.has_value());
    EXPECT_GE(*seen, 0);
    EXPECT_LT(*seen, 30);
    // No frame from this host was seen, so there is no time to report.
    EXPECT_FALSE(p.value("hgwlan_host_last_seen_seconds", "mac", "02:00:00:00:00:0a").has_value());
    ASSERT_TRUE(hgw::sim::lan_down(error)) << error;
    hgw::test::remove_file("/var/lannetinfo");
}

} // namespace
