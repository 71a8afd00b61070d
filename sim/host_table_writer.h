// SPDX-License-Identifier: MIT
// The LAN host table's writer, as the firmware's own writer behaves: it keeps
// the table as an array of LanNetInfoEntry records and changes it in
// place while it holds an exclusive record lock over the whole file, so that
// readers, who take a shared lock of the same kind, see either the old table
// or the new one.
#pragma once

#include <string>
#include <vector>

#include "common/run_files.h"
#include "hgwlan.h"

namespace hgw::sim {

// For the tests and commands that name it.
using hgw::kHostTablePath;

// Holds the table open and, between lock() and unlock(), its write lock.
// Tests use it in a forked child to play a writer that keeps readers
// waiting: lock(), tell the parent, ..., write(), unlock().
class HostTableWriter {
public:
    explicit HostTableWriter(std::string path = kHostTablePath);
    ~HostTableWriter(); // unlocks, then closes
    HostTableWriter(const HostTableWriter &) = delete;
    HostTableWriter &operator=(const HostTableWriter &) = delete;

    // Opens (creating) the table and waits for F_WRLCK over the whole file;
    // a signal during the wait does not end it. false with a reason.
    bool lock(std::string &error);
    // Replaces the content in place: writes from byte 0 on, then cuts the
    // file to the new length. Needs the lock.
    // The whole records the table holds now. Needs the lock.
    bool read(std::vector<LanNetInfoEntry> &hosts, std::string &error);
    bool write(const std::vector<LanNetInfoEntry> &hosts, std::string &error);
    bool write_bytes(const void *data, size_t size, std::string &error);
    void unlock();

    bool locked() const { return locked_; }
    const std::string &path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    bool locked_ = false;
};

// Locks the table, keeps the lock hold_ms milliseconds (a slow writer: a
// reader that comes meanwhile waits), writes the hosts and unlocks.
// on_locked, when given, runs once the lock is held.
bool rewrite_host_table(const std::vector<LanNetInfoEntry> &hosts, int hold_ms,
                        std::string &error, const char *path = kHostTablePath,
                        void (*on_locked)(int hold_ms) = nullptr);

} // namespace hgw::sim
