// SPDX-License-Identifier: MIT
// UTF-8 repair of emitted JSON strings: every maximal invalid subpart becomes
// one U+FFFD, as a strict reader (Python's decode(errors='replace')) counts
// them, and valid text passes unchanged.
#include <string>

#include <gtest/gtest.h>

#include "common/utf8.h"

namespace {

// Runs the repair as a caller would: the buffer is sized by utf8_repair_room, filled by
// repair_utf8 and cut to the length that returns. The table of cases goes through this helper and
// is cross-checked with is_valid_utf8, while the worst case calls the repair directly to look at
// the buffer itself.
std::string repaired(const std::string &in)
{
    std::string out(hgw::utf8_repair_room(in.size()), '\0');
    out.resize(hgw::repair_utf8(in.data(), in.size(), out.data()));
    return out;
}

// U+FFFD in UTF-8 takes three bytes, so replacing one bad byte makes the text longer.
const std::string R = "\xEF\xBF\xBD";

struct Case {
    const char *what;
    std::string in;
    std::string out;
};

TEST(Utf8, RepairsEachMaximalInvalidSubpartOnce)
{
    // A cut E2 82 is a valid beginning, so it becomes one R. After E0 only A0 to BF may follow, so
    // in E0 80 each byte is replaced by itself, giving two.
    const Case cases[] = {
        {"ascii", "Living-Room TV", "Living-Room TV"},
        {"empty", "", ""},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"a stray 0xFF", "tv\xFF", "tv" + R},
        {"a lone continuation byte", "\x80" "abc", R + "abc"},
        {"a two-byte character cut by the field", "name\xC3", "name" + R},
        {"a three-byte character cut after two", "\xE2\x82", R},
        {"a four-byte character cut after three", "\xF0\x9F\x98", R},
        {"a cut character in the middle", "\xF0\x9F\x98\x80x\xE2\x82z", "\xF0\x9F\x98\x80x" + R + "z"},
        {"overlong two bytes", "\xC0\xAF", R + R},
        {"overlong three bytes", "\xE0\x80", R + R},
        {"a surrogate", "\xED\xA0\x80", R + R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R},
        {"F5 and up never start a character", "\xF5\x80", R + R},
        {"an embedded NUL is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = repaired(c.in);
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(hgw::is_valid_utf8(out.data(), out.size()));
        // Ties the two functions together: input counts as valid exactly when the repair leaves it
        // unchanged.
        EXPECT_EQ(hgw::is_valid_utf8(c.in.data(), c.in.size()), c.in == c.out);
    }
}

// The room it asks for is enough for the worst input.
TEST(Utf8, WorstCaseFitsTheRoom)
{
    // A byte FF never occurs in UTF-8, so each one becomes three bytes: 100 in, 300 out, with the
    // terminating NUL at out[300].
    const std::string in(100, '\xFF');
    std::string out(hgw::utf8_repair_room(in.size()), 'x');
    const size_t n = hgw::repair_utf8(in.data(), in.size(), out.data());
    EXPECT_EQ(n, 300u);
    EXPECT_EQ(out[n], '\0');
}

} // namespace
