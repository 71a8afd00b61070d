// SPDX-License-Identifier: MIT
// Plain-text tables: aligned columns for people, or tab-separated fields
// for scripts (cut -f, awk -F'\t'); the --json output is for programs.
// Columns are declared first, then cells fill the rows left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "buffer.h"

namespace hgwcli {

// How a table is printed.
struct TableMode {
    // Fields one tab apart, no padding and no summary; a tab or a line
    // break inside a field becomes '?', so that each row stays one line of
    // the same number of fields.
    bool tsv = false;
    // The title line first, and for an aligned table the summary last.
    bool header = true;
};

class Table {
public:
    static constexpr size_t kMaxColumns = 16;

    // right: numbers line up on the right.
    void column(const char *title, bool right = false);
    // The command's own text (numbers, words, addresses), as it is.
    void cell(const char *text);
    // Text from the router or a peer (names, interfaces): shown safely.
    void router_cell(const char *text, size_t len);
    // A line for people after the rows (counts); replaces an earlier one.
    void summary(const char *format, ...) __attribute__((format(printf, 2, 3)));
    size_t rows() const noexcept { return columns_ == 0 ? 0 : cells_.size() / columns_; }
    // The rows as mode says: aligned, columns two blanks apart and no
    // trailing blanks, each column as wide as its widest line printed; or
    // tab-separated. Nothing at all for a table without rows.
    void print(FILE *f, TableMode mode = {}) const;

private:
    struct Cell {
        uint32_t at;      // in text_
        uint32_t len;     // bytes
        uint32_t width;   // terminal columns
    };
    void add(const char *text, size_t len);
    void print_tsv(FILE *f, bool header) const;

    const char *titles_[kMaxColumns] = {};
    bool right_[kMaxColumns] = {};
    size_t columns_ = 0;
    Text text_;           // every cell's text, each NUL-terminated
    Array<Cell> cells_;
    Text summary_;
};

} // namespace hgwcli
