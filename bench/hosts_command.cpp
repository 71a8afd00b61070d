// SPDX-License-Identifier: MIT
#include "hosts_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include "hgwlan.h"
#include "netlink.h"
#include "sim_kernel.h"
#include "sim_lan.h"

extern char **environ;

namespace hgw::bench {
namespace {

namespace nl = hgwcli::nl;
using benchmark::State;

constexpr char kOutPath[] = "/var/tmp/hgwlan-bench-hosts.out";
constexpr char kErrPath[] = "/var/tmp/hgwlan-bench-hosts.err";

// The host table's and the kernel's LAN of the benchmark's size, entered.
bool lan_of(State &s, int &hosts)
{
    hosts = static_cast<int>(s.range(0));
    router().use(hosts);
    std::string why;
    if (!kernel().use(router().hosts(), why)) {
        s.SkipWithError(why.c_str());
        return false;
    }
    return true;
}

std::string program()
{
    // HGWLAN_BENCH_CLI: another build of the command, to compare.
    const char *cli = getenv("HGWLAN_BENCH_CLI");
    return cli != nullptr ? cli : HGWLAN_BENCH_CLI_PATH;
}

// A program with its output in these files; its wait status, or -1 when it
// could not be started. posix_spawn, not fork: the benchmark's own memory
// is not copied for each run.
int run_program(const std::string &path, char *const argv[], const char *out, const char *err)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int r = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (r != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// hgwlan hosts --json (or the text table).
int run_hosts(const std::string &path, const char *out, const char *err, bool json = true)
{
    char *const argv[] = {const_cast<char *>("hgwlan"), const_cast<char *>("hosts"),
                          json ? const_cast<char *>("--json") : nullptr, nullptr};
    return run_program(path, argv, out, err);
}

std::string file_text(const char *path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The records of the result: the envelope's one array of objects with a
// "mac".
const cJSON *host_records(const cJSON *root)
{
    const cJSON *member;
    cJSON_ArrayForEach(member, root)
    {
        if (cJSON_IsArray(member) &&
            (cJSON_GetArraySize(member) == 0 ||
             cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(member, 0), "mac") != nullptr))
            return member;
    }
    return nullptr;
}

// One run of the command, checked: every host of the table and every
// client that only has a lease listed, the kernel read (no record without
// kernel data), each table host with its IPv6 address and bridge port.
// Empty when it did the whole job, else what was wrong.
std::string check_command(int hosts)
{
    const int status = run_hosts(program(), kOutPath, kErrPath);
    const std::string out = file_text(kOutPath);
    std::string err = file_text(kErrPath);
    while (!err.empty() && err.back() == '\n')
        err.pop_back();
    unlink(kOutPath);
    unlink(kErrPath);
    if (status != 0)
        return program() + " hosts --json: status " + std::to_string(status) + ": " + err;
    cJSON *root = cJSON_Parse(out.c_str());
    const cJSON *records = host_records(root);
    std::string wrong;
    // The leases of clients that left are the even records (sim_lan.h).
    const int expected = hosts + leases_for(hosts) / 2;
    if (records == nullptr) {
        wrong = "no host records in the output";
    } else if (cJSON_GetArraySize(records) != expected) {
        wrong = "hosts listed: expected " + std::to_string(expected) + ", got " +
                std::to_string(cJSON_GetArraySize(records));
    } else {
        int with_kernel = 0;
        const cJSON *h;
        cJSON_ArrayForEach(h, records)
        {
            const cJSON *reason = cJSON_GetObjectItemCaseSensitive(h, "active_reason");
            if (!cJSON_IsString(reason) || strcmp(reason->valuestring, "no_kernel_data") == 0) {
                wrong = "a host without kernel data";
                break;
            }
            with_kernel += cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(h, "ipv6")) == 1 &&
                           cJSON_IsString(cJSON_GetObjectItemCaseSensitive(h, "bridge_port"));
        }
        if (wrong.empty() && with_kernel != hosts)
            wrong = "hosts with their IPv6 address and bridge port: expected " +
                    std::to_string(hosts) + ", got " + std::to_string(with_kernel);
    }
    cJSON_Delete(root);
    return wrong.empty() || err.empty() ? wrong : wrong + " (stderr: " + err + ")";
}

// What the command cannot do without: the library's device list (its
// lease pause included) and one dump of each kernel table into fresh
// memory, in a process of its own started as the command is.
void hosts_floor(State &s)
{
    int hosts;
    if (!lan_of(s, hosts))
        return;
    std::string count = std::to_string(hosts);
    char *const argv[] = {const_cast<char *>("hgwlan-bench-floor"), count.data(), nullptr};
    const int status = run_program(HGWLAN_BENCH_FLOOR_PATH, argv, kOutPath, kErrPath);
    const std::string out = file_text(kOutPath);
    unlink(kOutPath);
    unlink(kErrPath);
    // The dumps hold the hosts' entries and a few of the kernel's own.
    unsigned long devices = 0, neighbours = 0, fdb = 0;
    const size_t h = static_cast<size_t>(hosts);
    if (status != 0 || sscanf(out.c_str(), "%lu %lu %lu", &devices, &neighbours, &fdb) != 3 ||
        devices != h || neighbours < SimKernel::neighbours_of(h) ||
        fdb < SimKernel::fdb_entries_of(h)) {
        const std::string why = "floor program: status " + std::to_string(status) + ", printed '" +
                                out + "' for " + count + " hosts";
        s.SkipWithError(why.c_str());
        return;
    }
    for (auto _ : s) {
        if (run_program(HGWLAN_BENCH_FLOOR_PATH, argv, "/dev/null", "/dev/null") != 0) {
            s.SkipWithError("the floor program failed");
            break;
        }
    }
}

// The same three calls in this process, into a device list that is already
// there: the floor less a process's start and its fresh memory.
void hosts_floor_in_process(State &s)
{
    int hosts;
    if (!lan_of(s, hosts))
        return;
    std::vector<LanDevInfo> list(static_cast<size_t>(hosts));
    int n = 0;
    for (auto _ : s) {
        hgw_lan_get_lan_dev_info(list.data(), hosts, &n);
        hgwcli::Array<nl::NeighbourEntry> nb;
        hgwcli::Array<nl::FdbEntry> fd;
        nl::dump_neighbours(nb);
        nl::dump_fdb(fd);
        benchmark::DoNotOptimize(nb.data());
        benchmark::DoNotOptimize(fd.data());
    }
}

void time_hosts(State &s, bool json)
{
    int hosts;
    if (!lan_of(s, hosts))
        return;
    // The JSON says whether the command did its whole job; the table has
    // one line per host, a header and a summary.
    std::string wrong = check_command(hosts);
    if (wrong.empty() && !json) {
        const int status = run_hosts(program(), kOutPath, kErrPath, false);
        const std::string out = file_text(kOutPath);
        unlink(kOutPath);
        unlink(kErrPath);
        const long lines = std::count(out.begin(), out.end(), '\n');
        const long expected = hosts + leases_for(hosts) / 2 + 2;
        if (status != 0 || lines != expected)
            wrong = "hosts (text): status " + std::to_string(status) + ", " +
                    std::to_string(lines) + " lines, expected " + std::to_string(expected);
    }
    if (!wrong.empty()) {
        s.SkipWithError(wrong.c_str());
        return;
    }
    const std::string path = program();
    for (auto _ : s) {
        if (run_hosts(path, "/dev/null", "/dev/null", json) != 0) {
            s.SkipWithError("hgwlan hosts failed");
            break;
        }
    }
}

void hosts_command(State &s)
{
    time_hosts(s, true);
}

void hosts_text_command(State &s)
{
    time_hosts(s, false);
}

} // namespace

void register_hosts_benchmarks(int max_hosts)
{
    for (int size : kHostsSizes) {
        if (size > max_hosts)
            continue;
        const struct {
            const char *name;
            void (*run)(State &);
        } cases[] = {{kHostsFloor, hosts_floor},
                     {kHostsFloorInProcess, hosts_floor_in_process},
                     {kHostsCommand, hosts_command},
                     {kHostsTextCommand, hosts_text_command}};
        for (const auto &c : cases)
            benchmark::RegisterBenchmark(c.name, c.run)
                ->Arg(size)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace hgw::bench
