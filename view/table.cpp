// SPDX-License-Identifier: MIT
#include "table.h"

#include <cstdarg>
#include <cstring>

#include "format.h"

namespace hgwcli {
namespace {

// A field of a tab-separated line: its separators inside it become '?'.
void put_field(FILE *f, const char *text)
{
    for (const char *p = text; *p != '\0'; p++)
        fputc(*p == '\t' || *p == '\n' ? '?' : *p, f);
}

} // namespace

// Keeps the title's pointer, not a copy, so the string must outlive the last print.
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
    char *at = text_.extend(len + 1);
    memcpy(at, text, len);
    at[len] = '\0';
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
    // Whole rows only: 7 cells in 3 columns make 2 rows, so 6 cells are printed.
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
    // and the whole table at once megabytes of fresh pages. Each line is
    // measured first and then written in place, not appended piece by
    // piece.
    struct Piece {
        const char *text;
        size_t len, width;
    };
    Text out;
    const auto line = [&](const Piece *pieces) {
        size_t gaps[kMaxColumns];
        size_t bytes = 2 * (columns_ - 1) + 1;
        for (size_t c = 0; c < columns_; c++) {
            // The last column, left-aligned, has no blanks after it.
            gaps[c] = right_[c] || c + 1 < columns_ ? widths[c] - pieces[c].width : 0;
            bytes += pieces[c].len + gaps[c];
        }
        char *p = out.extend(bytes);
        for (size_t c = 0; c < columns_; c++) {
            if (c > 0) {
                memset(p, ' ', 2);
                p += 2;
            }
            if (right_[c]) {
                memset(p, ' ', gaps[c]);
                p += gaps[c];
            }
            memcpy(p, pieces[c].text, pieces[c].len);
            p += pieces[c].len;
            if (!right_[c]) {
                memset(p, ' ', gaps[c]);
                p += gaps[c];
            }
        }
        *p = '\n';
        if (out.size() >= 64 * 1024) {
            fwrite(out.c_str(), 1, out.size(), f);
            out.clear();
        }
    };
    Piece pieces[kMaxColumns];
    if (mode.header) {
        for (size_t c = 0; c < columns_; c++) {
            const size_t len = strlen(titles_[c]);
            pieces[c] = {titles_[c], len, display_width(titles_[c], len)};
        }
        line(pieces);
    }
    // A row left incomplete is not printed.
    for (size_t r = 0; r < rows(); r++) {
        for (size_t c = 0; c < columns_; c++) {
            const Cell &cell = cells_[r * columns_ + c];
            pieces[c] = {text_.c_str() + cell.at, cell.len, cell.width};
        }
        line(pieces);
    }
    if (mode.header && !summary_.empty()) {
        out.append(summary_.c_str(), summary_.size());
        out.push('\n');
    }
    fwrite(out.c_str(), 1, out.size(), f);
}

} // namespace hgwcli
