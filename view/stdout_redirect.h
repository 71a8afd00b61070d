// SPDX-License-Identifier: MIT
// The library prints its diagnostic lines on standard output (and one on
// standard error). To keep the command's standard output to its result, and
// its standard error to its own lines, both descriptors point elsewhere
// while a library call runs: at standard error under --verbose, at
// /dev/null otherwise. The command writes its result to a copy of the
// descriptor 1 it was given.
#pragma once

#include <cstdio>

namespace hgwcli {

// Once, before anything is printed: keeps the original descriptor 1 as the
// command's output. false when descriptor 1 is unusable.
bool init_output();

// The command's standard output: the copy of descriptor 1 kept by
// init_output (standard output before).
FILE *out();

// Whether the library's lines go to standard error (--verbose) or nowhere;
// nowhere until said otherwise.
void show_library_lines(bool shown);

// While one lives, the library's lines go where show_library_lines said,
// or nowhere when silent. Flushes on both edges so that nothing buffered
// crosses over. kInside: made where another one already lives around
// calls run at once in several threads, it leaves the descriptors to that
// one (saving and restoring them per call, a thread could restore another
// call's pipe).
class LibraryCall {
public:
    enum Mode { kAsShown, kSilent, kInside };
    explicit LibraryCall(Mode mode = kAsShown);
    ~LibraryCall();
    LibraryCall(const LibraryCall &) = delete;
    LibraryCall &operator=(const LibraryCall &) = delete;

private:
    bool active_ = false;
    int saved_out_ = -1;
    int saved_err_ = -1;
    int capture_ = -1;    // the pipe's read end under --verbose
};

} // namespace hgwcli
