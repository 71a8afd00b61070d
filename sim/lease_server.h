// SPDX-License-Identifier: MIT
// The simulated DHCP server, udhcpd: it holds a list of leases and, on each
// SIGUSR1, writes them to the lease file (kLeasePath) as 96-byte lease
// records, in place under an exclusive flock(), then waits again.
//
// Files it keeps:
//   kServerPidPath           its pid, written once SIGUSR1 is handled;
//                            removed on exit unless leave_pid_file is set.
//   /var/run/udhcpd.signals  two lines, rewritten (atomically) after every
//                            answer: the number of SIGUSR1 received so far,
//                            then the number of SIGUSR2 (sync requests).
//                            Standard signals that arrive while one of their
//                            kind is still pending merge into one.
//
// SIGUSR2 asks it to bring the counter file up to date: it is answered only
// after every SIGUSR1 sent before it (settled_signal_count()). SIGTERM and
// SIGINT end it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "lan/lease_record.h"

namespace hgw::sim {

constexpr char kSignalCountPath[] = "/var/run/udhcpd.signals";

struct LeaseServerOptions {
    std::vector<DhcpLeaseRecord> leases;
    // When set, these bytes are written as the lease file instead of the
    // leases, verbatim (malformed files).
    std::optional<std::vector<unsigned char>> raw;
    // After a SIGUSR1, wait this long before taking the lock: a reader that
    // waits only 1 ms reads the file that was there before.
    std::chrono::milliseconds start_delay{0};
    // Hold the lock this long with half the file written: readers that take
    // the lock wait, others see a torn file.
    std::chrono::milliseconds write_delay{0};
    // Write the lease file once at start, before the pid file appears.
    bool initial_write = true;
    // Exit after answering this many SIGUSR1 (0: never).
    int exit_after = 0;
    // Leave the pid file behind on exit: a stale pid file.
    bool leave_pid_file = false;
    // Stamp each write with the next whole second as the file's time, so
    // that a reader within a second of it counts no second gone from the
    // leases: the times printed are the written ones, exactly.
    bool stamp_next_second = false;
    // Called once the pid file is written (the server is ready).
    std::function<void()> on_ready;
};

// Runs the server in this process until SIGTERM or SIGINT (or exit_after);
// returns an exit status: 0, or 1 when a file could not be written. Refuses
// to run outside the test sandbox. Meant for its own process: a forked child
// of a test, or the udhcpd command.
int run_lease_server(const LeaseServerOptions &options);

// The lease file's bytes for these records.
std::vector<unsigned char> lease_file_bytes(const std::vector<DhcpLeaseRecord> &leases);

// Replaces the lease file's content as the server does: in place (same
// file), under an exclusive flock(); stamped as stamp_next_second says.
// false on failure.
bool write_lease_file(const std::vector<unsigned char> &bytes,
                      std::chrono::milliseconds write_delay = {},
                      bool stamp_next_second = false);

// The SIGUSR1 count of the counter file as it is; -1 when there is none.
int read_signal_count();

// Sends the server SIGUSR2 and waits for its answer; returns the SIGUSR1
// count then, which covers every SIGUSR1 sent to it before this call and
// whose lease file writes are done. -1 when no answer came in time.
int settled_signal_count(pid_t server, int timeout_ms = 10000);

} // namespace hgw::sim
