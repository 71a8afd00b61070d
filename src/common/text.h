// Copies between the fixed text fields of the records.
#pragma once

#include <cstddef>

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

} // namespace hgw
