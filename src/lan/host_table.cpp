// The LAN host table, "/var/lannetinfo": loaded whole under a shared lock,
// as its writer changes it in place under an exclusive record lock.
#include "lan/host_table.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>

#include "common/clock.h"
#include "common/records.h"
#include "common/unique_fd.h"

namespace hgw {
namespace {

constexpr char kTablePath[] = "/var/lannetinfo";
// Failing lock calls (a signal, a detected deadlock) are repeated this long,
// a pause apart, so a lasting failure prints some 50 lines, not thousands.
constexpr uint64_t kLockBudgetMs = 50;
constexpr long kLockRetryPauseMs = 1;

} // namespace

int load_host_table(LanNetInfoEntry **table, int *count, LockKind kind) noexcept
{
    if (table == nullptr || count == nullptr)
        return -1;
    *table = nullptr;
    *count = 0;

    // Without blocking, as a FIFO at the path would hang the open.
    UniqueFd fd(open(kTablePath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd)
        return -3;
    // A FIFO or a device could hang the read or never end; they count as no
    // table. A directory opens without either, and its read then fails.
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return -3;
    // The caller is the writer, mid-change: an OFD wait for its own lock
    // would never end.
    if (own_record_lock_conflicts(fd.get(), F_RDLCK, kind))
        return -3;

    // An OFD lock belongs to this call's descriptor: another thread's unlock
    // or close cannot drop it while the table is read.
    const int64_t start = monotonic_ms();
    while (wait_fcntl_lock(fd.get(), F_RDLCK, kind) != 0) {
        printf("Lock failed:type = %d\n", F_RDLCK);
        const auto elapsed = static_cast<uint64_t>(monotonic_ms() - start);
        if (elapsed >= kLockBudgetMs)
            return -3;
        pause_ms(kLockRetryPauseMs);
    }
    FcntlLockGuard lock(fd.get(), kind);

    int len = 0;
    char *buf = read_data_from_file(fd.get(), kTablePath, &len);
    if (buf == nullptr || len < 0) {
        // A read that failed outright delivered no table, not an empty one.
        free(buf);
        printf("(%s)%d read file error!\n", "get_lan_net_info", 184);
        return -3;
    }
    // Whole records among the bytes that arrived; the buffer is malloc'd,
    // so every record in it is aligned.
    *table = reinterpret_cast<LanNetInfoEntry *>(buf);
    *count = len / static_cast<int>(sizeof(LanNetInfoEntry));
    return 0;
}

} // namespace hgw

extern "C" int get_lan_net_info(LanNetInfoEntry **table, int *count)
{
    return hgw::load_host_table(table, count, hgw::LockKind::kOfd);
}
