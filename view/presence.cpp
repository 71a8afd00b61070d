// SPDX-License-Identifier: MIT
#include "presence.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>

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

AgentPresence::Agent &AgentPresence::named(const char *name)
{
    for (Agent &a : agents_)
        if (strcmp(a.name, name) == 0)
            return a;
    agents_.resize(agents_.size() + 1);
    Agent &a = agents_[agents_.size() - 1];
    memcpy(a.name, name, strlen(name) + 1);
    return a;
}

void AgentPresence::keep(Agent &a, size_t at)
{
    Agent &k = agents_[at];
    if (&k != &a)
        memcpy(&k, &a, sizeof a);
    k.known = true;
    k.touched = false;
}

bool AgentPresence::touch(const char *file, bool written)
{
    char agent[NAME_MAX + 1];
    if (!agent_of(file, agent))
        return false;
    if (written)
        named(agent).touched = true;
    return true;
}

bool AgentPresence::scan()
{
    DIR *dir = opendir(hgw::kStaInfoDir);
    if (dir == nullptr && errno != ENOENT && errno != ENOTDIR)
        return false;
    for (Agent &a : agents_)
        a.seen = false;
    char agent[NAME_MAX + 1];
    while (const dirent *e = dir != nullptr ? readdir(dir) : nullptr)
        if (agent_of(e->d_name, agent))
            named(agent).seen = true;
    if (dir != nullptr)
        closedir(dir);
    return true;
}

} // namespace hgwcli
