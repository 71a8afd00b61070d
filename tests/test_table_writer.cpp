// SPDX-License-Identifier: MIT
// The simulated table writer, sim/host_table_writer and the hgwlan-table
// command: in-place changes under an exclusive whole-file record lock.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "host_table_writer.h"
#include "support/fixtures.h"
#include "support/lock_probe.h"

// Tests writing the host table at two levels: in process through HostTableWriter, and through the
// hgwlan-table program run as a child whose output is captured in files. Results are checked as
// raw bytes, through get_lan_net_info, and by inode number where the table must stay the same
// file. The table, config, script and output files have fixed paths shared by the tests, so each
// test relies on the fixture's TearDown to leave no table behind. A command has to be waited for
// before its output or exit status is judged.
extern char **environ;

namespace {

using hgw::sim::HostTableWriter;
using hgw::test::LockKind;
using hgw::test::make_host;

constexpr char kTable[] = "/var/lannetinfo";
constexpr char kConfig[] = "/var/tmp/lan.conf";
constexpr char kMarker[] = "/var/.hgwlan-sandbox";

// A failed stat gives 0, so two missing files would compare equal; RewritesTheFileInPlace rules
// that out with ASSERT_NE before it compares.
ino_t inode_of(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The question has to be put from another process: POSIX record locks belong to a process, and a
// process never conflicts with its own.
bool table_locked_by_other()
{
    return !hgw::test::other_process_can_lock(kTable, LockKind::kRecord, false);
}

// hgwlan-table started with its output going to files.
class Command {
public:
    explicit Command(const std::vector<std::string> &args)
    {
        std::vector<std::string> argv = hgw::test::program_command("sim/hgwlan-table");
        argv.insert(argv.end(), args.begin(), args.end());
        // These pointers lead into the strings of argv, so they are taken only after the last
        // insert, which could move the strings, and argv must stay alive until posix_spawn
        // returns. The closing null ends the argument list.
        std::vector<char *> cargv;
        for (auto &a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Opened in the child as descriptors 1 and 2. O_TRUNC drops what an earlier command left,
        // and since the names are fixed, two commands running at once would write over each
        // other's output.
        posix_spawn_file_actions_addopen(&actions, 1, out_path_, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, err_path_, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        fflush(nullptr);
        // posix_spawn reports failure by its return value and may leave pid_ unspecified, so pid_
        // goes back to -1 for started() and the destructor to rely on.
        if (posix_spawn(&pid_, cargv[0], &actions, nullptr, cargv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A child is still running here only if the test left early, as a failed ASSERT does. It is
    // killed and reaped before the fixture's TearDown, because the Command is local to the test
    // body, so it cannot write the table again after the cleanup.
    ~Command()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        unlink(out_path_);
        unlink(err_path_);
    }
    // Exit code, or 128 + signal.
    int wait()
    {
        // Call it only after started() has returned true: with pid_ at -1, waitpid would wait for
        // any child. A wait interrupted by a signal is simply tried again.
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        // The pid is free for reuse once reaped, so forgetting it keeps the destructor from
        // signalling a stranger. From here on started() is false too.
        pid_ = -1;
        // An exit with status 2 gives 2; death by SIGKILL (9) gives 128 + 9 = 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    bool started() const { return pid_ > 0; }
    // Complete only after wait(); before that the child may still be writing.
    std::string out() const { return hgw::test::read_file(out_path_); }
    std::string err() const { return hgw::test::read_file(err_path_); }

private:
    pid_t pid_ = -1;
    const char *out_path_ = "/var/tmp/hgwlan-table.out";
    const char *err_path_ = "/var/tmp/hgwlan-table.err";
};

class TableWriter : public testing::Test {
protected:
    // Runs after a failed ASSERT as well. The marker is put back because
    // CommandRefusesOutsideTheSandbox removes it, and with it missing the commands of later tests
    // would be refused.
    void TearDown() override
    {
        hgw::test::remove_file(kTable);
        hgw::test::remove_file(kConfig);
        hgw::test::remove_file("/var/tmp/lan.script");
        if (!hgw::test::file_exists(kMarker))
            hgw::test::write_file(kMarker, "");
    }
};

std::vector<LanNetInfoEntry> three_hosts()
{
    return {make_host("02:00:00:00:00:01", "192.168.1.10", "nas", true, 1),
            make_host("02:00:00:00:00:02", "192.168.1.11", "phone", false, 0, "wlan0"),
            make_host("02:00:00:00:00:03", "192.168.1.12", "tv", true, 4, "eth3")};
}

// ------------------------------------------------------------ the library

TEST_F(TableWriter, RewritesTheFileInPlace)
{
    std::string error;
    HostTableWriter writer;
    ASSERT_TRUE(writer.lock(error)) << error;
    const std::vector<LanNetInfoEntry> hosts = three_hosts();
    ASSERT_TRUE(writer.write(hosts, error)) << error;
    // Taken after the first write, when the file surely exists. A writer that renamed a new file
    // over the table would show a different number after the second write.
    const ino_t inode = inode_of(kTable);
    ASSERT_NE(inode, 0u);
    // The file is the bare array of entries, with no header or trailer, so its size is exactly 3 *
    // sizeof(LanNetInfoEntry).
    EXPECT_EQ(hgw::test::read_file(kTable),
              std::string(reinterpret_cast<const char *>(hosts.data()), 3 * sizeof(LanNetInfoEntry)));

    // Fewer hosts: the same file, cut to the new length.
    const std::vector<LanNetInfoEntry> one = {hosts[2]};
    // Shrinks from three entries to one under the same lock. Without the cut, the two old entries
    // would still follow the new one and the byte comparison below would fail.
    ASSERT_TRUE(writer.write(one, error)) << error;
    writer.unlock();
    EXPECT_EQ(inode_of(kTable), inode) << "the table was replaced, not changed in place";
    EXPECT_EQ(hgw::test::read_file(kTable),
              std::string(reinterpret_cast<const char *>(one.data()), sizeof(LanNetInfoEntry)));
}

TEST_F(TableWriter, HoldsAnExclusiveWholeFileRecordLock)
{
    std::string error;
    HostTableWriter writer;
    ASSERT_TRUE(writer.lock(error)) << error;
    ASSERT_TRUE(writer.write(three_hosts(), error)) << error;
    EXPECT_TRUE(writer.locked());
    EXPECT_FALSE(hgw::test::other_process_can_lock(kTable, LockKind::kRecord, false));
    // Probes a single byte at offset 1 << 20 (1048576), well beyond the three entries. A lock
    // covering just the present length of the file would pass the first probe and be caught here.
    EXPECT_FALSE(hgw::test::other_process_can_lock(kTable, LockKind::kRecord, false, 1 << 20, 1));
    writer.unlock();
    EXPECT_FALSE(writer.locked());
    EXPECT_TRUE(hgw::test::other_process_can_lock(kTable, LockKind::kRecord, true));
}

// The refusal must come before the file is touched: the missing table at the end shows that
// write() without lock() does not even create it.
TEST_F(TableWriter, WritesOnlyUnderTheLock)
{
    std::string error;
    HostTableWriter writer;
    EXPECT_FALSE(writer.write(three_hosts(), error));
    EXPECT_NE(error.find("not locked"), std::string::npos) << error;
    EXPECT_FALSE(hgw::test::file_exists(kTable));
}

TEST_F(TableWriter, LockFailsWhereTheTableCannotBeCreated)
{
    std::string error;
    // Opening a file can create the file but not its directory, so lock() fails here whatever the
    // permissions are.
    HostTableWriter writer("/var/no-such-dir/lannetinfo");
    EXPECT_FALSE(writer.lock(error));
    EXPECT_NE(error.find("cannot open /var/no-such-dir/lannetinfo"), std::string::npos) << error;
}

// ------------------------------------------------------------ the command

TEST_F(TableWriter, CommandWritesTheConfigsHosts)
{
    // The quoted name carries a space, the lease line must not count as a host, and the second
    // host leaves out name to show what an absent field becomes.
    hgw::test::write_file(kConfig,
                          "# two hosts and a lease\n"
                          "host mac=02:00:00:00:00:0a ip=192.168.1.20 name=\"living room\" medium=wired "
                          "port=3 ifname=eth2 conn_time=77\n"
                          "lease mac=02:00:00:00:00:0a ip=192.168.1.20 expires=600 name=x\n"
                          "host mac=02:00:00:00:00:0b ip=192.168.1.21 medium=wireless ifname=wlan1\n");
    Command cmd({kConfig});
    ASSERT_TRUE(cmd.started());
    ASSERT_EQ(cmd.wait(), 0) << cmd.err();
    EXPECT_EQ(cmd.out(), "hgwlan-table: 2 hosts written to /var/lannetinfo\n");
    EXPECT_EQ(cmd.err(), "");

    // Read back through the library's own reader, so writer and reader are shown to agree on the
    // layout. The reader allocates the array and the caller frees it.
    LanNetInfoEntry *table = nullptr;
    int count = 0;
    ASSERT_EQ(get_lan_net_info(&table, &count), 0);
    ASSERT_EQ(count, 2);
    const unsigned char mac0[6] = {2, 0, 0, 0, 0, 0x0a};
    EXPECT_EQ(memcmp(table[0].mac, mac0, 6), 0);
    // inet_addr returns network byte order, so the table has to hold the address in that order
    // too.
    EXPECT_EQ(table[0].ip_addr, inet_addr("192.168.1.20"));
    EXPECT_STREQ(table[0].host_name, "living room");
    // Wired is stored as 0 and wireless as 1, as the second entry shows below.
    EXPECT_EQ(table[0].medium, 0);
    EXPECT_EQ(table[0].port, 3);
    EXPECT_STREQ(table[0].ifname, "eth2");
    EXPECT_EQ(table[0].conn_time, 77u);
    EXPECT_EQ(table[1].medium, 1);
    EXPECT_STREQ(table[1].host_name, "");
    EXPECT_STREQ(table[1].ifname, "wlan1");
    free(table);
}

// The reader that comes while the command holds its lock waits, then reads
// the hosts that were written after the hold.
TEST_F(TableWriter, CommandHoldMakesAReaderWait)
{
    // Three old hosts against one new one let the count tell the two states apart: 3 would mean
    // the reader did not wait, 1 that it read after the write.
    hgw::test::write_host_table(three_hosts());
    hgw::test::write_file(kConfig, "host mac=02:00:00:00:00:0c name=late\n");
    Command cmd({"--hold-ms", "300", kConfig});
    ASSERT_TRUE(cmd.started());
    bool locked = false;
    // Polls until the lock is seen, for at least 2000 * 5 ms = 10 s before giving up. The interval
    // must stay well below the 300 ms hold, or the poll could miss it.
    for (int i = 0; i < 2000 && !locked; i++) {
        locked = table_locked_by_other();
        if (!locked)
            usleep(5000);
    }
    ASSERT_TRUE(locked) << "the command never took the lock";
    LanNetInfoEntry *table = nullptr;
    int count = 0;
    // Started while the lock is held, so this call should block until the command has written and
    // unlocked.
    ASSERT_EQ(get_lan_net_info(&table, &count), 0);
    ASSERT_EQ(count, 1) << "read during the hold";
    EXPECT_STREQ(table[0].host_name, "late");
    free(table);
    EXPECT_EQ(cmd.wait(), 0);
    EXPECT_EQ(cmd.out(), "hgwlan-table: holding the lock on /var/lannetinfo for 300 ms\n"
                         "hgwlan-table: 1 hosts written to /var/lannetinfo\n");
}

// Status 2 stands for a misused command line, 1 for a config or script that cannot be read or
// parsed. The name becomes part of the test's name, so it must be unique and made of letters and
// digits.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *err_has; // on standard error
};

// Cases print as their names (and never as raw bytes).
void PrintTo(const UsageCase &c, std::ostream *os)
{
    *os << c.name;
}

class TableCommandRefuses : public TableWriter, public testing::WithParamInterface<UsageCase> {};

TEST_P(TableCommandRefuses, WithStatusAndReason)
{
    hgw::test::write_file(kConfig, "host mac=02:00:00:00:00:01 name=a\nhost mac=zz name=b\n");
    Command cmd(GetParam().args);
    ASSERT_TRUE(cmd.started());
    EXPECT_EQ(cmd.wait(), GetParam().status);
    EXPECT_NE(cmd.err().find(GetParam().err_has), std::string::npos) << cmd.err();
    EXPECT_EQ(cmd.out(), "");
    EXPECT_FALSE(hgw::test::file_exists(kTable));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableCommandRefuses,
    testing::Values(UsageCase{"NoConfig", {}, 2, "no CONFIG given"},
                    UsageCase{"TwoConfigs", {kConfig, kConfig}, 2, "only one CONFIG"},
                    UsageCase{"UnknownOption", {"--fast", kConfig}, 2, "unknown option --fast"},
                    UsageCase{"HoldNotANumber", {"--hold-ms", "soon", kConfig}, 2, "--hold-ms wants"},
                    UsageCase{"HoldNegative", {"--hold-ms", "-5", kConfig}, 2, "--hold-ms wants"},
                    UsageCase{"HoldMissing", {"--hold-ms"}, 2, "--hold-ms wants"},
                    UsageCase{"MissingConfig", {"/var/tmp/none.conf"}, 1, "cannot read /var/tmp/none.conf"},
                    UsageCase{"BadLine", {kConfig}, 1, "line 2: bad host field 'mac=zz'"},
                    UsageCase{"RepeatWithoutScript", {"--repeat", kConfig}, 2, "--repeat goes with --script"},
                    UsageCase{"ScriptMissing", {"--script"}, 2, "--script wants a file"},
                    UsageCase{"ScriptUnreadable", {"--script", "/var/tmp/none.script"}, 1,
                              "cannot read /var/tmp/none.script"}),
    [](const auto &info) { return info.param.name; });

// TearDown removes this file by a literal path, because the constant is declared after the
// fixture; the two must be changed together.
constexpr char kScript[] = "/var/tmp/lan.script";

// A second config, then a script of every kind of step: each changes the
// table in place (the same file throughout), as the firmware's writer does.
TEST_F(TableWriter, CommandAppliesASecondConfigAndAScriptInPlace)
{
    hgw::test::write_host_table(three_hosts());
    // Taken before the command starts, so it covers the config's write as well as the script's
    // steps.
    const ino_t inode = inode_of(kTable);
    hgw::test::write_file(kConfig, "host mac=02:00:00:00:00:01 name=nas medium=wired port=1 ifname=eth0\n"
                                   "host mac=02:00:00:00:00:02 name=phone medium=wireless ifname=wl0\n"
                                   "host mac=02:00:00:00:00:03 name=tv medium=wired port=4 ifname=eth3\n");
    // The config gives nas, phone, tv. The first join appends guest, move edits phone where it
    // stands, and leave drops nas, giving phone, tv, guest. The last join carries the MAC of tv,
    // so it updates that entry instead of adding a fourth.
    hgw::test::write_file(kScript, "# a guest comes, the phone moves, the NAS goes\n"
                                   "join mac=02:00:00:00:00:0d ip=192.168.1.50 name=guest ifname=wl0\n"
                                   "sleep 20\n"
                                   "move mac=02:00:00:00:00:02 ifname=wl1 port=7 name=\"Ben's phone\"\n"
                                   "leave mac=02:00:00:00:00:01\n"
                                   "join mac=02:00:00:00:00:03 ip=192.168.1.60 name=tv-2 ifname=eth1\n");
    Command cmd({"--script", kScript, kConfig});
    ASSERT_TRUE(cmd.started());
    ASSERT_EQ(cmd.wait(), 0) << cmd.err();
    // The sleep counts as a step and the comment line does not: join, sleep, move, leave, join
    // make 5.
    EXPECT_EQ(cmd.out(), "hgwlan-table: 3 hosts written to /var/lannetinfo\n"
                         "hgwlan-table: 5 steps of /var/tmp/lan.script applied to /var/lannetinfo\n");
    EXPECT_EQ(inode_of(kTable), inode) << "the table was replaced, not changed in place";

    LanNetInfoEntry *table = nullptr;
    int count = 0;
    ASSERT_EQ(get_lan_net_info(&table, &count), 0);
    ASSERT_EQ(count, 3);
    // The phone moved, the TV joined again where it was, the guest last.
    EXPECT_STREQ(table[0].host_name, "Ben's phone");
    EXPECT_STREQ(table[0].ifname, "wl1");
    EXPECT_EQ(table[0].port, 7);
    // The move names ifname, port and name but no medium, so the wireless value from the config
    // has to survive.
    EXPECT_EQ(table[0].medium, 1) << "a move changes only the fields it names";
    EXPECT_STREQ(table[1].host_name, "tv-2");
    EXPECT_EQ(table[1].ip_addr, inet_addr("192.168.1.60"));
    EXPECT_STREQ(table[2].host_name, "guest");
    EXPECT_EQ(table[2].mac[5], 0x0d);
    free(table);
}

struct ScriptCase {
    const char *name;
    const char *script;
    const char *err_has;
};

void PrintTo(const ScriptCase &c, std::ostream *os)
{
    *os << c.name;
}

class TableScriptRefused : public TableWriter, public testing::WithParamInterface<ScriptCase> {};

// A bad script is refused whole, before any step: the table is not made.
TEST_P(TableScriptRefused, BeforeAnyStep)
{
    // The first line is a valid join, so a command that applied steps while still parsing would
    // have created the table before reaching the bad line.
    hgw::test::write_file(kScript, std::string("join mac=02:00:00:00:00:01 name=a\n") +
                                       GetParam().script + "\n");
    // No CONFIG is passed: with --script it may be left out, so the script alone decides the
    // result.
    Command cmd({"--script", kScript});
    ASSERT_TRUE(cmd.started());
    EXPECT_EQ(cmd.wait(), 1);
    EXPECT_NE(cmd.err().find(std::string("lan.script: line 2: ") + GetParam().err_has),
              std::string::npos)
        << cmd.err();
    EXPECT_FALSE(hgw::test::file_exists(kTable));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TableScriptRefused,
    testing::Values(ScriptCase{"UnknownStep", "arrive mac=02:00:00:00:00:02", "expected join, leave, move or sleep"},
                    ScriptCase{"NoMac", "join name=b", "join needs mac="},
                    ScriptCase{"BadField", "join mac=02:00:00:00:00:02 colour=red", "bad host field 'colour=red'"},
                    ScriptCase{"LeaveWithMore", "leave mac=02:00:00:00:00:01 name=a", "leave takes mac= alone"},
                    ScriptCase{"MoveNothing", "move mac=02:00:00:00:00:01", "move needs a field to change"},
                    ScriptCase{"SleepNoNumber", "sleep soon", "sleep wants a number"},
                    ScriptCase{"Unterminated", "join mac=02:00:00:00:00:02 name=\"a", "unterminated quote"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TableWriter, CommandHelp)
{
    Command cmd({"--help"});
    ASSERT_TRUE(cmd.started());
    EXPECT_EQ(cmd.wait(), 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test and the
    // rest of the help text is free to change.
    EXPECT_EQ(cmd.out().rfind("usage: hgwlan-table [--hold-ms N] CONFIG\n", 0), 0u) << cmd.out();
    EXPECT_EQ(cmd.err(), "");
}

// Outside the sandbox (here: its mark removed) the command writes nothing.
TEST_F(TableWriter, CommandRefusesOutsideTheSandbox)
{
    // The config is valid, so the missing marker is the one thing left to cause the refusal.
    hgw::test::write_file(kConfig, "host mac=02:00:00:00:00:01 name=a\n");
    hgw::test::remove_file(kMarker);
    Command cmd({kConfig});
    ASSERT_TRUE(cmd.started());
    const int status = cmd.wait();
    // Restored only once the command has ended, since it must find the marker missing whenever it
    // looks. If the ASSERT above returns early, TearDown restores it instead.
    hgw::test::write_file(kMarker, "");
    EXPECT_EQ(status, 2);
    EXPECT_NE(cmd.err().find("not inside the test sandbox"), std::string::npos) << cmd.err();
    EXPECT_FALSE(hgw::test::file_exists(kTable));
}

} // namespace
