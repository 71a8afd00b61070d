// SPDX-License-Identifier: MIT
#include "run_file_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.h"
#include "common/unique_fd.h"
#include "common/whole_io.h"
#include "hgwlan.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

// Opens a run-time file as the library does (never blocking on a FIFO) and
// checks it is a regular file; the reason in why when not.
bool probe(const char *path, struct stat &st, char *why, size_t room)
{
    // By the descriptor form, which the station info reader uses as well:
    // one copy of it in the command.
    const hgw::OpenedFile file = hgw::open_verified_at(AT_FDCWD, path, hgw::OpenRules{});
    // Copied whether or not the file was accepted, so callers look at st only after a true return,
    // as lease_problem does before it uses st_size.
    st = file.st;
    // An error of the open or the fstat is told as strerror tells it.
    const bool failed = file.refusal == hgw::Refusal::kOpen || file.refusal == hgw::Refusal::kStat;
    // why is written only on refusal; callers pass it uninitialised and print it only after false.
    if (!file)
        snprintf(why, room, "%s", failed ? strerror(file.error) : file.reason());
    return static_cast<bool>(file);
}

// Needs pid > 0: kill takes 0 and negative numbers as process groups, which dhcp_server rules out
// first. Signal 0 delivers nothing and only tests the target; EPERM still proves that the process
// exists, under another user.
bool alive(int pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Up to room - 1 bytes of a /proc file; its length, -1 when unreadable.
long read_proc(int pid, const char *what, char *buf, size_t room)
{
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/%s", pid, what);
    const hgw::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return -1;
    // One byte is held back for the terminator, so longer content is cut to room - 1 bytes.
    const hgw::ReadResult got = hgw::read_all(fd.get(), std::span<char>(buf, room - 1));
    buf[got.bytes] = '\0';
    return static_cast<long>(got.bytes);
}

// The library's rule (common/run_files.h), fed the whole command line.
bool is_server(int pid, char *comm, size_t comm_room)
{
    // When comm cannot be opened, the buffer keeps what the caller put there; dhcp_server passes
    // an empty string, so the name can still be printed.
    long comm_len = read_proc(pid, "comm", comm, comm_room);
    if (comm_len < 0)
        comm_len = 0;
    // The kernel ends comm with a newline, which would spoil the comparison: "udhcpd\n" of 7 bytes
    // becomes "udhcpd" of 6.
    if (comm_len > 0 && comm[comm_len - 1] == '\n')
        comm[--comm_len] = '\0';
    if (hgw::comm_names_dhcp_server(comm, static_cast<size_t>(comm_len)))
        return true;
    // Shown in a message: any process may name itself anything.
    for (long i = 0; i < comm_len; i++)
        if (static_cast<unsigned char>(comm[i]) < 0x20 || comm[i] == 0x7f)
            comm[i] = '?';
    char path[40];
    snprintf(path, sizeof path, "/proc/%d/cmdline", pid);
    const hgw::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return false;
    hgw::ServerCommandLine words;
    char buf[256];
    // Fed in pieces of up to 256 bytes, so the length of the command line needs no bound here. A
    // short piece marks the end: 600 bytes go in as 256, 256 and 88, while exactly 512 take a
    // third, empty read. feed can also end the loop early by returning false.
    for (;;) {
        const hgw::ReadResult got = hgw::read_all(fd.get(), std::span<char>(buf, sizeof buf));
        if (!words.feed(buf, got.bytes) || got.bytes < sizeof buf)
            break;
    }
    return words.finish();
}

} // namespace

Message host_table_problem()
{
    Message m;
    m.code = "host_table_unreadable";
    struct stat st;
    char why[96];
    // Only ENOENT counts as no table. Another failure, such as a directory that may not be
    // searched, goes on to probe, which words the reason. If probe succeeds too, what is left to
    // blame is the lock or the read.
    if (access(kHostTablePath, F_OK) != 0 && errno == ENOENT) {
        m.code = "no_host_table";
        snprintf(m.text, sizeof m.text, "no LAN host table at %s", kHostTablePath);
    } else if (!probe(kHostTablePath, st, why, sizeof why))
        snprintf(m.text, sizeof m.text, "cannot read the LAN host table %s: %s", kHostTablePath,
                 why);
    else
        snprintf(m.text, sizeof m.text, "the LAN host table %s could not be locked or read",
                 kHostTablePath);
    return m;
}

long stray_host_table_bytes()
{
    struct stat st;
    if (stat(kHostTablePath, &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // Divided as long long, since a file size can be wider than long on a 32-bit router. With
    // records of 100 bytes, a file of 250 would give 50.
    return static_cast<long>(lldiv(st.st_size, kHostRecordSize).rem);
}

DhcpServer dhcp_server()
{
    DhcpServer server;
    int pid;
    {
        // Silent even when library lines are shown. The block ends the redirection before anything
        // else runs.
        LibraryCall quiet(LibraryCall::kSilent);
        pid = hgw_get_pid_from_file(kServerPidPath);
    }
    // A negative result alone does not tell a file that cannot be opened from one without a usable
    // number. If probe fails, state keeps its initial kNoPidFile and detail holds the reason;
    // otherwise the next test makes it kNoPid.
    if (pid < 0) {
        struct stat st;
        if (!probe(kServerPidPath, st, server.detail, sizeof server.detail))
            return server;
    }
    if (pid <= 0) {
        server.state = DhcpServer::kNoPid;
        return server;
    }
    server.pid = pid;
    if (!alive(pid))
        server.state = DhcpServer::kEnded;
    else if (is_server(pid, server.name, sizeof server.name))
        server.state = DhcpServer::kRunning;
    else
        server.state = DhcpServer::kNotServer;
    return server;
}

// Meant for kEnded and kNotServer only: any other state would be worded as ended.
// server_state_text passes on whatever it does not handle itself, so it must not be asked about a
// running server.
Reason server_gone(const DhcpServer &server)
{
    Reason m;
    if (server.state == DhcpServer::kNotServer)
        snprintf(m.text, sizeof m.text, "pid %d of %s is '%s', not the DHCP server %s",
                 server.pid, kServerPidPath, server.name, hgw::kDhcpServerName);
    else
        snprintf(m.text, sizeof m.text, "pid %d of %s has ended", server.pid, kServerPidPath);
    return m;
}

Reason server_state_text(const DhcpServer &server)
{
    Reason m;
    if (server.state == DhcpServer::kNoPidFile)
        snprintf(m.text, sizeof m.text, "no pid file %s: %s", kServerPidPath, server.detail);
    else if (server.state == DhcpServer::kNoPid)
        snprintf(m.text, sizeof m.text, "%s names no process", kServerPidPath);
    else
        m = server_gone(server);
    return m;
}

LeaseProblem lease_problem()
{
    const DhcpServer server = dhcp_server();
    LeaseProblem p{LeaseProblem::kMissing, {}};
    p.message.code = "no_dhcp_server";
    switch (server.state) {
    case DhcpServer::kNoPidFile:
        snprintf(p.message.text, sizeof p.message.text,
                 "no DHCP server running (no pid file %s: %s)", kServerPidPath, server.detail);
        return p;
    case DhcpServer::kNoPid:
        snprintf(p.message.text, sizeof p.message.text,
                 "no DHCP server running (%s names no process)", kServerPidPath);
        return p;
    // A lease file can outlast its server, so these states are decided by the file below.
    case DhcpServer::kEnded:
    case DhcpServer::kNotServer:
    case DhcpServer::kRunning:
        break;
    }
    const bool running = server.state == DhcpServer::kRunning;
    const Reason gone = running ? Reason{} : server_gone(server);
    struct stat st;
    char why[96];
    if (!probe(kLeasePath, st, why, sizeof why)) {
        if (!running)
            snprintf(p.message.text, sizeof p.message.text,
                     "no DHCP server running (%s) and no lease file to read: %s: %s", gone.text,
                     kLeasePath, why);
        else {
            p.message.code = "lease_file_unreadable";
            snprintf(p.message.text, sizeof p.message.text, "cannot read the lease file %s: %s",
                     kLeasePath, why);
        }
        return p;
    }
    // Less than one whole record means no lease. Under a running server that is normal: text stays
    // empty and code keeps its initial value, so callers must go by kind before using message.
    if (st.st_size < kLeaseRecordSize) {
        if (!running) {
            snprintf(p.message.text, sizeof p.message.text, "no DHCP server running (%s)",
                     gone.text);
            return p;
        }
        p.kind = LeaseProblem::kNoLeases;
        return p;
    }
    // Reached with an ended server as well, since the file holds at least one record and opens.
    p.kind = LeaseProblem::kReadable;
    p.message.code = "lease_file_unreadable";
    snprintf(p.message.text, sizeof p.message.text, "the lease file %s could not be locked or read",
             kLeasePath);
    return p;
}

// Counts whole records only: 250 bytes at 100 a record give 2. record_size must not be 0, as it is
// the divisor.
long records_in(const char *path, long record_size)
{
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size < 0)
        return 0;
    return static_cast<long>(lldiv(st.st_size, record_size).quot);
}

} // namespace hgwcli
