// SPDX-License-Identifier: MIT
// The router's run-time files, looked at directly. A library result alone
// does not say why data is missing (a server with an empty lease file and no
// server at all both give -1), so the command finds out here and says so.
#pragma once

#include <cstddef>

#include "common/run_files.h"

namespace hgwcli {

using hgw::kHostRecordSize;
using hgw::kHostTablePath;
using hgw::kLeaseLookupLimit;
using hgw::kLeasePath;
using hgw::kLeaseRecordSize;
using hgw::kServerPidPath;
using hgw::kStaInfoDir;

// A message for one line; the paths are fixed, so it always fits.
struct Message {
    char text[512];
    const char *code = nullptr;   // the failure's snake_case code in JSON
};

// What is wrong with the LAN host table after a view failed on it (code
// "no_host_table" or "host_table_unreadable").
Message host_table_problem();
// The bytes after the last whole record of the LAN host table, which the
// library ignores; 0 when there are none or the table cannot be had.
long stray_host_table_bytes();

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
// the DHCP server (common/run_files.h: its command name, or its command
// line).
DhcpServer dhcp_server();
// Part of a message: "pid 42 of /var/run/udhcpd.pid has ended", "... is
// 'sleep', not the DHCP server udhcpd": why no server was signalled (kEnded,
// kNotServer).
struct Reason {
    char text[160];
};
Reason server_gone(const DhcpServer &server);
// The server's state in a warning: "no pid file /var/run/udhcpd.pid (...)",
// "/var/run/udhcpd.pid names no process", or server_gone's text.
Reason server_state_text(const DhcpServer &server);

// Why a lease call failed, from the pid file and the lease file (code
// "no_dhcp_server" or "lease_file_unreadable").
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
