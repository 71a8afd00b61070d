// SPDX-License-Identifier: MIT
// hgwlan watch, run as a program against the simulated LAN host table and
// station info directory: which lines each change gives, that a burst gives
// one diff, that a missing or unreadable table gives none, how it ends, and
// that it sleeps while nothing changes; and in the simulated LAN, the
// kernel's side: active, inactive, a port move and addresses coming and
// going.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "lan_config.h"
#include "lan_net.h"
#include "support/cli_run.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"
#include "support/json_schema.h"
#include "support/reliability.h"
#include "vendor_payload.h"

namespace fs = std::filesystem;
using hgw::test::Child;
using hgw::test::cli::Json;
using hgw::test::cli::printed;
using hgw::test::cli::one_document;
using namespace std::chrono_literals;

namespace {

constexpr char kTable[] = "/var/lannetinfo";
const std::string kStaDir = hgw::sim::kStaInfoDir;

// watch's warning when it drops the kernel's side, which it does at once
// under the emulator.
const char kKernelDropped[] = "kernel tables cannot be read";

// Waits for lines scale with the emulator, which starts and runs slower.
bool under_emulator()
{
    const char *e = getenv("HGWLAN_EMULATOR");
    return e != nullptr && e[0] != '\0';
}
int scaled(int ms)
{
    return under_emulator() ? ms * 4 : ms;
}

// Standard error without the emulator's one warning of the kernel's side
// (a test of its own counts it).
std::string apart_from_the_kernel(const std::string &err)
{
    if (!under_emulator())
        return err;
    std::string kept;
    size_t at = 0;
    while (at < err.size()) {
        size_t end = err.find('\n', at);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(at, end - at);
        if (line.find(kKernelDropped) == std::string::npos)
            kept += line;
        at = end;
    }
    return kept;
}

// Three hosts: a wired one, two wireless ones.
const char kBase[] = R"(
host mac=02:00:00:00:00:01 ip=192.168.1.10 name=nas   medium=wired    port=1 ifname=eth0 conn_time=60 tx=1000 rx=1000
host mac=02:00:00:00:00:02 ip=192.168.1.21 name=phone medium=wireless port=0 ifname=wl0  conn_time=60 tx=433  rx=400
host mac=02:00:00:00:00:03 ip=192.168.1.22 name=      medium=wireless port=0 ifname=wl1  conn_time=60 tx=72   rx=65
)";

std::vector<LanNetInfoEntry> hosts_of(const std::string &text)
{
    hgw::sim::LanConfig config;
    std::string error;
    EXPECT_TRUE(hgw::sim::parse_lan_config(text, config, error)) << error;
    return config.hosts;
}

// The table's writer at work: in place, under its lock.
void write_in_place(const std::vector<LanNetInfoEntry> &hosts)
{
    hgw::sim::HostTableWriter writer;
    std::string error;
    ASSERT_TRUE(writer.lock(error) && writer.write(hosts, error)) << error;
}

// hgwlan watch ARGS..., its standard output read line by line through a
// pipe, its standard error kept in a file.
class Watcher {
public:
    explicit Watcher(const std::vector<std::string> &args,
                     const std::vector<std::string> &env = {})
    {
        std::vector<std::string> argv = hgw::test::program_command("tools/hgwlan");
        argv.push_back("watch");
        argv.insert(argv.end(), args.begin(), args.end());
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            abort();
        fflush(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || dup2(fds[1], 1) < 0 || dup2(err, 2) < 0)
                _exit(126);
            for (const auto &e : env)
                putenv(const_cast<char *>(e.c_str()));
            hgw::test::cli::exec_argv(argv);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Watcher()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close_output();
        unlink(err_path_.c_str());
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    pid_t pid() const { return pid_; }
    // Every line read so far.
    const std::vector<std::string> &said() const { return said_; }
    std::string err() const { return hgw::test::read_file(err_path_); }
    void close_output()
    {
        if (out_ >= 0)
            close(out_);
        out_ = -1;
    }

    // The next line, or nothing within timeout_ms.
    std::optional<std::string> line(int timeout_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                said_.push_back(l);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0)
                return std::nullopt;
            pollfd p = {out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0)
                return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    // n lines, each within timeout_ms; fewer when they do not come.
    std::vector<std::string> lines(size_t n, int timeout_ms = scaled(10000))
    {
        std::vector<std::string> got;
        while (got.size() < n) {
            auto l = line(timeout_ms);
            if (!l)
                break;
            got.push_back(*l);
        }
        return got;
    }
    // Exit code (128 + signal for a signal) within timeout_ms; -1 if none.
    int wait(int timeout_ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int status = 0;
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(2ms);
        }
    }
    int stop(int sig = SIGTERM, int timeout_ms = scaled(5000))
    {
        kill(pid_, sig);
        return wait(timeout_ms);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::vector<std::string> said_;
    std::string err_path_ = "/tmp/hgwlan-watch-err-" + std::to_string(getpid()) + "-" +
                            std::to_string(reinterpret_cast<uintptr_t>(this));
};

// Number of inotify watches the process holds (its fdinfo lists each):
// the sign that it is watching, where no line can say so.
size_t inotify_watches(pid_t pid)
{
    size_t n = 0;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo", ec)) {
        std::ifstream in(entry.path());
        for (std::string l; std::getline(in, l);)
            n += l.rfind("inotify wd:", 0) == 0;
    }
    return n;
}

bool wait_until(const std::function<bool()> &ready, int timeout_ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// One JSON line, its newline already taken off.
Json parse_line(const std::string &line)
{
    return one_document(line, "");
}

std::string text_of(const cJSON *o, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(o, key);
    if (cJSON_IsNumber(item))
        return std::to_string(static_cast<long>(item->valuedouble));
    return cJSON_IsString(item) ? item->valuestring : "<none>";
}

std::vector<std::string> keys_of(const cJSON *o)
{
    std::vector<std::string> keys;
    for (const cJSON *i = o != nullptr ? o->child : nullptr; i != nullptr; i = i->next)
        keys.push_back(i->string);
    return keys;
}

// A JSON event line in short: "joined 02:..:04", "left 02:..:02",
// "changed 02:..:01 port 1 -> 4" (each field that differs, in order).
std::string summary(const std::string &line)
{
    const Json e = parse_line(line);
    if (e == nullptr)
        return "<not JSON: " + line + ">";
    std::string s = text_of(e.get(), "event") + " " + text_of(e.get(), "mac");
    if (text_of(e.get(), "event") == "changed") {
        const cJSON *before = cJSON_GetObjectItemCaseSensitive(e.get(), "before");
        const cJSON *after = cJSON_GetObjectItemCaseSensitive(e.get(), "after");
        const auto value = [](const cJSON *side, const char *f) {
            const cJSON *v = cJSON_GetObjectItemCaseSensitive(side, f);
            return cJSON_IsString(v) ? std::string(v->valuestring) : printed(v);
        };
        for (const char *f : {"ip", "name", "ifname", "port", "wired"})
            if (value(before, f) != value(after, f))
                s += std::string(" ") + f + " " + value(before, f) + " -> " + value(after, f);
    }
    return s;
}

std::vector<std::string> summaries(const std::vector<std::string> &lines)
{
    std::vector<std::string> s;
    for (const auto &l : lines)
        s.push_back(summary(l));
    return s;
}

// The signals the simulated server has had (its counter's first line); -1
// without a counter.
// s has the shape of pattern, where 'd' stands for any digit.
bool shaped(const std::string &s, const std::string &pattern)
{
    if (s.size() != pattern.size())
        return false;
    for (size_t i = 0; i < s.size(); i++)
        if (pattern[i] == 'd' ? !isdigit(static_cast<unsigned char>(s[i])) : s[i] != pattern[i])
            return false;
    return true;
}

long udhcpd_signals()
{
    std::ifstream in("/var/run/udhcpd.signals");
    long n = -1;
    in >> n;
    return n;
}

class Watch : public testing::Test {
protected:
    void SetUp() override
    {
        hgw::test::remove_file(kTable);
        fs::remove_all(kStaDir);
        fs::create_directories(kStaDir);
    }
    void TearDown() override
    {
        hgw::test::remove_file(kTable);
        fs::remove_all(kStaDir);
    }

    // A watcher of the table text, ready once its present lines are out.
    std::unique_ptr<Watcher> start(const char *table, std::vector<std::string> args = {})
    {
        const auto hosts = hosts_of(table);
        write_in_place(hosts);
        std::vector<std::string> macs;
        for (const auto &h : hosts)
            macs.emplace_back(reinterpret_cast<const char *>(h.mac), 6);
        std::sort(macs.begin(), macs.end());
        const size_t unique = std::unique(macs.begin(), macs.end()) - macs.begin();
        args.push_back("--initial");
        auto w = std::make_unique<Watcher>(args);
        const auto present = w->lines(unique);
        EXPECT_EQ(present.size(), unique) << w->err();
        return w;
    }
};

// ------------------------------------------------------------ host events

struct HostCase {
    const char *name;
    const char *before;
    const char *after;
    std::vector<std::string> events;
};

void PrintTo(const HostCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchHosts : public Watch, public testing::WithParamInterface<HostCase> {};

// Each change of the table, written in place as the firmware's writer does,
// gives exactly its lines: one diff, compared by MAC, the first record of a
// MAC counting. A host that joins in the same write shows that the diff was
// made where a case expects nothing else.
TEST_P(WatchHosts, GiveTheirLinesAndNoOthers)
{
    const HostCase &c = GetParam();
    auto server = hgw::test::serve_leases({});
    auto w = start(c.before, {"--json"});
    write_in_place(hosts_of(c.after));
    const auto got = summaries(w->lines(c.events.size()));
    EXPECT_EQ(got, c.events) << w->err();
    EXPECT_EQ(w->line(scaled(700)), std::nullopt) << "more lines than the change gives";
    EXPECT_EQ(w->stop(), 0);
    // The device list would signal the server on every reread; watch's
    // loader never does.
    EXPECT_EQ(udhcpd_signals(), 0);
    hgw::test::stop_dhcp_server(server);
}

const char kMarker[] =
    "host mac=02:00:00:00:00:09 ip=192.168.1.99 name=marker medium=wireless ifname=wl0\n";

std::string with(const char *table, const std::string &from, const std::string &to)
{
    std::string t = table;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return t.replace(at, from.size(), to);
}

const std::string kJoin = std::string(kBase) +
    "host mac=02:00:00:00:00:04 ip=192.168.1.40 name=guest medium=wireless ifname=wl0\n";
const std::string kLeave = with(kBase, "host mac=02:00:00:00:00:02", "# ");
const std::string kIp = with(kBase, "ip=192.168.1.21", "ip=192.168.1.29");
const std::string kName = with(kBase, "name=phone", "name=\"Ben's phone\"");
const std::string kIfname = with(kBase, "ifname=wl0", "ifname=wl1");
const std::string kPort = with(kBase, "port=1", "port=4");
const std::string kMedium = with(kBase, "medium=wired", "medium=wireless");
const std::string kUnwatched =
    with(with(kBase, "conn_time=60 tx=1000", "conn_time=99 tx=10").c_str(), "tx=433", "tx=1") +
    kMarker;
const std::string kDupBefore = std::string(kBase) +
    "host mac=02:00:00:00:00:01 ip=192.168.1.77 name=stale medium=wireless ifname=wl1\n";
const std::string kDupLater = std::string(kBase) +
    "host mac=02:00:00:00:00:01 ip=192.168.1.78 name=stale medium=wireless ifname=wl1\n" +
    kMarker;
const std::string kDupFirstGone = with(kDupBefore.c_str(), "host mac=02:00:00:00:00:01 ip=192.168.1.10", "# ");
const std::string kSeveral = with(with(kJoin.c_str(), "host mac=02:00:00:00:00:03", "# ").c_str(),
                                  "ifname=wl0 ", "ifname=wl1 ");

INSTANTIATE_TEST_SUITE_P(
    Changes, WatchHosts,
    testing::Values(
        HostCase{"join", kBase, kJoin.c_str(), {"joined 02:00:00:00:00:04"}},
        HostCase{"leave", kBase, kLeave.c_str(), {"left 02:00:00:00:00:02"}},
        HostCase{"ip", kBase, kIp.c_str(),
                 {"changed 02:00:00:00:00:02 ip 192.168.1.21 -> 192.168.1.29"}},
        HostCase{"name", kBase, kName.c_str(), {"changed 02:00:00:00:00:02 name phone -> Ben's phone"}},
        HostCase{"ifname", kBase, kIfname.c_str(), {"changed 02:00:00:00:00:02 ifname wl0 -> wl1"}},
        HostCase{"port", kBase, kPort.c_str(), {"changed 02:00:00:00:00:01 port 1 -> 4"}},
        HostCase{"medium", kBase, kMedium.c_str(),
                 {"changed 02:00:00:00:00:01 wired true -> false"}},
        // Connected time and rates change all the time: no line.
        HostCase{"unwatched fields", kBase, kUnwatched.c_str(), {"joined 02:00:00:00:00:09"}},
        // A later record of a MAC is not the host: its change is no change.
        HostCase{"later duplicate", kDupBefore.c_str(), kDupLater.c_str(),
                 {"joined 02:00:00:00:00:09"}},
        // Without its first record, the next one of the MAC is the host.
        HostCase{"first of a duplicate gone", kDupBefore.c_str(), kDupFirstGone.c_str(),
                 {"changed 02:00:00:00:00:01 ip 192.168.1.10 -> 192.168.1.77 name nas -> stale "
                  "ifname eth0 -> wl1 port 1 -> 0 wired true -> false"}},
        // Joined and changed in table order, then left.
        HostCase{"several in one write", kBase, kSeveral.c_str(),
                 {"changed 02:00:00:00:00:02 ifname wl0 -> wl1", "joined 02:00:00:00:00:04",
                  "left 02:00:00:00:00:03"}}),
    [](const testing::TestParamInfo<HostCase> &info) {
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), ' ', '_');
        return n;
    });

TEST_F(Watch, TextLinesStartWithTheLocalTimeAndJsonLinesCarryEveryField)
{
    // Five hours east of UTC, so that a UTC stamp in a text line shows.
    const char kZone[] = "TZ=HGW-5";
    auto text = std::make_unique<Watcher>(std::vector<std::string>{"--initial"},
                                          std::vector<std::string>{kZone});
    write_in_place(hosts_of(kBase));   // the first table: present lines
    const auto present = text->lines(3);
    ASSERT_EQ(present.size(), 3u) << text->err();
    auto json = std::make_unique<Watcher>(std::vector<std::string>{"--json", "--initial"});
    ASSERT_EQ(json->lines(3).size(), 3u) << json->err();

    write_in_place(hosts_of(kSeveral.c_str()));
    const time_t now = time(nullptr);
    const auto lines = text->lines(3);
    ASSERT_EQ(lines.size(), 3u) << text->err();
    std::vector<std::string> rest;
    for (const auto &l : lines) {
        const std::string stamp = l.substr(0, 19);
        ASSERT_TRUE(shaped(stamp, "dddd-dd-dd dd:dd:dd") && l[19] == ' ') << l;
        tm t = {};
        ASSERT_NE(strptime(stamp.c_str(), "%Y-%m-%d %H:%M:%S", &t), nullptr);
        // Local time of HGW-5 is UTC + 5 h.
        const long shown = static_cast<long>(timegm(&t)) - 5 * 3600;
        EXPECT_LE(std::labs(shown - static_cast<long>(now)), 5) << l;
        rest.push_back(l.substr(20));
    }
    // A host without a table name is named by its MAC (watch reads no leases).
    EXPECT_EQ(present[2].substr(20), "present 02:00:00:00:00:03 ip=192.168.1.22 "
                                     "name=02-00-00-00-00-03 ifname=wl1 port=0 medium=wireless");
    EXPECT_EQ(rest, (std::vector<std::string>{
                        "changed 02:00:00:00:00:02 name=phone ifname wl0 -> wl1",
                        "joined  02:00:00:00:00:04 ip=192.168.1.40 name=guest ifname=wl0 port=0 "
                        "medium=wireless",
                        "left    02:00:00:00:00:03 ip=192.168.1.22 name=02-00-00-00-00-03 ifname=wl1 port=0 "
                        "medium=wireless"}));

    const auto events = json->lines(3);
    ASSERT_EQ(events.size(), 3u) << json->err();
    const std::vector<std::string> host_keys = {"schema", "event",       "at",     "mac",
                                                "ip",     "name",        "name_source",
                                                "ifname", "port",        "wired"};
    const std::vector<std::string> field_keys = {"ip",     "name", "name_source",
                                                 "ifname", "port", "wired"};
    for (const auto &l : events) {
        const Json e = parse_line(l);
        ASSERT_NE(e, nullptr);
        const std::string event = text_of(e.get(), "event");
        std::vector<std::string> want = host_keys;
        if (event == "changed") {
            want.push_back("before");
            want.push_back("after");
            for (const char *side : {"before", "after"})
                EXPECT_EQ(keys_of(cJSON_GetObjectItemCaseSensitive(e.get(), side)), field_keys);
        }
        EXPECT_EQ(keys_of(e.get()), want) << l;
        const std::string at = text_of(e.get(), "at");
        EXPECT_TRUE(shaped(at, "dddd-dd-ddTdd:dd:dd.dddZ")) << at;
        tm t = {};
        ASSERT_NE(strptime(at.c_str(), "%Y-%m-%dT%H:%M:%S", &t), nullptr);
        EXPECT_LE(std::labs(static_cast<long>(timegm(&t)) - static_cast<long>(now)), 5) << at;
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(e.get(), "port"))) << l;
    }
    const Json changed = parse_line(events[0]);
    EXPECT_EQ(text_of(changed.get(), "ifname"), "wl1");   // the host as it is now
    EXPECT_EQ(text_of(cJSON_GetObjectItemCaseSensitive(changed.get(), "before"), "ifname"), "wl0");
    const Json left = parse_line(events[2]);
    EXPECT_EQ(text_of(left.get(), "ip"), "192.168.1.22");   // the host as it was
    EXPECT_EQ(text->stop(SIGINT), 0);
    EXPECT_EQ(json->stop(), 0);
}

// ------------------------------------------------------------ settling

// Twenty writes 5 ms apart (one settle time restarted again and again) make
// one diff from the first table to the last: a host that joined and left
// meanwhile, and the addresses a host had on the way, are never shown.
TEST_F(Watch, ABurstOfWritesGivesOneDiff)
{
    auto w = start(kBase, {"--json"});
    for (int i = 1; i <= 20; i++) {
        std::string table = std::string(kBase) +
                            "host mac=02:00:00:00:00:04 ip=192.168.1." + std::to_string(100 + i) +
                            " name=guest medium=wireless ifname=wl0\n";
        if (i >= 5 && i < 12)
            table += "host mac=02:00:00:00:00:05 ip=192.168.1.50 name=passing medium=wireless\n";
        write_in_place(hosts_of(table.c_str()));
        std::this_thread::sleep_for(5ms);
    }
    const auto got = w->lines(1);
    ASSERT_EQ(summaries(got), std::vector<std::string>{"joined 02:00:00:00:00:04"}) << w->err();
    const Json joined = parse_line(got[0]);
    EXPECT_EQ(text_of(joined.get(), "ip"), "192.168.1.120");
    EXPECT_EQ(w->line(scaled(700)), std::nullopt);
    EXPECT_EQ(w->stop(), 0);
}

// Writes that never pause are still shown: the settle time ends 500 ms after
// the first event at the latest, so a steady stream gives a diff every half
// second or so, not one per write and not none. The stream lasts 1.5 s, and
// on until two lines have come while it ran, however the CPUs are shared.
TEST_F(Watch, AStreamOfWritesIsShownAtLeastEveryHalfSecond)
{
    auto w = start(kBase, {"--json"});
    hgw::test::Signal done;
    hgw::test::SharedCounts seen;
    auto writer = Child::spawn([&] {
        const int64_t start = hgw::test::monotonic_ms();
        const int64_t end = start + 1500, bound = start + hgw::test::kProgressBoundMs;
        for (int i = 0; (hgw::test::monotonic_ms() < end || seen[0] < 2) && hgw::test::monotonic_ms() < bound;
             i++) {
            write_in_place(hosts_of(with(kBase, "port=1", "port=" + std::to_string(2 + i % 200)).c_str()));
            std::this_thread::sleep_for(10ms);
        }
        done.notify();
        return 0;
    });
    size_t during = 0;
    while (!done.wait(0)) {
        if (w->line(50))
            seen[0] = static_cast<long>(++during);
    }
    EXPECT_EQ(writer.wait(), 0);
    size_t after = 0;
    while (w->line(scaled(700)))
        after++;
    EXPECT_GE(during, 2u) << "lines while about 150 writes came in 1.5 s";
    EXPECT_LE(during + after, 8u);
    EXPECT_EQ(w->stop(), 0);
}

// ------------------------------------------------------------ missing or unreadable tables

TEST_F(Watch, ATableThatDisappearsAndComesBackIsNotEveryoneLeaving)
{
    auto w = start(kBase, {"--json"});
    hgw::test::remove_file(kTable);
    EXPECT_EQ(w->line(scaled(500)), std::nullopt) << "a missing table is no news";
    // Back as a new file, as a writer that replaces it would put it.
    hgw::test::write_host_table(hosts_of(kIfname.c_str()));
    EXPECT_EQ(summaries(w->lines(1)),
              std::vector<std::string>{"changed 02:00:00:00:00:02 ifname wl0 -> wl1"});
    // The new file is the one watched now.
    write_in_place(hosts_of(kJoin.c_str()));
    EXPECT_EQ(summaries(w->lines(2)), (std::vector<std::string>{
                                          "changed 02:00:00:00:00:02 ifname wl1 -> wl0",
                                          "joined 02:00:00:00:00:04"}));
    EXPECT_EQ(w->stop(), 0);
}

TEST_F(Watch, ATableThatDoesNotExistYetIsWaitedFor)
{
    Watcher w({"--json", "--initial"});
    // Said once it watches and has found no table.
    ASSERT_TRUE(wait_until(
        [&] {
            return w.err().find("no LAN host table at /var/lannetinfo; waiting for it") !=
                   std::string::npos;
        },
        scaled(5000)))
        << w.err();
    // The first table read is where comparing starts: its hosts are
    // present, not joined.
    hgw::test::write_host_table(hosts_of(kBase));
    const auto first = w.lines(3);
    ASSERT_EQ(first.size(), 3u) << w.err();
    for (const auto &l : first)
        EXPECT_EQ(summary(l).rfind("present ", 0), 0u) << l;
    write_in_place(hosts_of(kLeave.c_str()));
    EXPECT_EQ(summaries(w.lines(1)), std::vector<std::string>{"left 02:00:00:00:00:02"});
    EXPECT_EQ(w.stop(), 0);
}

struct FailedLoad {
    const char *name;
    void (*put)();   // puts something at the table's path that cannot be loaded
};

void PrintTo(const FailedLoad &c, std::ostream *os)
{
    *os << c.name;
}

class WatchFailedLoad : public Watch, public testing::WithParamInterface<FailedLoad> {};

// get_lan_net_info gives -3 for these: no lines, and the next table read is
// compared with the last one seen, not with an empty LAN.
TEST_P(WatchFailedLoad, GivesNoLinesAndTheNextLoadComparesWithTheLastTableSeen)
{
    auto w = start(kBase, {"--json"});
    GetParam().put();
    {
        LanNetInfoEntry *table = nullptr;
        int count = 0;
        hgw::test::OutputCapture quiet;
        ASSERT_EQ(get_lan_net_info(&table, &count), -3) << "the case does not fail the load";
        free(table);
    }
    EXPECT_EQ(w->line(scaled(500)), std::nullopt);
    hgw::test::write_host_table(hosts_of(kPort.c_str()));
    EXPECT_EQ(summaries(w->lines(1)),
              std::vector<std::string>{"changed 02:00:00:00:00:01 port 1 -> 4"});
    EXPECT_EQ(w->line(scaled(500)), std::nullopt);
    EXPECT_EQ(w->stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WatchFailedLoad,
    testing::Values(
        FailedLoad{"symlink_loop",
                   [] {
                       ASSERT_EQ(symlink(kTable, "/var/lannetinfo.new"), 0);
                       ASSERT_EQ(rename("/var/lannetinfo.new", kTable), 0);
                   }},
        FailedLoad{"socket", [] {
                       hgw::test::remove_file(kTable);
                       const int s = socket(AF_UNIX, SOCK_STREAM, 0);
                       sockaddr_un a = {};
                       a.sun_family = AF_UNIX;
                       strcpy(a.sun_path, kTable);
                       ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
                       close(s);
                   }}),
    [](const testing::TestParamInfo<FailedLoad> &info) { return std::string(info.param.name); });

// ------------------------------------------------------------ agents

TEST_F(Watch, StationInfoFilesGiveAgentLines)
{
    std::ofstream(kStaDir + "/old.info") << "{}\n";
    auto w = start(kBase, {"--json"});
    const auto store = [](const char *agent, const char *text) {
        hgw::test::OutputCapture quiet;
        EXPECT_EQ(map_write_sta_info_to_file(hgw::sim::sta_info_path(agent).c_str(), text), 0);
    };
    const auto agent_lines = [&](size_t n) {
        std::vector<std::string> s;
        for (const auto &l : w->lines(n)) {
            const Json e = parse_line(l);
            EXPECT_EQ(keys_of(e.get()), (std::vector<std::string>{"schema", "event", "at", "agent"})) << l;
            s.push_back(text_of(e.get(), "event") + " " + text_of(e.get(), "agent"));
        }
        return s;
    };
    store("ap-1", R"({"Devices":[]})");
    EXPECT_EQ(agent_lines(1), std::vector<std::string>{"agent_added ap-1"});
    store("ap-1", R"({"Devices":[{}]})");
    EXPECT_EQ(agent_lines(1), std::vector<std::string>{"agent_updated ap-1"});
    fs::remove(kStaDir + "/old.info");
    std::ofstream(kStaDir + "/not-an-agent.txt") << "x";
    EXPECT_EQ(agent_lines(1), std::vector<std::string>{"agent_removed old"});
    // A file written and removed within one settle time was never there.
    store("brief", "{}");
    fs::remove(kStaDir + "/brief.info");
    EXPECT_EQ(w->line(scaled(500)), std::nullopt);
    // The whole directory gone, then back: its agents go and come.
    fs::remove_all(kStaDir);
    EXPECT_EQ(agent_lines(1), std::vector<std::string>{"agent_removed ap-1"});
    fs::create_directories(kStaDir);
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(200)));
    store("ap-2", "{}");
    EXPECT_EQ(agent_lines(1), std::vector<std::string>{"agent_added ap-2"});
    EXPECT_EQ(w->stop(), 0);
}

// Names: the table's or the MAC, with no lease read; with --leases, a
// lease's host name names a host the table leaves nameless, from one lease
// read (one signal to the server) per settled change.
TEST_F(Watch, LeasesNameHostsOnlyWhenAsked)
{
    auto server = hgw::test::serve_leases(
        {hgw::test::make_lease("02:00:00:00:00:03", "192.168.1.22", 600, "tablet")});
    for (const bool leases : {false, true}) {
        SCOPED_TRACE(leases);
        std::vector<std::string> args = {"--json"};
        if (leases)
            args.push_back("--leases");
        const long signals = udhcpd_signals();
        auto w = start(kBase, args);
        const std::string joined = kBase + std::string("host mac=02:00:00:00:00:04 "
                                                       "ip=192.168.1.40 name=guest medium=wireless "
                                                       "ifname=wl0\n");
        write_in_place(hosts_of(joined.c_str()));
        ASSERT_NE(w->line(scaled(2000)), std::nullopt) << w->err();
        // 02:..:03 leaves: its line names it.
        write_in_place(hosts_of(
            with(joined.c_str(), "host mac=02:00:00:00:00:03", "host mac=02:00:00:00:00:33").c_str()));
        std::vector<std::string> lines = w->lines(2);
        ASSERT_EQ(lines.size(), 2u) << w->err();
        const Json left = parse_line(lines[0].find("\"left\"") != std::string::npos ? lines[0] : lines[1]);
        EXPECT_EQ(text_of(left.get(), "mac"), "02:00:00:00:00:03");
        EXPECT_EQ(text_of(left.get(), "name"), leases ? "tablet" : "02-00-00-00-00-03");
        EXPECT_EQ(text_of(left.get(), "name_source"), leases ? "lease" : "mac");
        EXPECT_EQ(w->stop(), 0);
        // The first table, the join and the move: three reads with --leases.
        EXPECT_EQ(udhcpd_signals() - signals, leases ? 3 : 0);
    }
    hgw::test::stop_dhcp_server(server);
}

// An ok agent whose file is not written again turns stale at its deadline
// (no poll finds it): one agent_updated line with "state": "stale", once; a
// file already stale at the start, or one that is no document, gives none.
// Written again, it is fresh, and turns stale again later.
TEST_F(Watch, AnAgentThatGoesQuietTurnsStaleAtItsDeadline)
{
    const std::string doc = R"({"Devices":[]})";
    std::ofstream(kStaDir + "/long-gone.info") << doc << "\n";
    const timespec old[2] = {{time(nullptr) - 100, 0}, {time(nullptr) - 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (kStaDir + "/long-gone.info").c_str(), old, 0), 0);
    std::ofstream(kStaDir + "/junk.info") << "not json\n";
    std::ofstream(kStaDir + "/quiet.info") << doc << "\n";
    auto w = start(kBase, {"--json", "--stale-after", "1"});
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        // Its deadline lies 1 to 2 s ahead; the kill is far beyond.
        const auto l = w->line(scaled(10000));
        ASSERT_NE(l, std::nullopt) << w->err();
        const Json e = parse_line(*l);
        EXPECT_EQ(text_of(e.get(), "event"), "agent_updated") << *l;
        EXPECT_EQ(text_of(e.get(), "agent"), "quiet") << *l;
        EXPECT_EQ(text_of(e.get(), "state"), "stale") << *l;
        EXPECT_EQ(w->line(scaled(300)), std::nullopt) << "told once";
        if (round == 0) {
            std::ofstream(kStaDir + "/quiet.info") << doc << "\n";
            const auto updated = w->line(scaled(2000));
            ASSERT_NE(updated, std::nullopt);
            // Written: an update of its own, without a state.
            EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(parse_line(*updated).get(), "state"),
                      nullptr)
                << *updated;
        }
    }
    EXPECT_EQ(w->stop(), 0);
}

// A station info directory that is a link is refused, as the receiver
// refuses it: the agents behind it are no one's, the command says so once,
// and a file written there gives no line.
TEST_F(Watch, AStationInfoDirectoryThatIsALinkHoldsNoAgents)
{
    fs::remove_all(kStaDir);
    const std::string real = "/var/tmp/elsewhere";
    fs::remove_all(real);
    fs::create_directories(real);
    std::ofstream(real + "/planted.info") << "{}\n";
    ASSERT_EQ(symlink(real.c_str(), kStaDir.c_str()), 0);
    auto w = start(kBase, {"--json"});
    std::ofstream(real + "/planted.info") << "{\"Devices\":[]}\n";
    std::ofstream(real + "/new.info") << "{}\n";
    EXPECT_EQ(w->line(scaled(500)), std::nullopt) << w->err();
    EXPECT_EQ(w->stop(), 0);
    const std::string line = "hgwlan: station info directory " + kStaDir +
                             " refused: a symbolic link; no agents\n";
    EXPECT_EQ(apart_from_the_kernel(w->err()), line);
    fs::remove_all(kStaDir);
    fs::remove_all(real);
    fs::create_directories(kStaDir);
}

// ------------------------------------------------------------ options and ending

TEST_F(Watch, InitialCountAndTimeout)
{
    // --initial: one present line per MAC, in table order.
    auto w = start(kDupBefore.c_str(), {"--json"});   // start() reads 4 lines
    EXPECT_EQ(w->line(scaled(500)), std::nullopt) << "a MAC's later record is no host";
    EXPECT_EQ(w->stop(), 0);

    // Without --initial the first line is a change.
    write_in_place(hosts_of(kBase));
    Watcher plain({"--json"});
    ASSERT_TRUE(wait_until([&] { return inotify_watches(plain.pid()) >= 3; }, scaled(5000)));
    std::this_thread::sleep_for(std::chrono::milliseconds(scaled(200)));
    write_in_place(hosts_of(kLeave.c_str()));
    EXPECT_EQ(summaries(plain.lines(1)), std::vector<std::string>{"left 02:00:00:00:00:02"});
    EXPECT_EQ(plain.stop(), 0);

    // --count counts present lines too, and ends the command by itself.
    write_in_place(hosts_of(kBase));
    Watcher two({"--initial", "--count", "2"});
    EXPECT_EQ(two.lines(3).size(), 2u);
    EXPECT_EQ(two.wait(scaled(5000)), 0);
    Watcher four({"--initial", "--count", "4"});
    ASSERT_EQ(four.lines(3).size(), 3u);
    write_in_place(hosts_of(kJoin.c_str()));
    EXPECT_EQ(four.lines(2).size(), 1u);
    EXPECT_EQ(four.wait(scaled(5000)), 0);

    // --timeout: exit 0 after that long, not before.
    const auto start_time = std::chrono::steady_clock::now();
    Watcher timed({"--timeout", "1"});
    EXPECT_EQ(timed.wait(scaled(6000)), 0) << timed.err();
    EXPECT_GE(std::chrono::steady_clock::now() - start_time, 1000ms);
}

TEST_F(Watch, BadCountsAndTimeoutsAreUsageErrors)
{
    for (const auto &args : std::vector<std::vector<std::string>>{
             {"--count", "0"}, {"--count", "x"}, {"--count", "-1"}, {"--count", "3x"},
             {"--timeout", "0"}, {"--timeout", "1.5"}, {"--timeout", ""}, {"--timeout", "99999999999999999999"}}) {
        Watcher w(args);
        EXPECT_EQ(w.wait(scaled(5000)), 2) << args[0] << " " << args[1];
        EXPECT_NE(w.err().find("wants a whole number"), std::string::npos) << w.err();
        EXPECT_EQ(w.line(0), std::nullopt);
    }
}

// True while some process waits for a lock on the table (a "->" line of
// /proc/locks for its inode).
bool table_lock_awaited()
{
    struct stat st;
    if (stat(kTable, &st) != 0)
        return false;
    // MAJ:MIN:INODE, as /proc/locks writes them: other sandboxes' tmpfs
    // have inodes of the same numbers.
    char id[64];
    snprintf(id, sizeof id, " %02x:%02x:%llu ", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    const std::string inode = id;
    std::ifstream in("/proc/locks");
    for (std::string l; std::getline(in, l);)
        if (l.find("->") != std::string::npos && l.find(inode) != std::string::npos)
            return true;
    return false;
}

struct StopCase {
    const char *name;
    int sig;
    bool lock_held;
};

void PrintTo(const StopCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchStops : public Watch, public testing::WithParamInterface<StopCase> {};

// SIGINT and SIGTERM end it with exit 0, also while the library waits for
// the table's lock, which the writer here never gives up: the handlers cut
// the wait (no SA_RESTART), again and again until the library returns.
TEST_P(WatchStops, WithExitZero)
{
    const StopCase &c = GetParam();
    // The library's table wait must be cut by the signal.
    if (c.lock_held)
        HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    auto w = start(kBase);
    hgw::test::Signal locked;
    std::optional<Child> writer;
    if (c.lock_held) {
        writer.emplace(Child::spawn([&] {
            hgw::sim::HostTableWriter table;
            std::string error;
            if (!table.lock(error) || !table.write(hosts_of(kJoin.c_str()), error))
                return 1;
            locked.notify();
            pause();
            return 0;
        }));
        ASSERT_TRUE(locked.wait());
        // The lock is awaited at once, in a blocking wait (or not at all
        // when the library polls for it).
        wait_until(table_lock_awaited, scaled(3000));
    } else {
        std::this_thread::sleep_for(200ms);
    }
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(w->stop(c.sig, scaled(2000)), 0) << w->err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    std::printf("[ INFO     ] ended %lld ms after the signal\n", static_cast<long long>(took.count()));
    if (writer) {
        EXPECT_EQ(kill(writer->pid(), 0), 0) << "the writer still holds the lock";
    }
    EXPECT_EQ(w->line(0), std::nullopt) << "no lines from a table that could not be read";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, WatchStops,
    testing::Values(StopCase{"sigterm_idle", SIGTERM, false}, StopCase{"sigint_idle", SIGINT, false},
                    StopCase{"sigterm_lock_held", SIGTERM, true},
                    StopCase{"sigint_lock_held", SIGINT, true}),
    [](const testing::TestParamInfo<StopCase> &info) { return std::string(info.param.name); });

TEST_F(Watch, AClosedPipeEndsItWithExitZero)
{
    auto w = start(kBase);
    w->close_output();
    write_in_place(hosts_of(kJoin.c_str()));
    EXPECT_EQ(w->wait(scaled(5000)), 0) << w->err();
    EXPECT_EQ(apart_from_the_kernel(w->err()), "");
}

long voluntary_switches(pid_t pid)
{
    long sum = 0;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "status");
        for (std::string l; std::getline(in, l);)
            if (l.rfind("voluntary_ctxt_switches:", 0) == 0)
                sum += std::stol(l.substr(l.find(':') + 1));
    }
    return sum;
}

// While nothing changes, it does not run at all: not one voluntary context
// switch of any of its threads in two seconds (any timer or poll would show).
// Writes to other files of the table's directory are nothing to it either.
TEST_F(Watch, SleepsWhileNothingChanges)
{
    const std::string other = "/var/other-run-time-file";
    hgw::test::write_file(other, "0");
    auto w = start(kBase);
    std::this_thread::sleep_for(300ms);
    const long before = voluntary_switches(w->pid());
    for (int i = 0; i < 10; i++) {
        std::ofstream(other, std::ios::app) << i;
        std::this_thread::sleep_for(200ms);
    }
    const long after = voluntary_switches(w->pid());
    EXPECT_EQ(after, before) << "woke up while idle";
    EXPECT_EQ(w->stop(), 0);
    hgw::test::remove_file(other);
}

// ------------------------------------------------------------ the kernel's side

// The emulator answers neighbour requests with EOPNOTSUPP and neighbour
// notifications with EINVAL: there the kernel's side is dropped at once.
const char kNoKernelUnderEmulator[] =
    "the emulator does not translate neighbour messages: watch drops the kernel's side";

size_t count_of(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

// Under the emulator the kernel's side goes with one warning, and the
// table's lines come as before; on the host it stays, without a word.
TEST_F(Watch, TheKernelsSideIsDroppedWithOneWarningWhereItCannotBeRead)
{
    auto w = start(kBase, {"--json"});
    write_in_place(hosts_of(kJoin.c_str()));
    EXPECT_EQ(summaries(w->lines(1)), std::vector<std::string>{"joined 02:00:00:00:00:04"});
    EXPECT_EQ(w->stop(), 0);
    EXPECT_EQ(count_of(w->err(), kKernelDropped), under_emulator() ? 1u : 0u) << w->err();
}

// Shortened neighbour timers on the router's bridge, so that an entry
// confirmed once turns STALE within about a second and one whose address
// is gone fails within a second or two, instead of half a minute. No delay
// before the first probe: with one as long as the reachable time, each
// answered probe counts as a use and the entry would never turn STALE.
void quick_neighbour_timers()
{
    for (const char *family : {"ipv4", "ipv6"}) {
        const std::string dir = std::string("/proc/sys/net/") + family + "/neigh/" +
                                hgw::sim::kLanBridge + "/";
        for (const auto &[name, value] :
             std::vector<std::pair<const char *, const char *>>{{"base_reachable_time_ms", "1000"},
                                                               {"delay_first_probe_time", "0"},
                                                               {"retrans_time_ms", "200"},
                                                               {"ucast_solicit", "1"},
                                                               {"mcast_solicit", "1"}}) {
            std::ofstream f(dir + name);
            f << value;
            f.close();
            EXPECT_TRUE(f) << dir << name;
        }
    }
}

// Three clients that only the kernel sees, behind eth0 and eth1.
const char kLan[] = R"(
client mac=02:00:00:00:00:41 ip=192.168.1.41 ifname=eth0
client mac=02:00:00:00:00:42 ip=192.168.1.42 ifname=eth0
client mac=02:00:00:00:00:43 ip=192.168.1.43 ifname=eth1
)";
const char kA[] = "02:00:00:00:00:41", kB[] = "02:00:00:00:00:42", kC[] = "02:00:00:00:00:43";

class WatchLan : public Watch {
protected:
    void SetUp() override
    {
        if (under_emulator()) {
            GTEST_SKIP() << kNoKernelUnderEmulator;
        }
        const std::string why = hgw::sim::lan_unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << "no simulated LAN here: " << why;
        }
        Watch::SetUp();
        write_in_place({});   // an empty table: every host is the kernel's
    }
    void TearDown() override
    {
        std::string error;
        if (up_) {
            EXPECT_TRUE(hgw::sim::lan_down(error)) << error;
        }
        expect_lines_match_the_schema();
        watchers_.clear();
        Watch::TearDown();
    }

    // Every JSON line the watchers gave, against docs/json/watch.schema.json
    // (Debian's python3-jsonschema, as the schema test checks the others).
    void expect_lines_match_the_schema()
    {
        const char *source = getenv("HGWLAN_SOURCE_DIR");
        std::string lines;
        for (const auto &w : watchers_)
            for (const std::string &l : w->said())
                if (!l.empty() && l[0] == '{')
                    lines += l + "\n";
        if (source == nullptr || lines.empty())
            return;
        const std::string file = hgw::test::cli::temp_path("watch-lan");
        hgw::test::write_file(file, lines);
        std::string said;
        EXPECT_EQ(hgw::test::check_schemas({"watch=" + file}, said), 0) << said << lines;
        hgw::test::remove_file(file);
    }

    void lan_up()
    {
        hgw::sim::LanConfig config;
        std::string error;
        ASSERT_TRUE(hgw::sim::parse_lan_config(kLan, config, error)) << error;
        ASSERT_TRUE(hgw::sim::lan_up(config, getpid(), error)) << error;
        up_ = true;
        quick_neighbour_timers();
    }

    // watch --json ARGS, its first view taken (the kernel's side starts
    // comparing there).
    Watcher &watch(std::vector<std::string> args, bool json = true)
    {
        if (json)
            args.insert(args.begin(), "--json");
        watchers_.push_back(std::make_unique<Watcher>(args));
        Watcher &w = *watchers_.back();
        EXPECT_TRUE(wait_until([&] { return inotify_watches(w.pid()) >= 3; }, scaled(5000)));
        std::this_thread::sleep_for(std::chrono::milliseconds(scaled(200)));
        return w;
    }

    // which sends a datagram to the router every every_ms, for up to for_s.
    void send(const char *which, unsigned every_ms = 200, unsigned for_s = 30)
    {
        hgw::sim::TrafficPlan plan;
        plan.every_ms = every_ms;
        plan.for_s = for_s;
        plan.count = for_s * 1000 / every_ms;
        std::string error;
        ASSERT_TRUE(hgw::sim::lan_send(which, plan, error)) << error;
    }

    bool up_ = false;
    std::vector<std::unique_ptr<Watcher>> watchers_;
};

// An event line of the kernel's side in short: "EVENT MAC REASON PORT",
// "address_added MAC ADDRESS", "changed MAC OLD -> NEW".
std::string kernel_summary(const cJSON *e)
{
    const std::string event = text_of(e, "event");
    std::string s = event + " " + text_of(e, "mac");
    if (event == "address_added" || event == "address_removed")
        return s + " " + text_of(e, "address");
    if (event == "changed")
        return s + " " + text_of(cJSON_GetObjectItemCaseSensitive(e, "before"), "bridge_port") +
               " -> " + text_of(cJSON_GetObjectItemCaseSensitive(e, "after"), "bridge_port");
    return s + " " + text_of(e, "active_reason") + " " + text_of(e, "bridge_port");
}

// Reads lines until one whose summary starts with want; every summary read
// on the way into seen. nullopt when none came within timeout_ms.
std::optional<std::string> wait_for(Watcher &w, const std::string &want, int timeout_ms,
                                    std::vector<std::string> *seen = nullptr)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        const auto line = w.line(static_cast<int>(left.count()));
        if (!line)
            return std::nullopt;
        const Json e = parse_line(*line);
        if (e == nullptr)
            continue;
        const std::string s = kernel_summary(e.get());
        if (seen != nullptr)
            seen->push_back(s);
        if (s.rfind(want, 0) == 0)
            return *line;
    }
}

bool any_starts(const std::vector<std::string> &lines, const std::string &part)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.rfind(part, 0) == 0; });
}

// The LAN comes up while watch runs: each client's first frames give its
// active line, with the bridge's port and a reason of the rule, and the
// event carries every key of its kind.
TEST_F(WatchLan, AClientThatStartsSendingIsActive)
{
    Watcher &w = watch({});
    lan_up();
    send(kA);
    std::vector<std::string> seen;
    const auto line = wait_for(w, std::string("active ") + kA, scaled(10000), &seen);
    ASSERT_NE(line, std::nullopt) << w.err();
    const Json e = parse_line(*line);
    const std::string reason = text_of(e.get(), "active_reason");
    EXPECT_TRUE(reason == "fdb_seen" || reason == "neigh_reachable") << *line;
    EXPECT_EQ(text_of(e.get(), "bridge_port"), "eth0");
    EXPECT_EQ(text_of(e.get(), "name"), "02-00-00-00-00-41");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(e.get(), "active"))) << *line;
    EXPECT_EQ(keys_of(e.get()),
              (std::vector<std::string>{"schema", "event", "at", "mac", "name", "name_source",
                                        "bridge_port", "active", "active_reason",
                                        "active_last_change"}));
    const std::string changed = text_of(e.get(), "active_last_change");
    EXPECT_EQ(changed, text_of(e.get(), "at"));
    // Its addresses as the router's neighbour table learns them (in the
    // same view as the evidence, or a later one).
    const std::string added = std::string("address_added ") + kA + " 192.168.1.41";
    EXPECT_TRUE(any_starts(seen, added) ||
                wait_for(w, added, scaled(10000), &seen) != std::nullopt)
        << w.err() << testing::PrintToString(seen);
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(w.err().find(kKernelDropped), std::string::npos) << w.err();
}

// An --away-after past the bridge's ageing time (300 s) is said once, also
// when the bridge comes only after watch started.
TEST_F(WatchLan, AnAwayAfterPastTheBridgesAgeingTimeIsSaidOnce)
{
    Watcher &w = watch({"--away-after", "99999"});
    lan_up();
    send(kA);
    ASSERT_NE(wait_for(w, std::string("active ") + kA, scaled(10000)), std::nullopt) << w.err();
    send(kB);
    ASSERT_NE(wait_for(w, std::string("active ") + kB, scaled(10000)), std::nullopt) << w.err();
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(count_of(w.err(), "--away-after 99999 is longer than the bridge's ageing time (300 s)"),
              1u)
        << w.err();
}

// A client that goes quiet is inactive (not_seen) once its last frame is
// --away-after old, found at that deadline although the kernel says nothing
// then; one that keeps sending is not, across several such deadlines.
TEST_F(WatchLan, AQuietClientTurnsInactiveAndASendingOneDoesNot)
{
    lan_up();
    send(kA);
    send(kB);
    Watcher &w = watch({"--away-after", "2"});
    std::vector<std::string> seen;
    // Both are active (at the start, or by their next frames).
    std::string error;
    ASSERT_TRUE(hgw::sim::lan_quiet(kB, error)) << error;
    const auto line = wait_for(w, std::string("inactive ") + kB, scaled(20000), &seen);
    ASSERT_NE(line, std::nullopt) << w.err() << testing::PrintToString(seen);
    EXPECT_EQ(text_of(parse_line(*line).get(), "active_reason"), "not_seen") << *line;
    // Two more away times: the sending one stays.
    EXPECT_EQ(wait_for(w, std::string("inactive ") + kA, scaled(4500), &seen), std::nullopt)
        << testing::PrintToString(seen);
    EXPECT_FALSE(any_starts(seen, std::string("inactive ") + kA));
    EXPECT_EQ(w.stop(), 0);
}

// A client leaves: its port loses its link, the bridge deletes its entry,
// and it is inactive at once with fdb_removed, though the router's
// neighbour entry for it may still say REACHABLE. Back and sending, it is
// active again.
TEST_F(WatchLan, ALinkTakenDownGivesInactiveAtOnce)
{
    lan_up();
    send(kC);
    Watcher &w = watch({"--away-after", "60"});
    std::string error;
    std::vector<std::string> seen;
    ASSERT_TRUE(hgw::sim::lan_leave(kC, error)) << error;
    const auto gone = wait_for(w, std::string("inactive ") + kC, scaled(5000), &seen);
    ASSERT_NE(gone, std::nullopt) << w.err() << testing::PrintToString(seen);
    EXPECT_EQ(text_of(parse_line(*gone).get(), "active_reason"), "fdb_removed") << *gone;
    ASSERT_TRUE(hgw::sim::lan_back(kC, error)) << error;
    send(kC);
    const auto back = wait_for(w, std::string("active ") + kC, scaled(10000), &seen);
    ASSERT_NE(back, std::nullopt) << w.err() << testing::PrintToString(seen);
    EXPECT_EQ(text_of(parse_line(*back).get(), "bridge_port"), "eth1");
    EXPECT_EQ(w.stop(), 0);
}

// A client moves to another port: the bridge's entry moves with no delete
// before it, and the line says changed, bridge_port old -> new, in text too.
TEST_F(WatchLan, APortMoveGivesChanged)
{
    lan_up();
    send(kA);
    Watcher &w = watch({"--away-after", "60"});
    Watcher &text = watch({"--away-after", "60"}, false);
    std::string error;
    ASSERT_TRUE(hgw::sim::lan_move(kA, "eth1", error)) << error;
    std::vector<std::string> seen;
    EXPECT_NE(wait_for(w, std::string("changed ") + kA + " eth0 -> eth1", scaled(10000), &seen),
              std::nullopt)
        << w.err() << testing::PrintToString(seen);
    EXPECT_FALSE(any_starts(seen, std::string("inactive ") + kA)) << testing::PrintToString(seen);
    std::optional<std::string> line;
    while ((line = text.line(scaled(10000))) &&
           line->find(std::string("changed ") + kA) == std::string::npos) {
    }
    ASSERT_NE(line, std::nullopt) << text.err();
    EXPECT_NE(line->find(std::string(kA) + " name=02-00-00-00-00-41 bridge_port eth0 -> eth1"),
              std::string::npos)
        << *line;
    EXPECT_EQ(w.stop(), 0);
    EXPECT_EQ(text.stop(), 0);
}

// One datagram from the router to addr, in this (the router's) namespace.
void router_sends(int family, const char *addr)
{
    const int s = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    sockaddr_storage to{};
    socklen_t len;
    if (family == AF_INET) {
        auto *a = reinterpret_cast<sockaddr_in *>(&to);
        a->sin_family = AF_INET;
        a->sin_port = htons(9);
        ASSERT_EQ(inet_pton(AF_INET, addr, &a->sin_addr), 1);
        len = sizeof *a;
    } else {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&to);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(9);
        ASSERT_EQ(inet_pton(AF_INET6, addr, &a->sin6_addr), 1);
        len = sizeof *a;
    }
    // A datagram the kernel cannot send yet (its neighbour unresolved) is
    // queued or dropped; either way the router asks for the address.
    (void)sendto(s, "x", 1, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&to), len);
    close(s);
}

struct AddressCase {
    const char *name;
    int family;
    const char *address;   // given to the client's lan0
    const char *prefix;
};

void PrintTo(const AddressCase &c, std::ostream *os)
{
    *os << c.name;
}

class WatchLanAddresses : public WatchLan, public testing::WithParamInterface<AddressCase> {};

// An address the client takes gives address_added once the router has
// traffic with it; taken away, the router's entry for it fails and the line
// is address_removed. The client itself stays active all along.
TEST_P(WatchLanAddresses, ComeAndGo)
{
    const AddressCase &c = GetParam();
    lan_up();
    send(kA);
    Watcher &w = watch({"--away-after", "60"});
    std::string error;
    const std::string with_prefix = std::string(c.address) + "/" + c.prefix;
    ASSERT_EQ(hgw::sim::lan_exec(kA, {"ip", "addr", "add", with_prefix, "dev",
                                      hgw::sim::kClientLink},
                                 error),
              0)
        << error;
    std::vector<std::string> seen;
    const std::string added = std::string("address_added ") + kA + " " + c.address;
    std::optional<std::string> line;
    // Traffic with the address, bounded, until its line comes.
    for (int i = 0; i < 50 && !line; i++) {
        router_sends(c.family, c.address);
        line = wait_for(w, added, scaled(200), &seen);
    }
    ASSERT_NE(line, std::nullopt) << w.err() << testing::PrintToString(seen);
    ASSERT_EQ(hgw::sim::lan_exec(kA, {"ip", "addr", "del", with_prefix, "dev",
                                      hgw::sim::kClientLink},
                                 error),
              0)
        << error;
    const std::string removed = std::string("address_removed ") + kA + " " + c.address;
    line.reset();
    for (int i = 0; i < 100 && !line; i++) {
        router_sends(c.family, c.address);
        line = wait_for(w, removed, scaled(200), &seen);
    }
    ASSERT_NE(line, std::nullopt) << w.err() << testing::PrintToString(seen);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(parse_line(*line).get(), "active")))
        << *line;
    EXPECT_FALSE(any_starts(seen, std::string("inactive ") + kA)) << testing::PrintToString(seen);
    EXPECT_EQ(w.stop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Families, WatchLanAddresses,
    testing::Values(AddressCase{"ipv4", AF_INET, "192.168.1.141", "24"},
                    AddressCase{"ipv6", AF_INET6, "fd00:1::141", "64"}),
    [](const testing::TestParamInfo<AddressCase> &info) { return std::string(info.param.name); });

} // namespace
