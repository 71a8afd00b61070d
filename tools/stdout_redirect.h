// The library prints its diagnostic lines on standard output. To keep the
// tool's standard output to what the tool prints (one document with --json),
// descriptor 1 points at standard error while a library call runs, and the
// tool writes its own output to a copy of the descriptor it was given.
#pragma once

namespace hgwcli {

// Once, before anything is printed: keeps the original descriptor 1 as the
// tool's output. false when descriptor 1 is unusable.
bool init_output();

// While one lives, the library's lines on descriptor 1 reach standard error
// (or /dev/null, while quiet). Flushes on both edges so that nothing buffered
// crosses over.
class LibraryCall {
public:
    explicit LibraryCall(bool quiet = false);
    ~LibraryCall();
    LibraryCall(const LibraryCall &) = delete;
    LibraryCall &operator=(const LibraryCall &) = delete;

private:
    int saved_ = -1;
};

} // namespace hgwcli
