// The LAN host table, "/var/lannetinfo": loaded whole under a shared record
// lock, as its writer changes it in place under an exclusive one.
#include <cstdint>
#include <cstdio>
#include <ctime>

#include <fcntl.h>

#include "common/locks.h"
#include "common/records.h"
#include "common/unique_fd.h"
#include "hgwlan.h"

namespace hgw {
namespace {

constexpr char kTablePath[] = "/var/lannetinfo";
// Failing lock calls (a signal, a detected deadlock) are repeated this long.
constexpr uint64_t kLockBudgetMs = 50;

// Monotonic, so a clock set back can neither end nor stretch the budget.
int64_t now_ms() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace
} // namespace hgw

extern "C" int get_lan_net_info(LanNetInfoEntry **table, int *count)
{
    if (table == nullptr || count == nullptr)
        return -1;
    *table = nullptr;
    *count = 0;

    hgw::UniqueFd fd(open(hgw::kTablePath, O_RDONLY | O_CLOEXEC));
    if (!fd)
        return -3;

    const int64_t start = hgw::now_ms();
    while (flock_set(fd.get(), F_RDLCK) != 0) {
        const auto elapsed = static_cast<uint64_t>(hgw::now_ms() - start);
        if (elapsed >= hgw::kLockBudgetMs)
            return -3;
    }
    hgw::RecordLockGuard lock;
    lock.adopt(fd.get());

    int len = 0;
    char *buf = read_data_from_file(fd.get(), hgw::kTablePath, &len);
    if (buf == nullptr) {
        printf("(%s)%d read file error!\n", "get_lan_net_info", 184);
        return -3;
    }
    // Whole records among the bytes that arrived; the buffer is malloc'd,
    // so every record in it is aligned.
    *table = reinterpret_cast<LanNetInfoEntry *>(buf);
    *count = len > 0 ? len / static_cast<int>(sizeof(LanNetInfoEntry)) : 0;
    return 0;
}
