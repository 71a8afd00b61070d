#include "views.h"

#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "lock_storm.h"

namespace hgw::test {

bool all_bytes(const void *p, size_t n, unsigned char value)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != value)
            return false;
    return true;
}

std::string numbered_mac(int i)
{
    char buf[32];
    snprintf(buf, sizeof buf, "02:00:00:00:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
    return buf;
}

LanNetInfoEntry numbered_host(int i, bool wired)
{
    char name[16];
    snprintf(name, sizeof name, "host%d", i);
    return make_host(numbered_mac(i).c_str(), "192.168.1.10", name, wired, 1, "eth0");
}

std::vector<LanNetInfoEntry> numbered_hosts(int n, const std::function<bool(int)> &wired)
{
    std::vector<LanNetInfoEntry> out;
    for (int i = 0; i < n; ++i)
        out.push_back(numbered_host(i, wired(i)));
    return out;
}

const char *name_of(TableFault fault)
{
    return fault == TableFault::kNoTable ? "no_table" : "lock_budget";
}

std::string output_without_table(TableFault fault, const std::function<void()> &call)
{
    std::optional<TableLockStorm> storm;
    if (fault == TableFault::kLockBudget) {
        write_host_table(numbered_hosts(3, [](int) { return true; }));
        storm.emplace();
    } else {
        remove_file("/var/lannetinfo");
    }
    OutputCapture out;
    call();
    storm.reset();
    std::string text = out.text();
    const std::string lock_line = "Lock failed:type = 0\n";
    int lock_lines = 0;
    for (; text.compare(0, lock_line.size(), lock_line) == 0; ++lock_lines)
        text.erase(0, lock_line.size());
    if (fault == TableFault::kLockBudget)
        EXPECT_GT(lock_lines, 0) << "the lock calls did not fail";
    else
        EXPECT_EQ(lock_lines, 0);
    return text;
}

} // namespace hgw::test
