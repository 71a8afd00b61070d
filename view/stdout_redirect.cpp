// SPDX-License-Identifier: MIT
#include "stdout_redirect.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "buffer.h"
#include "format.h"

namespace hgwcli {
namespace {

// Null until init_output succeeds; out() falls back to stdout while it is.
FILE *g_out = nullptr;
bool g_library_lines_shown = false;

int dup_cloexec(int fd)
{
    // The copy is numbered 3 or higher, so it can never land on descriptor 1 or 2, which
    // LibraryCall repoints.
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// dup2 that survives a signal landing in it.
void point(int from, int to)
{
    while (dup2(from, to) < 0 && errno == EINTR) {
    }
}

void restore(int saved, int fd)
{
    if (saved >= 0) {
        point(saved, fd);
        close(saved);
    }
}

} // namespace

FILE *out()
{
    return g_out != nullptr ? g_out : stdout;
}

void show_library_lines(bool shown)
{
    g_library_lines_shown = shown;
}

bool init_output()
{
    const int fd = dup_cloexec(1);
    if (fd < 0)
        return false;
    g_out = fdopen(fd, "w");
    if (g_out == nullptr) {
        close(fd);
        return false;
    }
    return true;
}

LibraryCall::LibraryCall(Mode mode)
{
    // With kInside this stays false, so the destructor returns early as well.
    active_ = mode != kInside;
    if (!active_)
        return;
    // Text already buffered must leave through the original descriptors before they are switched.
    fflush(stdout);
    fflush(stderr);
    saved_out_ = dup_cloexec(1);
    saved_err_ = dup_cloexec(2);
    // Captured lines are replayed on the original standard error, so without a saved copy of it
    // they are dropped.
    const bool shown = mode == kAsShown && g_library_lines_shown && saved_err_ >= 0;
    // A call prints a few lines at most; the pipe holds 64 KiB, and a write
    // beyond that fails rather than blocks.
    int sink = -1, ends[2];
    // Nothing reads the pipe until the destructor runs, so a blocking write to a full one would
    // hang the call.
    if (shown && pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        capture_ = ends[0];
        sink = ends[1];
    } else {
        sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    }
    if (sink >= 0) {
        point(sink, 1);
        point(sink, 2);
        // Descriptors 1 and 2 are now the write ends; restoring both is what lets the destructor's
        // read reach EOF.
        close(sink);
    }
}

LibraryCall::~LibraryCall()
{
    if (!active_)
        return;
    // Still pointed at the sink here, so the library's buffered lines follow the rest.
    fflush(stdout);
    fflush(stderr);
    restore(saved_out_, 1);
    restore(saved_err_, 2);
    if (capture_ < 0)
        return;
    Text lines, safe;
    (void)lines.append_from(capture_); // the write ends are closed: ends at EOF
    close(capture_);
    for (size_t at = 0; at < lines.size();) {
        const char *line = lines.c_str() + at;
        const char *nl = static_cast<const char *>(memchr(line, '\n', lines.size() - at));
        // A last line without a newline counts too: "a\nb" gives n = 1 at 0, then n = 1 at 2, and
        // at = 4 ends the loop.
        const size_t n = nl != nullptr ? static_cast<size_t>(nl - line) : lines.size() - at;
        append_terminal(safe, line, n);
        safe.push('\n');
        at += n + 1;
    }
    fputs(safe.c_str(), stderr);
    fflush(stderr);
}

} // namespace hgwcli
