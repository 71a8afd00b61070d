/*
 * Turns a failed library call into a message by looking at the files behind it. host_table_problem
 * and lease_problem share probe, which finds out whether a file opens and how big it is;
 * lease_problem first asks dhcp_server, which reads the pid file and tests the process. Nothing is
 * kept between calls, so an answer describes the files as they are now, not as they were when the
 * library failed.
 */
#include "run_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hgwcli {
namespace {

// Opens and sizes a file; errno text in why when that fails.
bool probe(const char *path, struct stat &st, std::string &why)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fstat(fd, &st) != 0) {
        // Taken before close, which may overwrite errno.
        why = strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

// Signal 0 sends nothing and just tests the process; EPERM means that it exists but may not be
// signalled by this user.
bool alive(int pid)
{
    return kill(pid, 0) == 0 || errno == EPERM;
}

} // namespace

std::string host_table_problem()
{
    struct stat st;
    std::string why;
    if (access(kHostTablePath, F_OK) != 0 && errno == ENOENT)
        return std::string("no LAN host table at ") + kHostTablePath;
    if (!probe(kHostTablePath, st, why))
        return std::string("cannot read the LAN host table ") + kHostTablePath + ": " + why;
    return std::string("the LAN host table ") + kHostTablePath +
           " could not be locked or read";
}

DhcpServer dhcp_server()
{
    DhcpServer server{DhcpServer::kNoPidFile, 0, {}};
    FILE *f = fopen(kServerPidPath, "re");
    if (f == nullptr) {
        server.detail = strerror(errno);
        return server;
    }
    char line[64] = "";
    const bool got = fgets(line, sizeof line, f) != nullptr;
    fclose(f);
    errno = 0;
    char *end = nullptr;
    const long pid = got ? strtol(line, &end, 10) : 0;
    // The first number on the line counts and what follows it is ignored, so "1234 x" gives 1234.
    // Zero and negative values are refused because kill would take them as process groups; the
    // upper bound keeps the cast to int exact.
    if (!got || end == line || errno != 0 || pid <= 0 || pid > 0x7fffffffL) {
        server.state = DhcpServer::kNoPid;
        return server;
    }
    server.pid = static_cast<int>(pid);
    server.state = alive(server.pid) ? DhcpServer::kRunning : DhcpServer::kEnded;
    return server;
}

LeaseProblem lease_problem()
{
    const DhcpServer server = dhcp_server();
    const std::string pid_text = std::to_string(server.pid);
    switch (server.state) {
    case DhcpServer::kNoPidFile:
        return {LeaseProblem::kMissing, std::string("no DHCP server running (no pid file ") + kServerPidPath +
                           ": " + server.detail + ")"};
    case DhcpServer::kNoPid:
        return {LeaseProblem::kMissing,
                std::string("no DHCP server running (") + kServerPidPath + " names no process)"};
    case DhcpServer::kEnded:
    case DhcpServer::kRunning:
        break;
    }
    struct stat st;
    std::string why;
    if (!probe(kLeasePath, st, why)) {
        if (server.state == DhcpServer::kEnded)
            return {LeaseProblem::kMissing, "no DHCP server running (pid " + pid_text + " of " + kServerPidPath +
                               " has ended) and no lease file to read: " + kLeasePath + ": " +
                               why};
        return {LeaseProblem::kMissing, std::string("cannot read the lease file ") + kLeasePath + ": " + why};
    }
    // Less than one 96-byte record holds no lease: with a running server that is no error, with an
    // ended one the server is the reason to give.
    if (st.st_size < kLeaseRecordSize) {
        if (server.state == DhcpServer::kEnded)
            return {LeaseProblem::kMissing, "no DHCP server running (pid " + pid_text + " of " + kServerPidPath +
                               " has ended)"};
        return {LeaseProblem::kNoLeases, {}};
    }
    return {LeaseProblem::kReadable,
            std::string("the lease file ") + kLeasePath + " could not be locked or read"};
}

long records_in(const char *path, long record_size)
{
    struct stat st;
    if (stat(path, &st) != 0 || st.st_size < 0)
        return 0;
    // Integer division drops a partial last record: 1700 bytes of 832-byte records give 2.
    // record_size must not be 0.
    return static_cast<long>(st.st_size / record_size);
}

} // namespace hgwcli
