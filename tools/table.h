// Aligned plain-text tables for people (the --json output is for scripts).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace hgwcli {

class Table {
public:
    struct Column {
        const char *title;
        bool right = false;   // numbers line up on the right
    };

    explicit Table(std::vector<Column> columns) : columns_(std::move(columns)) {}
    void add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    size_t size() const { return rows_.size(); }
    // Title line and rows, columns two blanks apart, no trailing blanks.
    void print(FILE *f) const;

private:
    std::vector<Column> columns_;
    std::vector<std::vector<std::string>> rows_;
};

// Router text as safe terminal text: control characters (a host name is
// whatever the client sent) become '?'.
std::string printable(std::string text);
// A number, or "-" for 0 where 0 means "none".
std::string number_or_dash(uint32_t value);

} // namespace hgwcli
