// SPDX-License-Identifier: MIT
#include "table.h"

#include <cstring>

#include "format.h"

namespace hgwcli {
namespace {

void pad(FILE *f, size_t n)
{
    for (; n > 0; n--)
        fputc(' ', f);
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
    const Cell c = {static_cast<uint32_t>(text_.size()),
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
    Text safe;
    append_terminal(safe, text, len);
    add(safe.c_str(), safe.size());
}

void Table::print(FILE *f) const
{
    size_t widths[kMaxColumns];
    for (size_t c = 0; c < columns_; c++)
        widths[c] = display_width(titles_[c], strlen(titles_[c]));
    for (size_t i = 0; i < cells_.size(); i++) {
        size_t &w = widths[i % columns_];
        if (cells_[i].width > w)
            w = cells_[i].width;
    }
    const auto put = [&](size_t c, const char *text, size_t width) {
        const size_t gap = widths[c] - width;
        if (c > 0)
            fputs("  ", f);
        if (right_[c])
            pad(f, gap);
        fputs(text, f);
        if (!right_[c] && c + 1 < columns_)
            pad(f, gap);
        if (c + 1 == columns_)
            fputc('\n', f);
    };
    for (size_t c = 0; c < columns_; c++)
        put(c, titles_[c], display_width(titles_[c], strlen(titles_[c])));
    // A row left incomplete is not printed.
    const size_t whole = rows() * columns_;
    for (size_t i = 0; i < whole; i++)
        put(i % columns_, text_.c_str() + cells_[i].at, cells_[i].width);
}

} // namespace hgwcli
