// SPDX-License-Identifier: MIT
#include "stdout_redirect.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace hgwcli {
namespace {

FILE *g_out = nullptr;
bool g_library_lines_shown = false;

int dup_cloexec(int fd)
{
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
    fflush(stdout);
    fflush(stderr);
    saved_out_ = dup_cloexec(1);
    const bool shown = mode == kAsShown && g_library_lines_shown && fcntl(2, F_GETFD) >= 0;
    if (shown) {
        point(2, 1);
        return;
    }
    saved_err_ = dup_cloexec(2);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        point(null_fd, 1);
        point(null_fd, 2);
        close(null_fd);
    }
}

LibraryCall::~LibraryCall()
{
    fflush(stdout);
    fflush(stderr);
    restore(saved_out_, 1);
    restore(saved_err_, 2);
}

} // namespace hgwcli
