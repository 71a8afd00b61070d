// SPDX-License-Identifier: MIT
// The library's record fields as text for people and for JSON: addresses,
// durations, and names made safe. Each result lives in a small value or in
// the caller's Text, so nothing is allocated per field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "buffer.h"

namespace hgwcli {

// Length of a fixed field's text, never read past its end.
template <size_t N>
size_t field_len(const char (&field)[N])
{
    return strnlen(field, N);
}

// Text as valid UTF-8: each invalid sequence becomes U+FFFD (the JSON
// documents carry it so; json_text escapes control characters).
void append_utf8(Text &out, const char *text, size_t len);
// Text safe on a terminal: valid UTF-8, and every character a terminal
// would act on or hide (is_hidden: C0, DEL, C1, bidi controls, zero-width
// and line separators) as '?', since a host name is whatever a client
// sent. Every text the command prints from outside goes through it.
void append_terminal(Text &out, const char *text, size_t len);

// The code point at text (of len > 0 bytes, valid UTF-8) and its length n.
uint32_t next_char(const char *text, size_t len, size_t &n);
// General category Cc, Cf, Zl or Zp (scripts/gen-width's table).
bool is_control(uint32_t cp);
// The same but the joiners U+200C and U+200D, which emoji sequences and
// Indic names need and which move nothing.
bool is_hidden(uint32_t cp);

// Columns the text (valid UTF-8) takes on a terminal, from a built-in width
// table, not the locale: routers often run without one. East Asian wide and
// full-width characters take 2, combining marks and other zero-width
// characters 0.
size_t display_width(const char *text, size_t len);

struct Ipv4Text {
    char text[16];
};
// Dotted form of an address stored in network byte order.
Ipv4Text ipv4_text(uint32_t network_order);

struct DurationText {
    char text[24];
};
// Seconds as "Nd HH:MM:SS" when N >= 1, otherwise "HH:MM:SS".
DurationText duration_text(uint32_t seconds);

struct NumberText {
    char text[12];
};
NumberText number_text(uint32_t value);

} // namespace hgwcli
