// SPDX-License-Identifier: MIT
#include "support/harness.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "common/whole_io.h"
#include "sandbox_check.h"

namespace hgw::fuzz {

void init_harness(const char *program)
{
    hgw::sim::require_sandbox(program);
    // Text already buffered has to leave through the old descriptor; flushed after dup2 it would
    // land in /dev/null.
    fflush(stdout);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, 1) < 0)
        fail(__FILE__, __LINE__, "cannot quiet standard output");
    close(null);
}

void write_whole_file(const char *path, const void *data, size_t size)
{
    // O_TRUNC empties the file at once, so a concurrent reader can see it empty or half written;
    // replace_file avoids that.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        fprintf(stderr, "%s: %s\n", path, strerror(errno));
        fail(__FILE__, __LINE__, "open failed");
    }
    if (!hgw::write_all(fd, {static_cast<const char *>(data), size})) {
        fprintf(stderr, "%s: %s\n", path, strerror(errno));
        fail(__FILE__, __LINE__, "write failed");
    }
    close(fd);
}

void replace_file(const char *path, const void *data, size_t size)
{
    // The temporary name lies beside the target, so the rename stays within one directory and
    // swaps the whole content in one step.
    char tmp[256];
    snprintf(tmp, sizeof tmp, "%s.fuzz-new", path);
    write_whole_file(tmp, data, size);
    if (rename(tmp, path) != 0)
        fail(__FILE__, __LINE__, "rename failed");
}

bool own_pid_namespace()
{
    return getpid() == 1;
}

void fail(const char *file, int line, const char *what)
{
    // Standard error, because init_harness has pointed descriptor 1 at /dev/null.
    fprintf(stderr, "\n%s:%d: invariant broken: %s\n", file, line, what);
    abort();
}

} // namespace hgw::fuzz
