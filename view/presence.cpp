// SPDX-License-Identifier: MIT
#include "presence.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

#include "common/open_file.h"
#include "common/run_files.h"
#include "hgwlan.h"
#include "station_info.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

// The agent of a station info file's name.
bool agent_of(const char *file, char (&agent)[NAME_MAX + 1])
{
    const size_t n = station_file_stem(file);
    if (n == 0 || n > NAME_MAX)
        return false;
    memcpy(agent, file, n);
    agent[n] = '\0';
    return true;
}

} // namespace

bool load_snapshot(Snapshot &into)
{
    LanNetInfoEntry *table = nullptr;
    int count = 0;
    int status;
    {
        LibraryCall call_guard;
        status = get_lan_net_info(&table, &count);
    }
    const bool loaded = status == 0 && table != nullptr;
    if (loaded)
        into.take(table, static_cast<size_t>(count > 0 ? count : 0));
    free(table);
    return loaded;
}

void AgentPresence::stamp(Agent &a) const
{
    // By path and without following a link, as the scan and the readers
    // take the directory: only its time is wanted, never its content.
    char path[hgw::kStaInfoPathRoom];
    struct stat st;
    const int64_t written = hgw::sta_info_path(a.name, path) && lstat(path, &st) == 0
                                ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000 +
                                      st.st_mtim.tv_nsec / 1000000
                                : -1;
    // Written again: it may turn stale anew.
    if (written == a.written_ms)
        return;
    a.stale_told = false;
    a.written_ms = written;
    a.ok = written >= 0 && agent_file_state(a.name) == AgentState::kOk;
}

AgentPresence::~AgentPresence()
{
    for (Agent *a : sorted_)
        free(a);
}

size_t AgentPresence::lower_bound(const char *name, size_t hi) const
{
    size_t lo = 0;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (strcmp(sorted_[mid]->name, name) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

AgentPresence::Agent *AgentPresence::find(const char *name, size_t end) const
{
    const size_t at = lower_bound(name, end);
    return at < end && strcmp(sorted_[at]->name, name) == 0 ? sorted_[at] : nullptr;
}

// A new agent at sorted position at (sorted_.size() to append unsorted).
AgentPresence::Agent *AgentPresence::insert(const char *name, size_t at)
{
    const size_t n = strlen(name);
    auto *a = static_cast<Agent *>(grow(nullptr, sizeof(Agent) + n + 1));
    memset(a, 0, sizeof *a);
    a->written_ms = -1;
    a->name = reinterpret_cast<char *>(a + 1);
    memcpy(a->name, name, n + 1);
    const size_t size = sorted_.size();
    sorted_.resize(size + 1);
    memmove(sorted_.data() + at + 1, sorted_.data() + at, (size - at) * sizeof(Agent *));
    sorted_[at] = a;
    return a;
}

void AgentPresence::queue(Agent *a)
{
    if (!a->queued) {
        a->queued = true;
        changed_.push(a);
    }
}

void AgentPresence::drop_gone()
{
    size_t kept = 0;
    for (Agent *a : sorted_) {
        if (a->known)
            sorted_[kept++] = a;
        else
            free(a);
    }
    sorted_.resize(kept);
}

void AgentPresence::sort()
{
    qsort(sorted_.data(), sorted_.size(), sizeof(Agent *), [](const void *x, const void *y) {
        return strcmp((*static_cast<Agent *const *>(x))->name,
                      (*static_cast<Agent *const *>(y))->name);
    });
}

bool AgentPresence::touch(const char *file, bool there)
{
    char name[NAME_MAX + 1];
    if (refused_ || !agent_of(file, name))
        return false;
    const size_t at = lower_bound(name, sorted_.size());
    Agent *a = at < sorted_.size() && strcmp(sorted_[at]->name, name) == 0 ? sorted_[at]
                                                                           : insert(name, at);
    a->seen = there;
    a->touched |= there;
    queue(a);
    return true;
}

AgentPresence::Scan AgentPresence::scan()
{
    hgw::OpenedFile dir = open_station_directory();
    // Kept here: the reason may be the text of the descriptor's refusal.
    snprintf(problem_, sizeof problem_, "%s", dir.reason());
    const bool missing = dir.refusal == hgw::Refusal::kOpen &&
                         (dir.error == ENOENT || dir.error == ENOTDIR);
    refused_ = !dir && !missing &&
               (dir.refusal != hgw::Refusal::kOpen || dir.error == ELOOP);
    if (!dir && !missing && !refused_)
        return Scan::kFailed;
    DIR *stream = dir ? fdopendir(dir.fd.get()) : nullptr;
    if (dir && stream == nullptr)
        return Scan::kFailed;
    if (stream != nullptr)
        (void)dir.fd.release(); // the stream owns it now
    for (Agent *a : sorted_) {
        a->seen = false;
        queue(a);
    }
    // New names are appended, then sorted once: a directory of n agents
    // costs n log n, not n * n. Names are looked up in the sorted part.
    const size_t known = sorted_.size();
    char name[NAME_MAX + 1];
    while (const dirent *e = stream != nullptr ? readdir(stream) : nullptr) {
        if (!agent_of(e->d_name, name))
            continue;
        Agent *a = find(name, known);
        if (a == nullptr)
            a = insert(name, sorted_.size());
        a->seen = true;
        stamp(*a);
        queue(a);
    }
    if (stream != nullptr)
        closedir(stream);
    if (sorted_.size() > known)
        sort();
    if (refused_)
        return Scan::kRefused;
    return stream != nullptr ? Scan::kRead : Scan::kMissing;
}

} // namespace hgwcli
