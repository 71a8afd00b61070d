// SPDX-License-Identifier: MIT
// The display width table: which characters take 0 or 2 terminal columns.
// scripts/gen-width builds it (unicode_width.inc) from the Unicode Character
// Database: general categories Mn, Me and Cf and the Hangul medial and final
// jamo take 0 (U+00AD, the soft hyphen, shows as 1); East Asian Width W and F
// take 2, unassigned ideograph code points included. Other unassigned code
// points join the ranges beside them, which keeps the table short.
#include <cstdint>

#include "format.h"

namespace hgwcli {
namespace {

#include "unicode_width.inc"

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

size_t display_width(const char *text, size_t len)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t width = 0;
    for (size_t i = 0; i < len;) {
        uint32_t cp = p[i];
        size_t n = 1;
        if (cp >= 0xf0)
            cp &= 0x07, n = 4;
        else if (cp >= 0xe0)
            cp &= 0x0f, n = 3;
        else if (cp >= 0xc0)
            cp &= 0x1f, n = 2;
        for (size_t k = 1; k < n && i + k < len; k++)
            cp = cp << 6 | (p[i + k] & 0x3f);
        width += char_width(cp);
        i += n;
    }
    return width;
}

} // namespace hgwcli
