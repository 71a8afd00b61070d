// SPDX-License-Identifier: MIT
#include "format.h"

#include <cstdio>

#include <arpa/inet.h>

#include "common/utf8.h"

namespace hgwcli {
namespace {

// Repairs into a stack buffer for field-sized texts, the heap otherwise.
template <typename Emit>
void repaired(const char *text, size_t len, Emit emit)
{
    // Room for the repaired form of 96 bytes of input, as repair can lengthen a text.
    char small[hgw::utf8_repair_room(96)];
    char *room = small;
    if (hgw::utf8_repair_room(len) > sizeof small)
        room = static_cast<char *>(grow(nullptr, hgw::utf8_repair_room(len)));
    const size_t n = hgw::repair_utf8(text, len, room);
    // The bytes are valid only during this call, since a heap buffer is freed right after it; emit
    // must copy what it keeps.
    emit(room, n);
    if (room != small)
        free(room);
}

} // namespace

void append_utf8(Text &out, const char *text, size_t len)
{
    repaired(text, len, [&](const char *s, size_t n) { out.append(s, n); });
}

void append_terminal(Text &out, const char *text, size_t len)
{
    // Runs of what is shown as it is go over in one append; printable
    // ASCII is never hidden.
    repaired(text, len, [&](const char *s, size_t n) {
        size_t run = 0;
        for (size_t i = 0, k; i < n; i += k) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            k = 1;
            if ((c >= 0x20 && c < 0x7f) || !is_hidden(next_char(s + i, n - i, k)))
                continue;
            out.append(s + run, i - run);
            out.push('?');
            run = i + k;
        }
        out.append(s + run, n - run);
    });
}

Ipv4Text ipv4_text(uint32_t network_order)
{
    // inet_ntop's form, without its sprintf: every host record has a few.
    Ipv4Text t;
    unsigned char b[4];
    memcpy(b, &network_order, 4);
    char *p = t.text;
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            *p++ = '.';
        const unsigned v = b[i];
        if (v >= 100)
            *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10)
            *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    *p = '\0';
    return t;
}

DurationText duration_text(uint32_t seconds)
{
    DurationText t;
    // For 93784 seconds: 1 day with 7384 left, giving "1d 02:03:04". Days are not padded and can
    // reach 49710, which still fits the buffer.
    const unsigned days = seconds / 86400, rest = seconds % 86400;
    const unsigned h = rest / 3600, m = rest % 3600 / 60, s = rest % 60;
    if (days > 0)
        snprintf(t.text, sizeof t.text, "%ud %02u:%02u:%02u", days, h, m, s);
    else
        snprintf(t.text, sizeof t.text, "%02u:%02u:%02u", h, m, s);
    return t;
}

NumberText number_text(uint32_t value)
{
    NumberText t;
    snprintf(t.text, sizeof t.text, "%u", static_cast<unsigned>(value));
    return t;
}

} // namespace hgwcli
