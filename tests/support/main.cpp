// SPDX-License-Identifier: MIT
// Test entry point: refuses to run anywhere but inside the sandbox, whose
// /var is a private tmpfs, because the library's paths are fixed.
#include <gtest/gtest.h>

#include "sandbox_check.h"

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    const bool listing = GTEST_FLAG_GET(list_tests);
    if (!listing)
        hgw::sim::require_sandbox(argv[0]);
    return RUN_ALL_TESTS();
}
