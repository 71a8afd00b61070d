// SPDX-License-Identifier: MIT
#include "table.h"

#include <cstdarg>
#include <cstring>

#include "format.h"

namespace hgwcli {
namespace {

void pad(Text &out, size_t n)
{
    static const char kBlanks[] = "                                ";
    for (; n > sizeof kBlanks - 1; n -= sizeof kBlanks - 1)
        out.append(kBlanks, sizeof kBlanks - 1);
    out.append(kBlanks, n);
}

// A field of a tab-separated line: its separators inside it become '?'.
void put_field(FILE *f, const char *text)
{
    for (const char *p = text; *p != '\0'; p++)
        fputc(*p == '\t' || *p == '\n' ? '?' : *p, f);
}

} // namespace

void Table::column(const char *title, bool right)
{
    if (columns_ < kMaxColumns) {
        titles_[columns_] = title;
        right_[columns_] = right;
        columns_++;
    }
}

void Table::add(const char *text, size_t len)
{
    const Cell c = {static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(len),
                    static_cast<uint32_t>(display_width(text, len))};
    text_.append(text, len);
    text_.push('\0');
    cells_.push(c);
}

void Table::cell(const char *text)
{
    add(text, strlen(text));
}

void Table::router_cell(const char *text, size_t len)
{
    // Made safe in place: a row costs no allocation of its own.
    const size_t at = text_.size();
    append_terminal(text_, text, len);
    const size_t made = text_.size() - at;
    const Cell c = {static_cast<uint32_t>(at), static_cast<uint32_t>(made),
                    static_cast<uint32_t>(display_width(text_.c_str() + at, made))};
    text_.push('\0');
    cells_.push(c);
}

void Table::summary(const char *format, ...)
{
    summary_.clear();
    va_list ap;
    va_start(ap, format);
    summary_.vappendf(format, ap);
    va_end(ap);
}

void Table::print_tsv(FILE *f, bool header) const
{
    if (header) {
        for (size_t c = 0; c < columns_; c++) {
            if (c > 0)
                fputc('\t', f);
            put_field(f, titles_[c]);
        }
        fputc('\n', f);
    }
    const size_t whole = rows() * columns_;
    for (size_t i = 0; i < whole; i++) {
        put_field(f, text_.c_str() + cells_[i].at);
        fputc(i % columns_ + 1 == columns_ ? '\n' : '\t', f);
    }
}

void Table::print(FILE *f, TableMode mode) const
{
    if (rows() == 0)
        return;
    if (mode.tsv) {
        print_tsv(f, mode.header);
        return;
    }
    size_t widths[kMaxColumns];
    for (size_t c = 0; c < columns_; c++)
        widths[c] = mode.header ? display_width(titles_[c], strlen(titles_[c])) : 0;
    for (size_t i = 0; i < cells_.size(); i++) {
        size_t &w = widths[i % columns_];
        if (cells_[i].width > w)
            w = cells_[i].width;
    }
    // The lines are made in memory and written some 64 KiB at a time: a
    // character at a time through stdio was most of a large table's time,
    // and the whole table at once megabytes of fresh pages.
    Text out;
    const auto put = [&](size_t c, const char *text, size_t len, size_t width) {
        const size_t gap = widths[c] - width;
        if (c > 0)
            out.append("  ", 2);
        if (right_[c])
            pad(out, gap);
        out.append(text, len);
        if (!right_[c] && c + 1 < columns_)
            pad(out, gap);
        if (c + 1 == columns_) {
            out.push('\n');
            if (out.size() >= 64 * 1024) {
                fwrite(out.c_str(), 1, out.size(), f);
                out.clear();
            }
        }
    };
    if (mode.header)
        for (size_t c = 0; c < columns_; c++)
            put(c, titles_[c], strlen(titles_[c]), display_width(titles_[c], strlen(titles_[c])));
    // A row left incomplete is not printed.
    const size_t whole = rows() * columns_;
    for (size_t i = 0; i < whole; i++)
        put(i % columns_, text_.c_str() + cells_[i].at, cells_[i].len, cells_[i].width);
    if (mode.header && !summary_.empty()) {
        out.append(summary_.c_str(), summary_.size());
        out.push('\n');
    }
    fwrite(out.c_str(), 1, out.size(), f);
}

} // namespace hgwcli
