/*
 * Prints rows of text in columns sized to their widest cell, title included. print measures the
 * whole table first and then writes titles and rows through one lambda, so the rows have to be
 * complete before it is called. It writes cells as they are; replacing control characters is left
 * to printable, which print does not call.
 */
#include "table.h"

#include <algorithm>

namespace hgwcli {
namespace {

// Columns a text takes on a terminal: UTF-8 continuation bytes take none.
size_t width(const std::string &text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void pad(FILE *f, size_t n)
{
    for (; n > 0; n--)
        fputc(' ', f);
}

} // namespace

void Table::print(FILE *f) const
{
    std::vector<size_t> widths(columns_.size());
    for (size_t c = 0; c < columns_.size(); c++) {
        widths[c] = width(columns_[c].title);
        // Cells are indexed by column, so a row needs at least as many cells as there are columns.
        for (const auto &row : rows_)
            widths[c] = std::max(widths[c], width(row[c]));
    }
    const auto line = [&](const std::vector<std::string> &cells) {
        for (size_t c = 0; c < columns_.size(); c++) {
            // Cannot wrap below zero, since widths[c] is the maximum over these same cells.
            const size_t gap = widths[c] - width(cells[c]);
            const bool last = c + 1 == columns_.size();
            if (c > 0)
                fputs("  ", f);
            if (columns_[c].right)
                pad(f, gap);
            fputs(cells[c].c_str(), f);
            if (!columns_[c].right && !last)
                pad(f, gap);
        }
        fputc('\n', f);
    };
    std::vector<std::string> titles;
    for (const auto &column : columns_)
        titles.emplace_back(column.title);
    line(titles);
    for (const auto &row : rows_)
        line(row);
}

std::string printable(std::string text)
{
    // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, from being replaced.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

std::string number_or_dash(uint32_t value)
{
    return value == 0 ? "-" : std::to_string(value);
}

} // namespace hgwcli
