// SPDX-License-Identifier: MIT
#include "views.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "lock_storm.h"
#include "reliability.h"

namespace hgw::test {

// Supplies the tests of the host table views with numbered hosts, a check for memory filled with
// one byte, and a way to run a call while the table cannot be had. output_without_table puts the
// chosen fault at the table's path, captures what the call prints, undoes the fault and removes
// the path. It then checks and strips the loader's own leading lines, so the caller gets what was
// printed after them.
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
    // The low 16 bits of i fill the last two bytes: 258 gives 02:00:00:00:01:02. Numbers from
    // 65536 on repeat earlier addresses.
    snprintf(buf, sizeof buf, "02:00:00:00:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
    return buf;
}

LanNetInfoEntry numbered_host(int i, bool wired)
{
    // Sixteen bytes hold "host", the longest int with its sign (11 characters) and the final NUL.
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
    switch (fault) {
    case TableFault::kNoTable: return "no_table";
    case TableFault::kLockBudget: return "lock_budget";
    case TableFault::kDirectory: return "directory";
    case TableFault::kUnreadable: return "unreadable";
    case TableFault::kFifo: return "fifo";
    }
    return "?";
}

std::string output_without_table(TableFault fault, const std::function<void()> &call)
{
    constexpr char kTable[] = "/var/lannetinfo";
    std::optional<TableLockStorm> storm;
    std::optional<MountGuard> unreadable;
    std::filesystem::remove_all(kTable);
    switch (fault) {
    case TableFault::kNoTable:
        break;
    case TableFault::kLockBudget:
        write_host_table(numbered_hosts(3, [](int) { return true; }));
        // The storm starts after the table is written, since it needs the file to exist and makes
        // lock calls on it fail from then on.
        storm.emplace();
        break;
    case TableFault::kDirectory:
        EXPECT_EQ(mkdir(kTable, 0755), 0) << strerror(errno);
        break;
    case TableFault::kUnreadable:
        write_host_table(numbered_hosts(3, [](int) { return true; }));
        unreadable.emplace(MountGuard::unreadable_file(kTable));
        EXPECT_TRUE(unreadable->ok()) << strerror(errno);
        break;
    case TableFault::kFifo:
        EXPECT_EQ(mkfifo(kTable, 0644), 0) << strerror(errno);
        break;
    }
    OutputCapture out;
    call();
    storm.reset();
    // The bind mount has to go before remove_all, because a file that is a mount point cannot be
    // removed.
    unreadable.reset();
    std::filesystem::remove_all(kTable);
    std::string text = out.text();
    const std::string lock_line = "Lock failed:type = 0\n";
    int lock_lines = 0;
    // Strips lock lines only from the front, so one printed after other text stays in the result
    // and shows up in the caller's comparison.
    for (; text.compare(0, lock_line.size(), lock_line) == 0; ++lock_lines)
        text.erase(0, lock_line.size());
    if (fault == TableFault::kLockBudget)
        EXPECT_GT(lock_lines, 0) << "the lock calls did not fail";
    else
        EXPECT_EQ(lock_lines, 0);
    if (fault == TableFault::kDirectory || fault == TableFault::kUnreadable) {
        const std::string read_lines = "(read_data_from_file:113),Read file data failed!\n"
                                       "(get_lan_net_info)184 read file error!\n";
        EXPECT_EQ(text.compare(0, read_lines.size(), read_lines), 0) << text;
        if (text.compare(0, read_lines.size(), read_lines) == 0)
            text.erase(0, read_lines.size());
    }
    return text;
}

} // namespace hgw::test
