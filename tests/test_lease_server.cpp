// SPDX-License-Identifier: MIT
// The simulated DHCP server: what it writes, when, under which lock, and
// the files it leaves.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "support/dhcp_server.h"
#include "support/fixtures.h"

namespace hgw::test {
namespace {

using namespace std::chrono_literals;

// Starting without DHCP files matters because several tests check that the pid file or the lease
// file is absent. A leftover from an earlier test would fail those checks or pass for the server's
// own output. The two leases differ in expiry and name, and one name has a space, so a mixed-up or
// cut record shows.
class LeaseServer : public testing::Test {
protected:
    void SetUp() override { clear_dhcp_files(); }

    const std::vector<DhcpLeaseRecord> leases_ = {
        make_lease("02:00:00:00:00:01", "192.168.1.10", 86400, "nas"),
        make_lease("02:00:00:00:00:02", "192.168.1.11", 3600, "tv box"),
    };
};

std::vector<unsigned char> lease_file()
{
    const std::string text = read_file(kLeasePath);
    return {text.begin(), text.end()};
}

// Gives -1 for a missing file, so it can't be mistaken for an empty one, whose size is 0. Callers
// may poll it while the server is rewriting the file.
off_t lease_file_size()
{
    struct stat st;
    return stat(kLeasePath, &st) == 0 ? st.st_size : -1;
}

TEST_F(LeaseServer, AnswersEverySignalWithItsLeases)
{
    sim::LeaseServerOptions options;
    options.leases = leases_;
    // Without a first write the lease file stays absent until a signal comes, so the checks below
    // see the server at rest.
    options.initial_write = false;
    Child server = start_dhcp_server(options);

    EXPECT_EQ(read_file(kServerPidPath), std::to_string(server.pid()) + "\n");
    EXPECT_EQ(read_file("/proc/" + std::to_string(server.pid()) + "/comm"), "udhcpd\n");
    EXPECT_FALSE(file_exists(kLeasePath));
    EXPECT_EQ(sim::read_signal_count(), 0);

    // The round number is also the expected total of signals, as the count runs on across rounds.
    // Removing the file first means that the bytes compared can only come from this round's write.
    for (int round = 1; round <= 2; round++) {
        remove_file(kLeasePath);
        ASSERT_EQ(kill(server.pid(), SIGUSR1), 0);
        EXPECT_EQ(sim::settled_signal_count(server.pid()), round);
        EXPECT_EQ(lease_file(), sim::lease_file_bytes(leases_));
    }
    EXPECT_EQ(stop_dhcp_server(server), 0);
}

TEST_F(LeaseServer, LibraryReadsWhatItWrites)
{
    Child server = serve_leases(leases_);

    DhcpClientEntry list[4];
    // Starts at a value that no successful call would leave, so a count that was never stored
    // can't pass.
    int count = -1;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 4, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(list[1].host_name, "tv box");
    EXPECT_EQ(list[1].expires, 3600u);
    EXPECT_EQ(sim::settled_signal_count(server.pid()), 1);
}

TEST_F(LeaseServer, ServesRawBytesVerbatim)
{
    // The pattern steps by 7 and wraps at 256: byte 0 is 1, byte 36 is 253, byte 37 is 4. It
    // contains a zero byte at index 73, so a write that stopped at a terminator would be seen. Its
    // 200 bytes also differ in size from the 192 that the two leases take.
    std::vector<unsigned char> raw(200);
    for (size_t i = 0; i < raw.size(); i++)
        raw[i] = static_cast<unsigned char>(i * 7 + 1);
    sim::LeaseServerOptions options;
    options.leases = leases_;
    options.raw = raw;
    Child server = start_dhcp_server(options);
    EXPECT_EQ(lease_file(), raw);

    // Overwrites the file with something else, so the last comparison proves that the signal
    // caused a new write and not merely that the first one is still there.
    write_lease_bytes({1, 2, 3});
    kill(server.pid(), SIGUSR1);
    EXPECT_EQ(sim::settled_signal_count(server.pid()), 1);
    EXPECT_EQ(lease_file(), raw);
}

TEST_F(LeaseServer, HoldsTheLockThroughASlowWrite)
{
    sim::LeaseServerOptions options;
    options.leases = leases_;
    // The reader's signal asks for a second slow write: both fit within the
    // 1 s that the reader waits for the lock.
    options.write_delay = 300ms;
    Child server = start_dhcp_server(options);
    const off_t full = lease_file_size();
    ASSERT_EQ(full, 192);

    // The loop below watches for 96 of the 192 bytes. The server stays in that state for only 300
    // ms, so the lock check has to follow at once.
    kill(server.pid(), SIGUSR1);
    // Half written: the server sleeps with the lock held.
    for (int i = 0; i < 10000 && lease_file_size() != full / 2; i++)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(lease_file_size(), full / 2);
    // flock locks belong to an open file description, so this separate open competes with the
    // server's. LOCK_NB turns the wait into an immediate EWOULDBLOCK.
    const int fd = open(kLeasePath, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);

    // A reader that takes the lock waits and gets the whole file.
    DhcpClientEntry list[2];
    int count = -1;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_STREQ(list[1].host_name, "tv box");
}

TEST_F(LeaseServer, StartDelayLeavesTheOldFileToTheReader)
{
    sim::LeaseServerOptions options;
    options.leases = leases_;
    options.start_delay = 2s;
    Child server = start_dhcp_server(options);
    // Puts one lease with a different name in the file after the server is up. A count of 1 and
    // the name "old" then show that the reader saw this file, and the later comparison shows that
    // the delayed write replaced it.
    write_leases({make_lease("02:00:00:00:00:09", "192.168.1.99", 7, "old")});

    DhcpClientEntry list[2];
    int count = -1;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 2, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(list[0].host_name, "old");

    EXPECT_EQ(sim::settled_signal_count(server.pid()), 1);
    EXPECT_EQ(lease_file(), sim::lease_file_bytes(leases_));
}

// One row of the exit table. A positive exit_after makes the server end by itself after that many
// signals, and the test expects exactly that number in the signal count. With 0 the count must
// stay 0, so SIGTERM isn't counted.
struct ExitCase {
    const char *name;
    bool leave_pid_file;
    int exit_after; // 0: ended by SIGTERM
};

void PrintTo(const ExitCase &c, std::ostream *os) { *os << c.name; }

class LeaseServerExit : public LeaseServer, public testing::WithParamInterface<ExitCase> {};

TEST_P(LeaseServerExit, PidFileRemovedUnlessToldToLeaveIt)
{
    sim::LeaseServerOptions options;
    options.leave_pid_file = GetParam().leave_pid_file;
    options.exit_after = GetParam().exit_after;
    Child server = start_dhcp_server(options);
    // Kept for the comparison with a pid file that outlives the server.
    const pid_t pid = server.pid();
    if (GetParam().exit_after > 0) {
        // One signal is enough because the rows use no exit_after above 1. wait() sends nothing
        // more, so the exit status 0 comes from the server ending on its own.
        kill(pid, SIGUSR1);
        EXPECT_EQ(server.wait(), 0);
    } else {
        EXPECT_EQ(stop_dhcp_server(server), 0);
    }
    EXPECT_EQ(file_exists(kServerPidPath), GetParam().leave_pid_file);
    if (GetParam().leave_pid_file) {
        EXPECT_EQ(read_file(kServerPidPath), std::to_string(pid) + "\n");
    }
    EXPECT_EQ(sim::read_signal_count(), GetParam().exit_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeaseServerExit,
    testing::Values(ExitCase{"Sigterm", false, 0}, ExitCase{"SigtermStale", true, 0},
                    ExitCase{"ExitAfterOne", false, 1}, ExitCase{"ExitAfterOneStale", true, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// The command that a person (and the demo) starts.
class UdhcpdCommand : public LeaseServer {
protected:
    // Starts the real program in a child, with out_fd as its standard output if one is given. The
    // strings are captured by value and stay alive until execv replaces the process, so the
    // pointers in cargv remain valid. If execv fails the child ends with 127, which no test here
    // expects.
    static Child run(std::vector<std::string> args, int out_fd = -1)
    {
        std::vector<std::string> argv = program_command("sim/udhcpd");
        argv.insert(argv.end(), args.begin(), args.end());
        return Child::spawn([argv, out_fd] {
            // dup2 gives descriptor 1 without the close-on-exec flag, so it survives execv even
            // though out_fd was opened with O_CLOEXEC.
            if (out_fd >= 0)
                dup2(out_fd, 1);
            std::vector<char *> cargv;
            for (const auto &a : argv)
                cargv.push_back(const_cast<char *>(a.c_str()));
            cargv.push_back(nullptr);
            execv(cargv[0], cargv.data());
            return 127;
        });
    }
};

TEST_F(UdhcpdCommand, ServesLeasesFromConfigAndCommandLine)
{
    // The host line carries a MAC, an address and a name too, but must not become a lease: the
    // list below has two entries, the one from the file before the one from the command line.
    write_file("/var/tmp/lan.conf",
               "# the LAN\n"
               "host  mac=02:00:00:00:00:05 ip=192.168.1.5 name=ignored\n"
               "lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas\n");
    Child server = run({"--config", "/var/tmp/lan.conf", "--lease",
                        "mac=02:00:00:00:00:02 ip=192.168.1.11 expires=3600 name=\"tv box\""});
    const std::string pid_line = std::to_string(server.pid()) + "\n";
    // run() returns once the child is spawned, before the command has got ready, so the test polls
    // for up to about ten seconds. Comparing the whole line with its newline keeps a partly
    // written number from passing.
    for (int i = 0; i < 10000 && read_file(kServerPidPath) != pid_line; i++)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(read_file(kServerPidPath), pid_line);

    DhcpClientEntry list[4];
    int count = -1;
    ASSERT_EQ(hgw_lan_get_dhcp_client_list(list, 4, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0].host_name, "nas");
    EXPECT_STREQ(list[1].host_name, "tv box");
    EXPECT_EQ(sim::settled_signal_count(server.pid()), 1);

    EXPECT_EQ(stop_dhcp_server(server), 0);
    EXPECT_FALSE(file_exists(kServerPidPath));
}

TEST_F(UdhcpdCommand, HelpAndBadUsage)
{
    write_file("/var/tmp/bad.conf", "lease mac=zz\n");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *output; // on standard output
    } cases[] = {
        {{"--help"}, 0, "Usage: udhcpd"},
        {{"--bogus"}, 2, ""},
        {{"--exit-after", "-1"}, 2, ""},
        {{"--config", "/var/tmp/missing.conf"}, 2, ""},
        {{"--config", "/var/tmp/bad.conf"}, 2, ""},
        {{"stray"}, 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::string out_path = "/var/tmp/udhcpd.out";
        // O_TRUNC drops the output of the previous row, since all rows share one path.
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(out, 0);
        Child cmd = run(c.args, out);
        close(out);
        EXPECT_EQ(cmd.wait(), c.status);
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the help text free to change.
        EXPECT_EQ(read_file(out_path).rfind(c.output, 0), 0u) << read_file(out_path);
        EXPECT_FALSE(file_exists(kServerPidPath));
    }
}

} // namespace
} // namespace hgw::test
