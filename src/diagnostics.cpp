// SPDX-License-Identifier: MIT
// Printing the lines of diagnostics.h.
#include "diagnostics.h"

#include <cstdio>

namespace hgw {
namespace {

struct LineEntry {
    const char *function; // null: the line names no function
    int number;
    const char *format;
    bool to_stderr;
};

// Built from the same list as the enum, so entry i is Line i.
constexpr LineEntry kLines[] = {
#define HGW_LINE_ENTRY(name, function, number, format, to_stderr) {function, number, format, to_stderr},
    HGW_DIAGNOSTIC_LINES(HGW_LINE_ENTRY)
#undef HGW_LINE_ENTRY
};
static_assert(sizeof kLines / sizeof kLines[0] == static_cast<size_t>(Line::kCount));

const LineEntry &entry(Line line) noexcept
{
    return kLines[static_cast<unsigned>(line)];
}

FILE *stream(const LineEntry &s) noexcept
{
    return s.to_stderr ? stderr : stdout;
}

} // namespace

// The formats come from the list, each written there for the arguments
// given here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"

void say(Line line) noexcept
{
    const LineEntry &s = entry(line);
    if (s.function != nullptr)
        fprintf(stream(s), s.format, s.function, s.number);
    else
        fputs(s.format, stream(s));
}

void say(Line line, int arg) noexcept
{
    const LineEntry &s = entry(line);
    if (s.function != nullptr)
        fprintf(stream(s), s.format, s.function, s.number, arg);
    else
        fprintf(stream(s), s.format, arg);
}

void say(Line line, const char *arg) noexcept
{
    const LineEntry &s = entry(line);
    if (s.function != nullptr)
        fprintf(stream(s), s.format, s.function, s.number, arg);
    else
        fprintf(stream(s), s.format, arg);
}

#pragma GCC diagnostic pop

void say_all(LineSet lines) noexcept
{
    for (unsigned i = 0; i < static_cast<unsigned>(Line::kCount); i++) {
        if (lines & line_bit(static_cast<Line>(i)))
            say(static_cast<Line>(i));
    }
}

} // namespace hgw
