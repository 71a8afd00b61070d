// Copies between the fixed text fields of the records.
#pragma once

#include <cstddef>
#include <cstring>

namespace hgw {

// Copies the NUL-terminated text of a fixed field into another, cut to what
// fits with its terminator; reads nothing past the source field.
template <size_t N, size_t M>
inline void copy_text(char (&dst)[M], const char (&src)[N]) noexcept
{
    size_t n = strnlen(src, N);
    if (n > M - 1)
        n = M - 1;
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace hgw
