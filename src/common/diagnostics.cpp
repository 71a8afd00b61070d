// SPDX-License-Identifier: MIT
// Every diagnostic line of the interface. The texts, numbers and streams are
// the historical library's, typos included: firmware scripts match them.
#include "common/diagnostics.h"

#include <cstdio>

namespace hgw {
namespace {

struct LineEntry {
    const char *function; // null: the line names no function
    int number;
    // Printed with function and number where the line has them, then with
    // the line's argument.
    const char *format;
    bool to_stderr;
};

constexpr LineEntry kLines[] = {
    {"read_data_from_file", 113, "(%s:%d),Read file data failed!\n", false},
    {"get_lan_net_info", 184, "(%s)%d read file error!\n", false},
    {"hgw_lan_get_lan_dev_info", 771, "(%s)%d  get lan net info faild!\n", false},
    {"hgw_lan_get_wired_client_info", 890, "(%s)%d get lan net info failed!\n", false},
    {"hgw_ethernet_get_l2_list", 933, "(%s)%d  hgw get lan net info failed!\n", false},
    {"map_fill_topo_response_vendor_data", 1330, "[%s %d] get lan client info error!\n", false},
    {nullptr, 0, "Read pid file error!\n", true},
    {nullptr, 0, "No bytes are read to the buffer!\n", false},
    {"hgw_set_lock", 46, "\n%s:%d Invalid argument!!!\n", false},
    {nullptr, 0, "Lock failed:type = %d\n", false},
    {"hgw_ethernet_get_l2_list", 934, "[%s](%d) flag is %d\n", false},
    {nullptr, 0, "Error opening %s!\n", false},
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

// The formats come from the table above, each checked there against the
// arguments given here.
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
