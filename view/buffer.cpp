// SPDX-License-Identifier: MIT
#include "buffer.h"

#include <cstdio>
#include <span>

#include "common/whole_io.h"

namespace hgwcli {

// Builds growing text: the append methods ask reserve for room, write at the end of data_ and then
// advance size_. Formatted output is measured first in vappendf, and descriptor input arrives in
// blocks through append_from. Since grow exits on failure, no caller checks for null.
void *grow(void *p, size_t bytes)
{
    void *q = realloc(p, bytes > 0 ? bytes : 1);
    if (q == nullptr) {
        fputs("hgwlan: out of memory\n", stderr);
        exit(1);
    }
    return q;
}

void Text::reserve(size_t more)
{
    if (size_ + more + 1 <= room_)
        return;
    size_t room = room_ < 64 ? 64 : room_;
    // One byte beyond the text is for the NUL: 60 bytes held and 100 more need 161, so 64 doubles
    // to 256.
    while (room < size_ + more + 1)
        room *= 2;
    data_ = static_cast<char *>(grow(data_, room));
    room_ = room;
}

void Text::append(const char *s, size_t n)
{
    // Called even for n of 0, so that data_ exists for the terminator below.
    reserve(n);
    if (n > 0)
        memcpy(data_ + size_, s, n);
    size_ += n;
    data_[size_] = '\0';
}

bool Text::append_from(int fd, size_t limit)
{
    char buffer[4096];
    // Checked before each block, so the text can end up to one buffer past limit.
    while (size_ <= limit) {
        const hgw::ReadResult got = hgw::read_all(fd, std::span<char>(buffer, sizeof buffer));
        append(buffer, got.bytes);
        if (got.failed)
            return false;
        if (got.bytes < sizeof buffer)
            return true; // the end
    }
    return true;
}

void Text::vappendf(const char *format, va_list ap)
{
    va_list again;
    // The measuring call uses up ap; the writing call needs its own copy.
    va_copy(again, ap);
    const int n = vsnprintf(nullptr, 0, format, ap);
    if (n > 0) {
        reserve(static_cast<size_t>(n));
        vsnprintf(data_ + size_, static_cast<size_t>(n) + 1, format, again);
        size_ += static_cast<size_t>(n);
    }
    va_end(again);
}

void Text::appendf(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    vappendf(format, ap);
    va_end(ap);
}

} // namespace hgwcli
