// SPDX-License-Identifier: MIT
// The L2 view: hgw_ethernet_get_l2_list.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hgwlan.h"
#include "support/fixtures.h"
#include "support/reliability.h"
#include "support/views.h"

namespace {

using namespace hgw::test;

// Every other host wireless: the L2 list takes them all.
std::vector<LanNetInfoEntry> hosts(int n)
{
    return numbered_hosts(n, [](int i) { return i % 2 == 0; });
}

std::string bytes(const void *p, size_t n)
{
    return std::string(static_cast<const char *>(p), n);
}

class L2List : public ::testing::Test {
protected:
    void SetUp() override { remove_file("/var/lannetinfo"); }
};

struct IfnameCase {
    const char *what;
    std::string ifname; // the table field's bytes; 64 means no terminator
};

void PrintTo(const IfnameCase &c, std::ostream *os)
{
    *os << c.what;
}

class L2Layout : public L2List, public ::testing::WithParamInterface<IfnameCase> {};

TEST_P(L2Layout, RecordHoldsPortMacAndNameThenZeros)
{
    LanNetInfoEntry h = make_host("00:1a:2b:3c:4d:5e", "10.0.0.2", "h", false, 200, "");
    memcpy(h.ifname, GetParam().ifname.data(), GetParam().ifname.size());
    // What follows the field in the table must not leak into the record.
    memset(h.aux_text1, 'X', sizeof h.aux_text1);
    write_host_table({h});

    L2Entry out[2];
    memset(out, kFill, sizeof out);
    int count = -1;
    ASSERT_EQ(hgw_ethernet_get_l2_list(out, 2, &count, 0), 0);
    ASSERT_EQ(count, 1);
    const auto *rec = reinterpret_cast<const unsigned char *>(&out[0]);
    const uint32_t port = 200; // zero-extended, host byte order
    EXPECT_EQ(bytes(rec, 4), bytes(&port, 4));
    EXPECT_EQ(bytes(rec + 4, 6), std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6));
    std::string ifname = GetParam().ifname;
    ifname.resize(70, '\0');
    EXPECT_EQ(bytes(rec + 10, 70), ifname);
    EXPECT_TRUE(all_bytes(&out[1], sizeof out[1], 0)) << "the record after the count";
}

INSTANTIATE_TEST_SUITE_P(Cases, L2Layout,
                         ::testing::Values(IfnameCase{"short", "eth0"}, IfnameCase{"empty", ""},
                                           IfnameCase{"63_characters", std::string(63, 'w')},
                                           IfnameCase{"64_unterminated", std::string(64, 'w')}),
                         [](const auto &info) { return std::string(info.param.what); });

TEST_F(L2List, EveryHostInTableOrderUpToCapacityThenZeros)
{
    struct Cut {
        int hosts, capacity, count;
    };
    for (const Cut c : {Cut{5, 3, 3}, Cut{2, 8, 2}, Cut{1, 1, 1}, Cut{0, 4, 0}, Cut{100, 100, 100}}) {
        SCOPED_TRACE(testing::Message() << c.hosts << " hosts, capacity " << c.capacity);
        write_host_table(hosts(c.hosts));
        std::vector<L2Entry> out(c.capacity);
        memset(out.data(), kFill, out.size() * sizeof(L2Entry));
        int count = -1;
        OutputCapture capture;
        ASSERT_EQ(hgw_ethernet_get_l2_list(out.data(), c.capacity, &count, 5), 0);
        EXPECT_EQ(capture.text(), "");
        ASSERT_EQ(count, c.count);
        for (int i = 0; i < c.count; ++i) // wired or not, each host is listed
            EXPECT_EQ(out[i].mac[5], i) << "record " << i;
        EXPECT_TRUE(all_bytes(out.data() + c.count, (c.capacity - c.count) * sizeof(L2Entry), 0));
    }
}

class L2Failure : public L2List, public ::testing::WithParamInterface<TableFault> {};

TEST_P(L2Failure, PrintsBothLinesWithTheFlagAndLeavesTheArrayCleared)
{
    if (GetParam() == TableFault::kLockBudget)
        HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS();
    for (int flag : {-1, 0, 2147483647}) {
        SCOPED_TRACE(flag);
        L2Entry out[3];
        memset(out, kFill, sizeof out);
        int count = 77;
        int status = 0;
        const std::string text = output_without_table(
            GetParam(), [&] { status = hgw_ethernet_get_l2_list(out, 3, &count, flag); });
        EXPECT_EQ(text, "(hgw_ethernet_get_l2_list)933  hgw get lan net info failed!\n"
                        "[hgw_ethernet_get_l2_list](934) flag is " +
                            std::to_string(flag) + "\n");
        EXPECT_EQ(status, -1);
        EXPECT_EQ(count, 77);
        EXPECT_TRUE(all_bytes(out, sizeof out, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(Causes, L2Failure,
                         ::testing::Values(TableFault::kNoTable, TableFault::kLockBudget,
                                           TableFault::kDirectory, TableFault::kUnreadable,
                                           TableFault::kFifo),
                         [](const auto &info) { return std::string(name_of(info.param)); });

TEST_F(L2List, BadArgumentsWriteNothing)
{
    write_host_table(hosts(3));
    struct Args {
        bool out;
        int capacity;
        bool count;
    };
    for (const Args a : {Args{false, 2, true}, Args{true, 0, true}, Args{true, -5, true}, Args{true, 2, false}}) {
        SCOPED_TRACE(testing::Message() << "out " << a.out << ", capacity " << a.capacity << ", count " << a.count);
        L2Entry out[2];
        memset(out, kFill, sizeof out);
        int count = 77;
        OutputCapture capture;
        EXPECT_EQ(hgw_ethernet_get_l2_list(a.out ? out : nullptr, a.capacity, a.count ? &count : nullptr, 1), -1);
        EXPECT_EQ(capture.text(), "");
        EXPECT_EQ(count, 77);
        EXPECT_TRUE(all_bytes(out, sizeof out, kFill));
    }
}

} // namespace
