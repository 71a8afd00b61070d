// SPDX-License-Identifier: MIT
// The LAN host table (kHostTablePath), loaded whole under a shared lock
// into a typed view of its records.
#pragma once

#include <cstddef>
#include <span>

#include "common/file_lock.h"
#include "common/unique_fd.h"
#include "diagnostics.h"
#include "hgwlan.h"

namespace hgw {

// Why a table could not be had.
enum class TableFailure : unsigned char {
    kNone,
    kNoFile,     // nothing to open at the path
    kNotRegular, // a FIFO, a device, ...: it could hang the read
    kOwnLock,    // the caller holds a conflicting record lock itself
    kNoLock,     // the lock calls kept failing for the whole budget
    kReadFailed, // the read failed outright, the file was too large, or no memory
};

class HostTable {
public:
    // Loads the table under a shared lock of kind (kOfd, or kRecord as a
    // kernel without OFD locks leaves it); each failed lock call is
    // reported to on_lock_failure. The lock is released when this returns.
    [[nodiscard]] static HostTable load(LockKind kind, FailureHook on_lock_failure) noexcept;

    [[nodiscard]] bool ok() const noexcept { return failure_ == TableFailure::kNone; }
    [[nodiscard]] TableFailure failure() const noexcept { return failure_; }

    // The whole records among the bytes that arrived.
    [[nodiscard]] std::span<const LanNetInfoEntry> hosts() const noexcept
    {
        return {reinterpret_cast<const LanNetInfoEntry *>(data_.get()), count_};
    }

    // The interface's lines for this load (a short read, a failed read).
    [[nodiscard]] LineSet lines() const noexcept { return lines_; }

    // Hands the records' block (null without a table) to the caller, who
    // frees it.
    [[nodiscard]] LanNetInfoEntry *release() noexcept
    {
        count_ = 0;
        return reinterpret_cast<LanNetInfoEntry *>(data_.release());
    }

private:
    explicit HostTable(TableFailure failure) noexcept : failure_(failure) {}

    FreePtr<char> data_; // malloc'd, so every record in it is aligned
    size_t count_ = 0;
    LineSet lines_ = 0;
    TableFailure failure_;
};

// What a scan of the table met.
struct TableScan {
    TableFailure failure = TableFailure::kNone;
    LineSet lines = 0; // the interface's lines, as for HostTable::load
    size_t hosts = 0;  // whole records visited

    [[nodiscard]] bool ok() const noexcept { return failure == TableFailure::kNone; }
};

// Gets the next records of the table, in its order, while it is locked.
using HostVisitor = void (*)(std::span<const LanNetInfoEntry> hosts, void *context) noexcept;

// The table under the same lock, bytes and lines as HostTable::load, read in
// pieces of a few hundred records that stay in the cache while visit turns
// them into what a view makes. The lock is released when this returns.
[[nodiscard]] TableScan scan_host_table(LockKind kind, FailureHook on_lock_failure, HostVisitor visit,
                                        void *context) noexcept;

} // namespace hgw
