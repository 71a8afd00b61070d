// SPDX-License-Identifier: MIT
// The router's run-time files, looked at directly. A library result alone
// does not say why data is missing (a server with an empty lease file and no
// server at all both give -1), so the command finds out here and says so.
#pragma once

#include <cstddef>

namespace hgwcli {

inline constexpr char kHostTablePath[] = "/var/lannetinfo";
inline constexpr char kServerPidPath[] = "/var/run/udhcpd.pid";
inline constexpr char kLeasePath[] = "/var/udhcpd/udhcpd.leases";
inline constexpr char kStaInfoDir[] = "/var/tmp/map_agent_sta_info";
// One record of the LAN host table and of the DHCP server's lease file.
inline constexpr long kHostRecordSize = 832;
inline constexpr long kLeaseRecordSize = 96;
// The library joins a device with the earliest of the first 128 lease
// records that carry its MAC.
inline constexpr int kLeaseLookupLimit = 128;

// A message for one line; the paths are fixed, so it always fits.
struct Message {
    char text[512];
};

// What is wrong with the LAN host table after a view failed on it.
Message host_table_problem();
// A table whose size is not a whole number of records: a warning that says
// how many bytes the library ignores.
void note_partial_host_record();

struct DhcpServer {
    enum State {
        kNoPidFile,   // detail: why it cannot be opened
        kNoPid,       // the pid file names no process
        kEnded,       // the process it names has ended
        kNotServer,   // a live process that is not udhcpd: name is its name
        kRunning,
    } state = kNoPidFile;
    int pid = 0;
    char name[24] = "";   // /proc/PID/comm holds at most 15
    char detail[96] = "";
};
// By the library's rule: the pid file's first number, and a process that is
// udhcpd (its command name, or its command line).
DhcpServer dhcp_server();
// Part of a message: "pid 42 of /var/run/udhcpd.pid has ended", "... is
// 'sleep', not the DHCP server udhcpd": why no server was signalled (kEnded,
// kNotServer).
struct Reason {
    char text[160];
};
Reason server_gone(const DhcpServer &server);

// Why a lease call failed, from the pid file and the lease file.
struct LeaseProblem {
    enum Kind {
        kMissing,    // no server, or no lease file to read: message says which
        kNoLeases,   // a running server with an empty lease file: no error
        kReadable,   // both look fine: the call failed on the lock or memory
    } kind;
    Message message;
};
LeaseProblem lease_problem();

// Records of fixed size in a file, from its size now (0 when unreadable).
long records_in(const char *path, long record_size);

} // namespace hgwcli
