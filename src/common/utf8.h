// SPDX-License-Identifier: MIT
// UTF-8 repair for every JSON text the project emits: host names and agent
// names are bytes from other processes and peers, and a JSON reader may
// refuse a document over one stray byte. Header-only, so the command can use
// it too without linking the library's internals.
#pragma once

#include <cstddef>

namespace hgw {

// U+FFFD REPLACEMENT CHARACTER, encoded.
inline constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Room repair_utf8 may need for len input bytes, terminator included: each
// invalid byte can become the three bytes of U+FFFD.
[[nodiscard]] constexpr size_t utf8_repair_room(size_t len) noexcept
{
    return 3 * len + 1;
}

namespace utf8_detail {

// Length of a well-formed sequence that starts at p[0] (at most n bytes
// there), or 0 when there is none; *subpart is then the maximal invalid
// subpart's length (at least 1), which becomes one U+FFFD, as Unicode's
// recommended practice and Python's decode(errors='replace') have it.
constexpr size_t sequence(const unsigned char *p, size_t n, size_t *subpart) noexcept
{
    const unsigned char lead = p[0];
    *subpart = 1;
    if (lead < 0x80)
        return 1;
    size_t need;
    unsigned char lo = 0x80;
    unsigned char hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            lo = 0xA0; // overlong
        else if (lead == 0xED)
            hi = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            lo = 0x90; // overlong
        else if (lead == 0xF4)
            hi = 0x8F; // past U+10FFFF
    } else {
        return 0; // a continuation byte, C0, C1 or F5..FF
    }
    for (size_t i = 1; i < need; i++) {
        if (i >= n || p[i] < lo || p[i] > hi) {
            *subpart = i;
            return 0;
        }
        lo = 0x80;
        hi = 0xBF;
    }
    return need;
}

} // namespace utf8_detail

// Whether len bytes at text are well-formed UTF-8.
[[nodiscard]] inline bool is_valid_utf8(const char *text, size_t len) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < len) {
        size_t subpart = 0;
        const size_t n = utf8_detail::sequence(p + i, len - i, &subpart);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

// Copies len bytes of text to out, each maximal invalid subpart replaced by
// U+FFFD, and terminates it. out has utf8_repair_room(len) bytes. Returns
// the length written, terminator not counted. Valid text is copied as it is.
inline size_t repair_utf8(const char *text, size_t len, char *out) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    size_t o = 0;
    while (i < len) {
        size_t subpart = 0;
        const size_t n = utf8_detail::sequence(p + i, len - i, &subpart);
        if (n > 0) {
            for (size_t k = 0; k < n; k++)
                out[o++] = text[i + k];
            i += n;
        } else {
            for (size_t k = 0; k < 3; k++)
                out[o++] = kReplacement[k];
            i += subpart;
        }
    }
    out[o] = '\0';
    return o;
}

} // namespace hgw
