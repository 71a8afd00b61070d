// SPDX-License-Identifier: MIT
// The JSON check of common/run_files.h on its own: what it counts, how deep
// it lets containers nest, and that it keeps to the bytes it is given. Its
// grammar is tested through the receiver (test_sta_info.cpp, against
// Python's json).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/run_files.h"

namespace {

// n arrays, each inside the one before, around inner.
std::string arrays(int n, const std::string &inner = "")
{
    return std::string(static_cast<size_t>(n), '[') + inner + std::string(static_cast<size_t>(n), ']');
}

// n objects, each the value of "k" in the one before, around inner.
std::string objects(int n, const std::string &inner)
{
    std::string open, close;
    for (int i = 0; i < n; i++) {
        open += "{\"k\":";
        close += "}";
    }
    return open + inner + close;
}

struct Case {
    const char *what;
    std::string text;
    bool ok;
    size_t values; // checked when ok
};

// Each text in a heap block of exactly its size, with no terminator, so a
// read past len is a sanitizer finding.
hgw::JsonCheck check_exactly(const std::string &text)
{
    std::vector<char> bytes(text.begin(), text.end());
    return hgw::check_json_text(bytes.data(), bytes.size());
}

TEST(JsonCheck, CountsEveryValueAndNoMemberName)
{
    std::string many = "[";
    for (int i = 0; i < 250000; i++)
        many += "0,";
    many += "0]";
    const Case cases[] = {
        {"a scalar", "7", true, 1},
        {"empty containers", " [ { } , [ ] ] ", true, 3},
        {"members' names are not values", R"({"a":1,"b":"x","c":{"d":null}})", true, 5},
        {"scalars of every kind", R"([1,-2.5e3,"s",true,false,null])", true, 7},
        {"a BOM is no value", "\xEF\xBB\xBF[1]", true, 2},
        {"an array of 250,001 numbers", many, true, 250002},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const hgw::JsonCheck r = check_exactly(c.text);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.values, c.values);
    }
}

TEST(JsonCheck, NestsAtMost64Deep)
{
    const Case cases[] = {
        {"64 arrays", arrays(64), true, 64},
        {"65 arrays", arrays(65), false, 0},
        {"64 objects", objects(64, "0"), true, 65},
        {"65 objects", objects(65, "0"), false, 0},
        {"64 levels of both kinds", objects(32, arrays(32, "1")), true, 65},
        // The depth goes down again as containers close.
        {"two of 63 side by side, in one", "[" + arrays(63) + "," + arrays(63) + "]", true, 127},
        {"a thousand of 64 one after the other",
         [] {
             std::string s = "[";
             for (int i = 0; i < 1000; i++)
                 s += arrays(63) + ",";
             return s + "0]";
         }(),
         true, 1 + 1000 * 63 + 1},
        {"100,000 opened", std::string(100000, '['), false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const hgw::JsonCheck r = check_exactly(c.text);
        EXPECT_EQ(r.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(r.values, c.values);
        }
    }
}

// A container closes only with its own closer, whatever is open around it.
TEST(JsonCheck, ClosersMatchTheirContainers)
{
    for (const char *text : {"[}", "{]", "[{]}", "{\"a\":[}]", "]", "}", "[1]]", "{\"a\":{}}}"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(check_exactly(text).ok);
    }
    EXPECT_TRUE(check_exactly("[{\"a\":[{}]},[[]]]").ok);
}

// Only len bytes count: what follows them is not looked at, a NUL inside
// them is not JSON, and a value cut by len is not whole.
TEST(JsonCheck, JudgesExactlyLenBytes)
{
    const std::string padded = "[1] and more";
    EXPECT_TRUE(hgw::check_json_text(padded.data(), 3).ok);
    EXPECT_TRUE(hgw::check_json_text(padded.data(), 4).ok);
    EXPECT_FALSE(hgw::check_json_text(padded.data(), 5).ok);
    for (const std::string &text : {std::string("[1]\0", 4), std::string("\"a\0b\"", 5),
                                    std::string("\0[1]", 4), std::string("tr"), std::string("\"ab"),
                                    std::string("[1,"), std::string("-"), std::string("1."),
                                    std::string("\"\\u00"), std::string("\"\\ud800\\u"),
                                    std::string("\xEF\xBB"), std::string("")}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(check_exactly(text).ok);
    }
}

} // namespace
