// SPDX-License-Identifier: MIT
// The display width table: which characters take 0 or 2 terminal columns.
// scripts/gen-width builds it (unicode_width.inc) from the Unicode Character
// Database: general categories Mn, Me and Cf and the Hangul medial and final
// jamo take 0 (U+00AD, the soft hyphen, shows as 1); East Asian Width W and F
// take 2, unassigned ideograph code points included. Other unassigned code
// points join the ranges beside them, which keeps the table short. The
// control table (unicode_controls.inc) comes from the same run.
#include <cstdint>

#include "format.h"

namespace hgwcli {
namespace {

#include "unicode_width.inc"
#include "unicode_controls.inc"

template <size_t N>
bool in_table(const uint32_t (&table)[N], uint32_t cp)
{
    size_t lo = 0, hi = N;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const uint32_t first = table[mid] >> 12;
        if (cp < first)
            hi = mid;
        else if (cp > first + (table[mid] & 0xfff))
            lo = mid + 1;
        else
            return true;
    }
    return false;
}

unsigned char_width(uint32_t cp)
{
    if (cp < 0x300)
        return 1;
    if (in_table(kZeroWidth, cp))
        return 0;
    return in_table(kDoubleWidth, cp) ? 2 : 1;
}

} // namespace

uint32_t next_char(const char *text, size_t len, size_t &n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    uint32_t cp = p[0];
    n = 1;
    if (cp >= 0xf0)
        cp &= 0x07, n = 4;
    else if (cp >= 0xe0)
        cp &= 0x0f, n = 3;
    else if (cp >= 0xc0)
        cp &= 0x1f, n = 2;
    if (n > len)
        n = len;
    for (size_t k = 1; k < n; k++)
        cp = cp << 6 | (p[k] & 0x3f);
    return cp;
}

bool is_control(uint32_t cp)
{
    if (cp >= 0x20 && cp < 0x7f)
        return false;
    return in_table(kControlChars, cp);
}

bool is_hidden(uint32_t cp)
{
    return cp != 0x200c && cp != 0x200d && is_control(cp);
}

size_t display_width(const char *text, size_t len)
{
    // ASCII, most of any table, takes a column a byte without a look-up.
    size_t width = 0;
    for (size_t i = 0, n; i < len; i += n) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            width++;
            n = 1;
            continue;
        }
        width += char_width(next_char(text + i, len - i, n));
    }
    return width;
}

} // namespace hgwcli
