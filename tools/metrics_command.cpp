// SPDX-License-Identifier: MIT
// metrics: the host view and the agents in Prometheus text exposition, on
// standard output or, with --output FILE, into FILE by a rename, so that a
// textfile collector never reads half a file.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffer.h"
#include "cli.h"
#include "common/unique_fd.h"
#include "common/whole_io.h"
#include "format.h"
#include "host_view.h"
#include "metrics.h"
#include "station_info.h"

namespace hgwcli {
namespace {

// FILE's directory ("." for a bare name) and its last component.
struct OutputPath {
    Text directory;
    const char *base;
};

OutputPath split_output(const char *file)
{
    OutputPath p;
    const char *slash = strrchr(file, '/');
    if (slash == nullptr) {
        p.directory.append(".");
        p.base = file;
    } else {
        p.directory.append(file, slash == file ? 1 : static_cast<size_t>(slash - file));
        p.base = slash + 1;
    }
    return p;
}

// A new file beside FILE: ".<base>.<pid>.<n>.tmp" in its directory, made
// with O_EXCL so that nothing there already (a link planted by someone
// else) is ever written through.
hgw::UniqueFd create_temporary(const OutputPath &p, Text &name)
{
    const unsigned pid = static_cast<unsigned>(getpid());
    for (unsigned n = 0;; n++) {
        name.clear();
        name.appendf("%s/.%s.%u.%u.tmp", p.directory.c_str(), p.base, pid, n);
        hgw::UniqueFd fd(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0644));
        // One left by an earlier run of the same pid is skipped, a few times.
        if (fd.get() >= 0 || errno != EEXIST || n == 9)
            return fd;
    }
}

// The whole text into file, or nothing changed there: the old file stays
// until the new one is complete. (A FILE that names a directory, "dir/",
// fails at the rename.)
int write_output(const char *file, const Text &text)
{
    const OutputPath p = split_output(file);
    Text shown;
    append_terminal(shown, file, strlen(file));
    Text temporary;
    hgw::UniqueFd fd = create_temporary(p, temporary);
    if (fd.get() < 0)
        return fail(kNoData, "metrics: cannot create a file beside %s: %s", shown.c_str(),
                    strerror(errno));
    // Mode 0644 whatever the umask: the collector may run as another user.
    bool ok = fchmod(fd.get(), 0644) == 0 &&
              hgw::write_all(fd.get(), {text.c_str(), text.size()}) && fsync(fd.get()) == 0;
    ok = close(fd.release()) == 0 && ok;
    ok = ok && rename(temporary.c_str(), file) == 0;
    if (!ok) {
        const int error = errno;
        unlink(temporary.c_str());
        return fail(kNoData, "metrics: cannot write %s: %s", shown.c_str(), strerror(error));
    }
    return kOk;
}

} // namespace

int cmd_metrics(const Args &args)
{
    if (args.json())
        return fail(kUsage, "metrics: no --json: the metrics are text");
    HostViewRead r;
    const int code = read_host_view(args, r);
    if (code != kOk)
        return code;
    Agents agents;
    const char *problem = nullptr;
    int error = 0;
    const bool have_agents = read_agents(agents, problem, error);
    if (!have_agents && error != ENOENT)
        note("station info directory %s not read (%s): no agent metrics", kStaInfoDir, problem);

    MetricsInput in{&r.context, have_agents ? &agents : nullptr, args.has(kOptPerHost)};
    Text text;
    metrics_text(in, text);
    if (args.has(kOptOutput))
        return write_output(args.value(kOptOutput), text);
    fputs(text.c_str(), out());
    return kOk;
}

} // namespace hgwcli
