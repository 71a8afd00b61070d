// SPDX-License-Identifier: MIT
// Copies between the fixed text fields of the records.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hgw {

// Copies the NUL-terminated text of a fixed field into another, cut to what
// fits with its terminator; reads nothing past the source field.
// The texts are short, often empty: a loop costs less than the calls of
// strnlen and memcpy.
template <size_t N, size_t M>
inline void copy_text(char (&dst)[M], const char (&src)[N]) noexcept
{
    constexpr size_t limit = N < M - 1 ? N : M - 1;
    size_t n = 0;
    for (; n < limit && src[n] != '\0'; n++)
        dst[n] = src[n];
    dst[n] = '\0';
}

// copy_text into a field that is all zero already, eight bytes at a time:
// what follows the terminator is left zero. For the records that are made
// whole in the cache.
template <size_t N, size_t M>
inline void copy_text_to_zeroed(char (&dst)[M], const char (&src)[N]) noexcept
{
    constexpr size_t limit = N < M - 1 ? N : M - 1;
    constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t w;
        memcpy(&w, src + n, 8);
        // The high bit of each zero byte, exactly (no borrow between bytes).
        const uint64_t zeros = ~(((w & kLow7) + kLow7) | w | kLow7);
        if (zeros != 0) {
            const bool little = std::endian::native == std::endian::little;
            const int before = (little ? std::countr_zero(zeros) : std::countl_zero(zeros)) / 8;
            const uint64_t keep = before == 0 ? 0
                                  : little    ? ~uint64_t{0} >> (64 - 8 * before)
                                              : ~uint64_t{0} << (64 - 8 * before);
            w &= keep;
            memcpy(dst + n, &w, 8);
            return;
        }
        memcpy(dst + n, &w, 8);
    }
    for (; n < limit && src[n] != '\0'; n++)
        dst[n] = src[n];
}

} // namespace hgw
