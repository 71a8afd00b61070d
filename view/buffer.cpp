// SPDX-License-Identifier: MIT
#include "buffer.h"

#include <cstdint>
#include <cstdio>
#include <span>

#include <sys/mman.h>
#include <unistd.h>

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

void *grow_to_fill(void *p, size_t bytes)
{
    void *q = grow(p, bytes);
#ifdef MADV_POPULATE_WRITE
    // A fresh process pays a fault for each page it first writes: some
    // 2.5 us each on the build host, 3 ms for the device list's 5 MB at
    // 10,000 hosts, where one call maps them in 1.9 ms. Kernels before
    // 5.14 refuse the advice, and the pages fault in as before.
    if (bytes >= 256 * 1024) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t from = (reinterpret_cast<uintptr_t>(q) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(q) + bytes) & ~(page - 1);
        if (to > from)
            madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
#endif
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

char *Text::extend(size_t n)
{
    reserve(n);
    char *at = data_ + size_;
    size_ += n;
    data_[size_] = '\0';
    return at;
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
