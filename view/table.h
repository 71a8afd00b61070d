// SPDX-License-Identifier: MIT
// Aligned plain-text tables for people (the --json output is for scripts).
// Columns are declared first, then cells fill the rows left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "buffer.h"

namespace hgwcli {

class Table {
public:
    static constexpr size_t kMaxColumns = 16;

    // right: numbers line up on the right.
    void column(const char *title, bool right = false);
    // The command's own text (numbers, words, addresses), as it is.
    void cell(const char *text);
    // Text from the router or a peer (names, interfaces): shown safely.
    void router_cell(const char *text, size_t len);
    size_t rows() const noexcept { return columns_ == 0 ? 0 : cells_.size() / columns_; }
    // Title line and rows, columns two blanks apart, no trailing blanks.
    void print(FILE *f) const;

private:
    struct Cell {
        uint32_t at;      // in text_
        uint32_t width;   // terminal columns
    };
    void add(const char *text, size_t len);

    const char *titles_[kMaxColumns] = {};
    bool right_[kMaxColumns] = {};
    size_t columns_ = 0;
    Text text_;           // every cell's text, each NUL-terminated
    Array<Cell> cells_;
};

} // namespace hgwcli
