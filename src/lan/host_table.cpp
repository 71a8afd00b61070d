// SPDX-License-Identifier: MIT
// The LAN host table (kHostTablePath): loaded whole under a shared lock,
// as its writer changes it in place under an exclusive record lock.
#include "lan/host_table.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "common/open_file.h"
#include "common/records.h"
#include "common/run_files.h"
#include "common/whole_io.h"

namespace hgw {
namespace {

// Failing lock calls (a signal, a detected deadlock) are repeated this long,
// a pause apart, so a lasting failure prints some 50 lines, not thousands.
constexpr long kLockBudgetMs = 50;
constexpr long kLockRetryPauseMs = 1;

// The table's file, opened, checked and locked for reading; unlocked, then
// closed, when it goes.
class LockedTable {
public:
    LockedTable(LockKind kind, FailureHook on_lock_failure) noexcept
    {
        // Links followed. A FIFO or a device could hang the read or never
        // end; they count as no table. A directory opens without either,
        // and its read then fails.
        OpenedFile file = open_verified(kHostTablePath, {.kind = FileKind::kRegularOrDirectory});
        if (!file) {
            failure_ = file.refusal == Refusal::kOpen ? TableFailure::kNoFile : TableFailure::kNotRegular;
            return;
        }
        fd_ = std::move(file.fd);
        // The caller is the writer, mid-change: an OFD wait for its own lock
        // would never end.
        if (FileLock::own_record_lock_conflicts(fd_.get(), LockMode::kShared, kind)) {
            failure_ = TableFailure::kOwnLock;
            return;
        }
        // An OFD lock belongs to this call's descriptor: another thread's
        // unlock or close cannot drop it while the table is read.
        if (!lock_.lock(fd_.get(), kind, LockMode::kShared,
                        LockWait::budget(kLockBudgetMs, kLockRetryPauseMs, on_lock_failure))) {
            failure_ = TableFailure::kNoLock;
            return;
        }
        // Sized under the lock and from the open file, not the path.
        if (!whole_file_size(fd_.get(), size_))
            failure_ = TableFailure::kReadFailed;
    }

    [[nodiscard]] TableFailure failure() const noexcept { return failure_; }
    [[nodiscard]] int fd() const noexcept { return fd_.get(); }
    [[nodiscard]] size_t size() const noexcept { return size_; }

private:
    UniqueFd fd_;
    FileLock lock_; // declared after fd_, so released before the close
    size_t size_ = 0;
    TableFailure failure_ = TableFailure::kNone;
};

// The lines of a read of size bytes that ended after got.
[[nodiscard]] LineSet read_lines(size_t size, size_t bytes, bool failed) noexcept
{
    LineSet lines = 0;
    if (bytes != size)
        lines |= line_bit(Line::kReadShort);
    // A read that failed outright delivered no table, not an empty one.
    if (failed && bytes == 0)
        lines |= line_bit(Line::kTableReadError);
    return lines;
}

// A table too large to read whole counts as a read that failed.
[[nodiscard]] LineSet failure_lines(TableFailure failure) noexcept
{
    return failure == TableFailure::kReadFailed ? line_bit(Line::kTableReadError) : 0;
}

// Records visited per piece: some 830 KiB, read by one call and used while
// most of it is still in the cache; fewer, larger reads measured faster.
constexpr size_t kScanRecords = 1024;

} // namespace

HostTable HostTable::load(LockKind kind, FailureHook on_lock_failure) noexcept
{
    const LockedTable file(kind, on_lock_failure);
    HostTable table(file.failure());
    table.lines_ = failure_lines(file.failure());
    if (!table.ok())
        return table;
    WholeFile whole = read_whole_file(file.fd(), file.size());
    if (!whole.data) {
        table.lines_ = line_bit(Line::kTableReadError);
        table.failure_ = TableFailure::kReadFailed;
        return table;
    }
    table.lines_ = read_lines(file.size(), whole.got.bytes, whole.got.failed);
    if (whole.got.failed && whole.got.bytes == 0) {
        table.failure_ = TableFailure::kReadFailed;
        return table;
    }
    table.data_ = std::move(whole.data);
    table.count_ = whole.got.bytes / sizeof(LanNetInfoEntry);
    return table;
}

TableScan scan_host_table(LockKind kind, FailureHook on_lock_failure, HostVisitor visit,
                          void *context) noexcept
{
    TableScan scan;
    const LockedTable file(kind, on_lock_failure);
    scan.failure = file.failure();
    scan.lines = failure_lines(file.failure());
    if (!scan.ok())
        return scan;
    const size_t size = file.size();
    const size_t piece = std::min(size, kScanRecords * sizeof(LanNetInfoEntry));
    // At least a byte, as malloc(0) may give null; malloc'd, so aligned.
    const FreePtr<char> buf(static_cast<char *>(malloc(piece > 0 ? piece : 1)));
    if (!buf) {
        scan.lines = line_bit(Line::kTableReadError);
        scan.failure = TableFailure::kReadFailed;
        return scan;
    }
    size_t done = 0;
    bool failed = false;
    while (done < size) {
        const size_t want = std::min(piece, size - done);
        const ReadResult got = read_all(file.fd(), std::span<char>(buf.get(), want));
        done += got.bytes;
        // A piece holds whole records but at the end of what arrived.
        const size_t n = got.bytes / sizeof(LanNetInfoEntry);
        if (n > 0)
            visit({reinterpret_cast<const LanNetInfoEntry *>(buf.get()), n}, context);
        scan.hosts += n;
        failed = got.failed;
        if (got.failed || got.bytes < want)
            break;
    }
    scan.lines = read_lines(size, done, failed);
    if (failed && done == 0)
        scan.failure = TableFailure::kReadFailed;
    return scan;
}

} // namespace hgw
