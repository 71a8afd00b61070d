// The LAN host table, "/var/lannetinfo": loaded whole under a shared lock,
// as its writer changes it in place under an exclusive record lock.
#include "lan/host_table.h"

#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/records.h"
#include "common/whole_io.h"

namespace hgw {
namespace {

constexpr char kTablePath[] = "/var/lannetinfo";
// Failing lock calls (a signal, a detected deadlock) are repeated this long,
// a pause apart, so a lasting failure prints some 50 lines, not thousands.
constexpr long kLockBudgetMs = 50;
constexpr long kLockRetryPauseMs = 1;

} // namespace

HostTable HostTable::load(LockKind kind, FailureHook on_lock_failure) noexcept
{
    // Without blocking, as a FIFO at the path would hang the open.
    const UniqueFd fd(open(kTablePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return HostTable(TableFailure::kNoFile);
    // A FIFO or a device could hang the read or never end; they count as no
    // table. A directory opens without either, and its read then fails.
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return HostTable(TableFailure::kNotRegular);
    // The caller is the writer, mid-change: an OFD wait for its own lock
    // would never end.
    if (FileLock::own_record_lock_conflicts(fd.get(), LockMode::kShared, kind))
        return HostTable(TableFailure::kOwnLock);

    // An OFD lock belongs to this call's descriptor: another thread's unlock
    // or close cannot drop it while the table is read.
    FileLock lock;
    if (!lock.lock(fd.get(), kind, LockMode::kShared,
                   LockWait::budget(kLockBudgetMs, kLockRetryPauseMs, on_lock_failure)))
        return HostTable(TableFailure::kNoLock);

    // Sized under the lock and from the open file, not the path.
    HostTable table(TableFailure::kReadFailed);
    size_t size = 0;
    WholeFile file;
    if (whole_file_size(fd.get(), size))
        file = read_whole_file(fd.get(), size);
    if (file.data && !file.complete())
        table.lines_ |= line_bit(Line::kReadShort);
    // A read that failed outright delivered no table, not an empty one.
    if (!file.data || (file.got.failed && file.got.bytes == 0)) {
        table.lines_ |= line_bit(Line::kTableReadError);
        return table;
    }
    table.failure_ = TableFailure::kNone;
    table.data_ = std::move(file.data);
    table.count_ = file.got.bytes / sizeof(LanNetInfoEntry);
    return table;
}

void say_table_lock_failed() noexcept
{
    say(Line::kRecordLockFailed, F_RDLCK);
}

int load_host_table(LanNetInfoEntry **table, int *count, LockKind kind) noexcept
{
    if (table == nullptr || count == nullptr)
        return -1;
    *table = nullptr;
    *count = 0;
    HostTable hosts = HostTable::load(kind, say_table_lock_failed);
    say_all(hosts.lines());
    if (!hosts.ok())
        return -3;
    *count = static_cast<int>(hosts.hosts().size());
    *table = hosts.release();
    return 0;
}

} // namespace hgw

extern "C" int get_lan_net_info(LanNetInfoEntry **table, int *count)
{
    return hgw::load_host_table(table, count, hgw::LockKind::kOfd);
}
