// SPDX-License-Identifier: MIT
// Growing memory for the command, which is built without the C++ runtime
// (no operator new, no std::string or std::vector): text and record arrays
// over malloc. Running out of memory ends the command with one line, as
// nothing useful can follow.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace hgwcli {

// realloc that never returns null: "hgwlan: out of memory" and exit 1.
void *grow(void *p, size_t bytes);
// The same for a block that is all written next: a large one is mapped
// in one call, not a page fault a page.
void *grow_to_fill(void *p, size_t bytes);

// NUL-terminated text, appended to piece by piece; may hold NUL bytes
// inside (a vendor data payload).
class Text {
public:
    Text() noexcept = default;
    explicit Text(const char *s) { append(s); }
    Text(Text &&other) noexcept : data_(other.data_), size_(other.size_), room_(other.room_)
    {
        other.data_ = nullptr;
        other.size_ = other.room_ = 0;
    }
    Text &operator=(Text &&other) noexcept
    {
        if (this != &other) {
            free(data_);
            data_ = other.data_;
            size_ = other.size_;
            room_ = other.room_;
            other.data_ = nullptr;
            other.size_ = other.room_ = 0;
        }
        return *this;
    }
    Text(const Text &) = delete;
    Text &operator=(const Text &) = delete;
    ~Text() { free(data_); }

    const char *c_str() const noexcept { return data_ != nullptr ? data_ : ""; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    char back() const noexcept { return size_ > 0 ? data_[size_ - 1] : '\0'; }

    void append(const char *s, size_t n);
    void append(const char *s) { append(s, strlen(s)); }
    void push(char c) { append(&c, 1); }
    // n more bytes at the end, for the caller to write: a line of many
    // small pieces is measured, then made in one place.
    char *extend(size_t n);
    // Appends what fd gives until its end, or until more than limit bytes
    // are held (so that a file grown past a limit shows); false when a read
    // fails.
    bool append_from(int fd, size_t limit = static_cast<size_t>(-1));
    void appendf(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void vappendf(const char *format, va_list ap);
    // Drops bytes from the end.
    void shrink(size_t n) noexcept
    {
        if (n < size_) {
            size_ = n;
            data_[n] = '\0';
        }
    }
    void clear() noexcept { shrink(0); }
    bool equals(const char *s, size_t n) const noexcept
    {
        return size_ == n && (n == 0 || memcmp(data_, s, n) == 0);
    }

private:
    void reserve(size_t more);

    char *data_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};

// A growing array of plain records (the library's, or the command's own
// trivially copyable rows); new slots are zero.
template <typename T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
    Array() noexcept = default;
    Array(Array &&other) noexcept : data_(other.data_), size_(other.size_), room_(other.room_)
    {
        other.data_ = nullptr;
        other.size_ = other.room_ = 0;
    }
    Array &operator=(Array &&other) noexcept
    {
        if (this != &other) {
            free(data_);
            data_ = other.data_;
            size_ = other.size_;
            room_ = other.room_;
            other.data_ = nullptr;
            other.size_ = other.room_ = 0;
        }
        return *this;
    }
    Array(const Array &) = delete;
    Array &operator=(const Array &) = delete;
    ~Array() { free(data_); }

    T *data() noexcept { return data_; }
    const T *data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T &operator[](size_t i) noexcept { return data_[i]; }
    const T &operator[](size_t i) const noexcept { return data_[i]; }
    T *begin() noexcept { return data_; }
    T *end() noexcept { return data_ + size_; }
    const T *begin() const noexcept { return data_; }
    const T *end() const noexcept { return data_ + size_; }

    // n slots, every one zero (resize clears the slots it adds).
    void assign_zero(size_t n)
    {
        size_ = 0;
        resize(n);
    }
    // Keeps the first slots; slots added are zero.
    void resize(size_t n)
    {
        if (n > room_) {
            data_ = static_cast<T *>(grow(data_, n * sizeof(T)));
            room_ = n;
        }
        if (n > size_)
            memset(static_cast<void *>(data_ + size_), 0, (n - size_) * sizeof(T));
        size_ = n;
    }
    // n slots, the ones added left as the memory holds them: for a callee
    // that writes each slot it is given (a list call of the library),
    // where clearing megabytes first only costs their page faults twice.
    void assign_for_writing(size_t n)
    {
        if (n > room_) {
            data_ = static_cast<T *>(grow_to_fill(data_, n * sizeof(T)));
            room_ = n;
        }
        size_ = n;
    }
    // Room for n slots in all, for a list about to be filled by push: a
    // large one is mapped in one call, and never copied as it grows.
    void reserve(size_t n)
    {
        if (n > room_) {
            data_ = static_cast<T *>(grow_to_fill(data_, n * sizeof(T)));
            room_ = n;
        }
    }
    void push(const T &item)
    {
        if (size_ == room_) {
            const size_t room = room_ < 8 ? 8 : room_ * 2;
            data_ = static_cast<T *>(grow(data_, room * sizeof(T)));
            room_ = room;
        }
        memcpy(static_cast<void *>(data_ + size_), &item, sizeof(T));
        size_++;
    }

private:
    T *data_ = nullptr;
    size_t size_ = 0;
    size_t room_ = 0;
};

} // namespace hgwcli
