// SPDX-License-Identifier: MIT
// hgwlan watch over many agents: the time from an agent's station info file
// being written to the command's line for it, less the settle time the
// command waits on purpose. The update is found by the event's name, so
// the figure should not grow with the number of agents.
#include "watch_agents.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_output.h"
#include "common/run_files.h"

namespace hgw::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The command's settle time (tools/watch_command.cpp).
constexpr double kSettleUs = 50000;

std::string agent_path(int i)
{
    char name[32];
    snprintf(name, sizeof name, "/agent-%05d.info", i);
    return std::string(hgw::kStaInfoDir) + name;
}

void write_agent(int i, const std::string &text)
{
    std::ofstream(agent_path(i), std::ios::trunc) << text;
}

// Reads from fd until a line holds "agent_updated"; false after 10 s.
bool wait_update(int fd, std::string &pending)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            const bool hit = pending.substr(0, nl).find("agent_updated") != std::string::npos;
            pending.erase(0, nl + 1);
            if (hit)
                return true;
            continue;
        }
        if (!read_more(fd, pending, deadline))
            return false;
    }
}

void watch_agent_update(benchmark::State &state)
{
    const int agents = static_cast<int>(state.range(0));
    fs::remove_all(hgw::kStaInfoDir);
    fs::create_directories(hgw::kStaInfoDir);
    for (int i = 0; i < agents; i++)
        write_agent(i, "{\"Devices\":[]}\n");
    // HGWLAN_BENCH_CLI: another build of the command, to compare.
    const char *cli = getenv("HGWLAN_BENCH_CLI");
    const std::string program = cli != nullptr ? cli : HGWLAN_BENCH_CLI_PATH;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
        state.SkipWithError("pipe2");
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], 1);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        execl(program.c_str(), "hgwlan", "watch", "--json", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string pending;
    // The agent in the middle of the name order; once first, so that the
    // command's start (its first look at the directory) is not measured.
    const int target = agents / 2;
    bool ok = true;
    for (int tries = 0; tries < 100 && ok; tries++) {
        write_agent(target, "{\"Devices\":[]}\n");
        if (wait_update(pipe_fds[0], pending))
            break;
        ok = tries < 99;
    }
    for (auto _ : state) {
        if (!ok)
            break;
        const auto start = Clock::now();
        write_agent(target, "{\"Devices\":[{}]}\n");
        ok = wait_update(pipe_fds[0], pending);
        const double us =
            std::chrono::duration<double, std::micro>(Clock::now() - start).count() - kSettleUs;
        state.SetIterationTime((us > 0 ? us : 0) / 1e6);
    }
    if (!ok)
        state.SkipWithError("no agent_updated line within 10 s");
    kill(pid, SIGTERM);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(pipe_fds[0]);
    fs::remove_all(hgw::kStaInfoDir);
}

} // namespace

void register_watch_benchmarks()
{
    for (int agents : kWatchAgents)
        benchmark::RegisterBenchmark(kWatchAgentUpdate, watch_agent_update)
            ->Arg(agents)
            ->UseManualTime()
            ->Iterations(20)
            ->Unit(benchmark::kMicrosecond);
}

} // namespace hgw::bench
