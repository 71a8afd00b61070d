/*
 * Writes a one-host table with the fixture and loads it through get_lan_net_info().
 */
#include <gtest/gtest.h>

#include "support/fixtures.h"
#include "hgwlan.h"

TEST(Smoke, LoadsTableWrittenByFixture)
{
    hgw::test::write_host_table({hgw::test::make_host("02:00:00:00:00:01", "192.168.1.2", "a", true)});
    LanNetInfoEntry *table = nullptr;
    // Starts at -1, so a count left unset fails the check.
    int count = -1;
    ASSERT_EQ(get_lan_net_info(&table, &count), 0);
    EXPECT_EQ(count, 1);
    free(table);
}
