// The router's run-time files, looked at directly. A library result alone
// does not say why data is missing (a server with an empty lease file and no
// server at all both give -1), so the tool finds out here and says so.
#pragma once

#include <string>

namespace hgwcli {

inline constexpr char kHostTablePath[] = "/var/lannetinfo";
inline constexpr char kServerPidPath[] = "/var/run/udhcpd.pid";
inline constexpr char kLeasePath[] = "/var/udhcpd/udhcpd.leases";
inline constexpr char kStaInfoDir[] = "/var/tmp/map_agent_sta_info";
// One record of the DHCP server's lease file.
inline constexpr long kLeaseRecordSize = 96;

// What is wrong with the LAN host table after a view failed on it.
std::string host_table_problem();

struct DhcpServer {
    enum State { kNoPidFile, kNoPid, kEnded, kRunning } state;
    int pid = 0;
    std::string detail;   // why the pid file could not be read
};
DhcpServer dhcp_server();

// Why a lease call failed, from the pid file and the lease file.
struct LeaseProblem {
    enum Kind {
        kMissing,    // no server, or no lease file to read: message says which
        kNoLeases,   // a running server with an empty lease file: no error
        kReadable,   // both look fine: the call failed on the lock or memory,
                     // or (a lookup) the MAC has no lease
    } kind;
    std::string message;
};
LeaseProblem lease_problem();

// Records of fixed size in a file, from its size now (0 when unreadable).
long records_in(const char *path, long record_size);

} // namespace hgwcli
