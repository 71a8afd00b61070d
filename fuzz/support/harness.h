// SPDX-License-Identifier: MIT
// Shared pieces of the fuzz targets: the sandbox check, plain file writes
// and the invariant check that turns a broken promise into a crash the
// fuzzer reports.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hgw::fuzz {

// Refuses to run outside the sandbox (the library's paths are fixed) and
// sends the library's diagnostic lines on standard output to /dev/null.
void init_harness(const char *program);

// Writes (replaces) a whole file in place; aborts when it cannot.
void write_whole_file(const char *path, const void *data, size_t size);
// Replaces a file through a new file renamed over it.
void replace_file(const char *path, const void *data, size_t size);

// Whether this process is the first one of its own pid namespace, so that
// no pid taken from fuzzed bytes can name a process outside it.
bool own_pid_namespace();

[[noreturn]] void fail(const char *file, int line, const char *what);

} // namespace hgw::fuzz

// An invariant of the library; a violation aborts with its text.
#define FUZZ_CHECK(cond)                                                     \
    do {                                                                     \
        if (!(cond))                                                         \
            ::hgw::fuzz::fail(__FILE__, __LINE__, #cond);                    \
    } while (0)
