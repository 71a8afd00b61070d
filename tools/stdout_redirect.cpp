/*
 * Diverts descriptor 1 during library calls while out() keeps writing to its own copy, made by
 * init_output. Until that has run, out() is plain stdout and is diverted too.
 */
#include "stdout_redirect.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

#include "cli.h"

namespace hgwcli {
namespace {

FILE *g_out = nullptr;

int dup_cloexec(int fd)
{
    // From 3 up, so a copy never lands in a standard slot that happens to be closed.
    return fcntl(fd, F_DUPFD_CLOEXEC, 3);
}

// dup2 that survives a signal landing in it.
void point(int from, int to)
{
    while (dup2(from, to) < 0 && errno == EINTR) {
    }
}

} // namespace

FILE *out()
{
    return g_out != nullptr ? g_out : stdout;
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

LibraryCall::LibraryCall(bool quiet)
{
    fflush(stdout);
    saved_ = dup_cloexec(1);
    int target = 2;
    int null_fd = -1;
    // With standard error closed there is nowhere to divert to, so /dev/null takes its place.
    if (quiet || fcntl(2, F_GETFD) < 0) {
        null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        target = null_fd;
    }
    if (target >= 0)
        point(target, 1);
    if (null_fd >= 0)
        close(null_fd);
}

LibraryCall::~LibraryCall()
{
    fflush(stdout);
    if (saved_ >= 0) {
        point(saved_, 1);
        close(saved_);
    }
}

} // namespace hgwcli
