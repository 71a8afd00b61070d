// SPDX-License-Identifier: MIT
#include "sim_lan_net.h"

#include <cstdio>
#include <ctime>

#include <sys/wait.h>
#include <unistd.h>

#include "lan_config.h"
#include "netns.h"

namespace hgw::test {

void SimLanTest::SetUp()
{
    const std::string why = hgw::sim::lan_unavailable();
    if (!why.empty())
        GTEST_SKIP() << why;
}

void SimLanTest::TearDown()
{
    // googletest runs TearDown after a skip in SetUp too; nothing was built then, so lan_down must
    // not turn the skip into a failure.
    if (IsSkipped())
        return;
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_down(error)) << error;
}

void SimLanTest::up(const std::string &config)
{
    hgw::sim::LanConfig lan;
    std::string error;
    // ASSERT_TRUE leaves up() alone: a config that does not parse never reaches lan_up, but the
    // calling test runs on, marked as failed.
    ASSERT_TRUE(hgw::sim::parse_lan_config(config, lan, error)) << error;
    ASSERT_TRUE(hgw::sim::lan_up(lan, getpid(), error)) << error;
}

void SimLanTest::send(const std::string &client, unsigned count, unsigned every_ms)
{
    hgw::sim::TrafficPlan plan;
    plan.count = count;
    plan.every_ms = every_ms;
    // Whole seconds rounded down, plus 2: the defaults give 50 * 100 / 1000 + 2 = 7 for 5 s of
    // sending.
    plan.for_s = (count * every_ms) / 1000 + 2;
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_send(client, plan, error)) << error;
}

void SimLanTest::quiet(const std::string &client)
{
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_quiet(client, error)) << error;
}

void SimLanTest::leave(const std::string &client)
{
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_leave(client, error)) << error;
}

void SimLanTest::back(const std::string &client)
{
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_back(client, error)) << error;
}

void SimLanTest::move(const std::string &client, const std::string &port)
{
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_move(client, port, error)) << error;
}

hgw::sim::LanClient SimLanTest::client(const std::string &client)
{
    hgw::sim::LanNet net;
    std::string error;
    EXPECT_TRUE(hgw::sim::lan_load(net, error)) << error;
    const hgw::sim::LanClient *c = hgw::sim::find_client(net, client);
    EXPECT_NE(c, nullptr) << "no client " << client;
    return c != nullptr ? *c : hgw::sim::LanClient{};
}

std::string SimLanTest::exec(const std::string &client, const std::string &command, int *status)
{
    // The command's output goes to a file of the sandbox's /var, read back.
    char path[] = "/var/tmp/sim-lan-exec.XXXXXX";
    // mkstemp writes the chosen name into path, hence a writable array; the descriptor is closed
    // because the client's shell opens the file by name.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return "";
    close(fd);
    std::string error;
    // The leading exec redirects the shell itself, and what command starts inherits both streams.
    const int s = hgw::sim::lan_exec(
        client, {"sh", "-c", "exec >" + std::string(path) + " 2>&1; " + command}, error);
    EXPECT_GE(s, 0) << error;
    // Only a normal exit has a code; death by a signal or a failed lan_exec gives -1.
    if (status != nullptr)
        *status = s >= 0 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    std::string out;
    if (FILE *f = fopen(path, "re")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            out.append(buffer, n);
        fclose(f);
    }
    unlink(path);
    return out;
}

std::string SimLanTest::run(const std::string &command, int *status)
{
    return shell(command, status);
}

bool SimLanTest::wait_until(const std::function<bool()> &done, int timeout_ms)
{
    // done() is asked before the time is checked, so a timeout of 0 still gets one try; 50 gives
    // tries at 0, 20, 40 and 60 ms.
    for (int waited = 0;; waited += 20) {
        if (done())
            return true;
        if (waited >= timeout_ms)
            return false;
        const timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace hgw::test
