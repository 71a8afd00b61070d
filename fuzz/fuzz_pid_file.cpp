// SPDX-License-Identifier: MIT
// The DHCP server's pid file, "/var/run/udhcpd.pid", on arbitrary bytes:
// hgw_get_pid_from_file must give the number on the first line exactly as
// a reader of 99 characters and strtol would, -1 for a file without a line
// and for a number that does not fit an int, and never read past the line.
#include <climits>
#include <cstdint>
#include <cstring>

#include "common/run_files.h"
#include "hgwlan.h"
#include "support/harness.h"

namespace {

using hgw::kServerPidPath;

// The first line as fgets with a 100-byte buffer gives it, then the number
// at its start as strtol reads it; no libc involved.
int expected_pid(const uint8_t *data, size_t size)
{
    if (size == 0)
        return -1; // no line at all
    size_t line = 0;
    while (line < size && line < 99) {
        if (data[line++] == '\n')
            break;
    }
    size_t i = 0;
    auto space = [](uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (i < line && data[i] != 0 && space(data[i]))
        i++;
    bool negative = false;
    if (i < line && (data[i] == '+' || data[i] == '-'))
        negative = data[i++] == '-';
    int64_t value = 0;
    bool digits = false;
    while (i < line && data[i] >= '0' && data[i] <= '9') {
        digits = true;
        if (value <= INT64_C(1) << 40)
            value = value * 10 + (data[i] - '0');
        i++;
    }
    if (!digits)
        return 0;
    if (negative)
        value = -value;
    if (value > INT_MAX || value < INT_MIN)
        return -1;
    return static_cast<int>(value);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    hgw::fuzz::write_whole_file(kServerPidPath, data, size);
    FUZZ_CHECK(hgw_get_pid_from_file(kServerPidPath) == expected_pid(data, size));
    return 0;
}
