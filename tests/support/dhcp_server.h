// SPDX-License-Identifier: MIT
// The simulated DHCP server and its lease file, for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "lan/lease_record.h"
#include "lease_server.h"
#include "support/fixtures.h"

namespace hgw::test {

// Runs the simulated server in a forked child; returns once it is ready (its
// pid file written). The child is killed when the Child goes out of scope.
Child start_dhcp_server(sim::LeaseServerOptions options = {});
// The same with these leases, each write stamped with the next second (the
// times a command prints are the written ones), every other option as it
// comes.
Child serve_leases(std::vector<DhcpLeaseRecord> leases);

// Ends a server started so (SIGTERM) and returns its exit status.
int stop_dhcp_server(Child &server);

// A lease record; every byte not named is zero.
DhcpLeaseRecord make_lease(const char *mac, const char *ip, uint32_t expires, const char *name);

// Writes the records (or bytes) as the lease file, in place under its lock.
void write_leases(const std::vector<DhcpLeaseRecord> &leases);
void write_lease_bytes(const std::vector<unsigned char> &bytes);

// A pid file that names no process: the pid of a child that has been reaped.
void write_stale_pid_file();

// Removes the pid file, the lease file and the signal counter.
void clear_dhcp_files();

} // namespace hgw::test
