// SPDX-License-Identifier: MIT
// Copies into large output arrays that are written once and not read back
// soon: stores that bypass the cache (x86's movnti/movntdq) write each line
// without first reading it from memory, as glibc's memcpy does for large
// blocks. Elsewhere a plain copy. Header-only, libc-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hgw {

// Output arrays from this size on are written around the cache; smaller
// ones stay in it for the caller, who is likely to read them next.
inline constexpr size_t kStreamingFrom = 1u << 20;

// Copies n bytes (a multiple of 4) from src to dst, both 4-byte aligned.
inline void copy_streaming(void *dst, const void *src, size_t n) noexcept
{
#if defined(__SSE2__)
    auto *d = static_cast<char *>(dst);
    const auto *s = static_cast<const char *>(src);
    const char *end = d + n;
    // 4-byte stores up to a 16-byte boundary, 16-byte stores, then the rest.
    while (d < end && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
        int v;
        memcpy(&v, s, 4);
        _mm_stream_si32(reinterpret_cast<int *>(d), v);
        d += 4;
        s += 4;
    }
    for (; end - d >= 16; d += 16, s += 16)
        _mm_stream_si128(reinterpret_cast<__m128i *>(d),
                         _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
    for (; d < end; d += 4, s += 4) {
        int v;
        memcpy(&v, s, 4);
        _mm_stream_si32(reinterpret_cast<int *>(d), v);
    }
#else
    memcpy(dst, src, n);
#endif
}

// Orders the streaming stores before whatever the thread does next, as
// they are not ordered with ordinary ones.
inline void end_streaming() noexcept
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

} // namespace hgw
