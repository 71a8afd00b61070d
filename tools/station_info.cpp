// SPDX-License-Identifier: MIT
#include "station_info.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "common/file_lock.h"
#include "common/run_files.h"
#include "common/unique_fd.h"
#include "run_files.h"

namespace hgwcli {
namespace {

constexpr char kSuffix[] = ".info";
constexpr size_t kSuffixLen = sizeof kSuffix - 1;

// Anyone who can open a station info file can hold its lock for ever; a
// reader gives up after this long, as the library's store does.
constexpr long kLockWaitMs = 1000;
constexpr long kMaxBackoffMs = 10;

bool only_blanks(const Text &data)
{
    for (size_t i = 0; i < data.size(); i++) {
        const char c = data.c_str()[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

// The tree of data when it is JSON by the receiver's rule, or null.
cJSON *parse_strict_json(const char *text, size_t len)
{
    if (!hgw::check_json_text(text, len).ok)
        return nullptr;
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithOpts(text, &end, false);
    if (tree != nullptr && hgw::json_tail_is_blank(end))
        return tree;
    cJSON_Delete(tree);
    return nullptr;
}

// What the file's content makes of agent.
void judge(const Text &data, Agent &agent)
{
    cJSON *document = parse_strict_json(data.c_str(), data.size());
    const cJSON *devices = cJSON_GetObjectItemCaseSensitive(document, "Devices");
    if (document == nullptr)
        agent.state = only_blanks(data) ? AgentState::kEmpty : AgentState::kNotJson;
    else if (!cJSON_IsArray(devices))
        agent.state = AgentState::kNotDocument;
    else {
        agent.state = AgentState::kOk;
        agent.document = document;
        agent.devices = devices;
        return;
    }
    cJSON_Delete(document);
}

// Reads the file name (of its directory dir) into agent. false when the
// file is not there (any more).
bool read_station_file(int dir, const char *name, Agent &agent)
{
    // O_NOFOLLOW: a link is not the agent's file. O_NONBLOCK: a FIFO opens
    // without a writer and is then refused by its type.
    const hgw::UniqueFd fd(
        openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    agent.state = AgentState::kUnreadable;
    if (!fd)
        return errno != ENOENT;
    struct stat st;
    if (fstat(fd.get(), &st) != 0)
        return true;
    const time_t now = time(nullptr);
    agent.has_age = true;
    agent.age_s = now > st.st_mtime ? static_cast<uint32_t>(now - st.st_mtime) : 0;
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxStationFile)
        return true;
    Text data;
    {
        // The store rewrites a file under its exclusive lock: shared, the
        // text is never seen half-written. Tried without blocking, backing
        // off up to 10 ms, for at most 1 s.
        hgw::FileLock lock;
        if (!lock.lock(fd.get(), hgw::LockKind::kFlock, hgw::LockMode::kShared,
                       hgw::LockWait::deadline(kLockWaitMs, kMaxBackoffMs))) {
            if (errno == EWOULDBLOCK || errno == EINTR)
                agent.state = AgentState::kBusy; // else refused: unreadable
            return true;
        }
        if (!data.append_from(fd.get(), static_cast<size_t>(kMaxStationFile)) ||
            data.size() > static_cast<size_t>(kMaxStationFile))
            return true;
    }
    judge(data, agent);
    return true;
}

char *stem(const char *name, size_t len)
{
    char *s = static_cast<char *>(grow(nullptr, len + 1));
    memcpy(s, name, len);
    s[len] = '\0';
    return s;
}

int by_name(const void *a, const void *b)
{
    return strcmp(static_cast<const Agent *>(a)->name, static_cast<const Agent *>(b)->name);
}

hgw::UniqueFd open_directory()
{
    return hgw::UniqueFd(open(kStaInfoDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

const char *state_text(AgentState state)
{
    switch (state) {
    case AgentState::kOk: return "ok";
    case AgentState::kNotJson: return "not JSON";
    case AgentState::kNotDocument: return "not a document";
    case AgentState::kEmpty: return "empty";
    case AgentState::kBusy: return "busy";
    case AgentState::kUnreadable: break;
    }
    return "unreadable";
}

Agents::~Agents()
{
    for (Agent &a : list) {
        free(a.name);
        cJSON_Delete(a.document);
    }
}

bool read_agents(Agents &agents)
{
    hgw::UniqueFd dir = open_directory();
    DIR *stream = dir ? fdopendir(dir.get()) : nullptr;
    if (stream == nullptr)
        return false;
    (void)dir.release(); // the stream owns it now
    while (const dirent *entry = readdir(stream)) {
        const size_t len = strlen(entry->d_name);
        if (len <= kSuffixLen || strcmp(entry->d_name + len - kSuffixLen, kSuffix) != 0)
            continue;
        Agent agent = {};
        if (read_station_file(dirfd(stream), entry->d_name, agent)) {
            agent.name = stem(entry->d_name, len - kSuffixLen);
            agents.list.push(agent);
        }
    }
    closedir(stream);
    if (!agents.list.empty())
        qsort(agents.list.data(), agents.list.size(), sizeof(Agent), by_name);
    return true;
}

} // namespace hgwcli
