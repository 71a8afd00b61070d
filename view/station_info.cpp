// SPDX-License-Identifier: MIT
#include "station_info.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/file_lock.h"
#include "common/open_file.h"
#include "common/run_files.h"
#include "common/unique_fd.h"
#include "json_out.h"

namespace hgwcli {
namespace {

// Anyone who can open a station info file can hold its lock for ever; a
// reader gives up after this long, as the library's store does.
constexpr long kLockWaitMs = 1000;
constexpr long kMaxBackoffMs = 10;

bool only_blanks(const Text &data)
{
    for (size_t i = 0; i < data.size(); i++)
        if (!hgw::json_blank(data.c_str()[i]))
            return false;
    return true;
}

// What the file's content makes of agent.
void judge(const Text &data, Agent &agent)
{
    // Counted before cJSON builds a tree of them.
    const hgw::JsonCheck check = hgw::check_json_text(data.c_str(), data.size());
    if (check.values > kMaxStationValues) {
        agent.state = AgentState::kTooLarge;
        return;
    }
    cJSON *document = check.ok ? parse_as_receiver(data.c_str(), data.size()) : nullptr;
    const cJSON *devices = cJSON_GetObjectItemCaseSensitive(document, hgw::kDocDevices);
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
    // A link is not the agent's file; a FIFO opens without a writer and is
    // then refused by its type.
    hgw::OpenRules rules;
    rules.follow_link = false;
    rules.max_size = kMaxStationFile;
    const hgw::OpenedFile file = hgw::open_verified_at(dir, name, rules);
    agent.state = AgentState::kUnreadable;
    if (file.refusal == hgw::Refusal::kOpen)
        return file.error != ENOENT;
    if (file.refusal == hgw::Refusal::kStat)
        return true;
    // Refused by its type or size, it still has an age.
    const time_t now = hgw::wall_clock_s();
    agent.has_age = true;
    agent.age_s = now > file.st.st_mtime ? static_cast<uint32_t>(now - file.st.st_mtime) : 0;
    agent.size = static_cast<uint64_t>(file.st.st_size);
    if (file.refusal == hgw::Refusal::kTooLarge)
        agent.state = AgentState::kTooLarge;
    if (!file)
        return true;
    const hgw::UniqueFd &fd = file.fd;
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
        if (!data.append_from(fd.get(), static_cast<size_t>(kMaxStationFile)))
            return true;
        if (data.size() > static_cast<size_t>(kMaxStationFile)) {
            // It grew since it was stat'ed.
            agent.state = AgentState::kTooLarge;
            agent.size = data.size();
            return true;
        }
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

} // namespace

hgw::OpenedFile open_station_directory()
{
    // The receiver stores nothing in a directory it does not trust; what
    // is found there is then no agent's.
    hgw::OpenRules rules;
    rules.kind = hgw::FileKind::kDirectory;
    rules.follow_link = false;
    rules.owner_is_us_or_root = true;
    return hgw::open_verified(hgw::kStaInfoDir, rules);
}

size_t station_file_stem(const char *file)
{
    const size_t n = strlen(file);
    const size_t stem = n - hgw::kStaInfoSuffixLen;
    if (n <= hgw::kStaInfoSuffixLen || strcmp(file + stem, hgw::kStaInfoSuffix) != 0)
        return 0;
    return stem;
}

const char *state_text(AgentState state)
{
    switch (state) {
    case AgentState::kOk: return "ok";
    case AgentState::kNotJson: return "not_json";
    case AgentState::kNotDocument: return "not_a_document";
    case AgentState::kTooLarge: return "too_large";
    case AgentState::kStale: return "stale";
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

AgentState agent_file_state(const char *agent)
{
    char path[hgw::kStaInfoPathRoom];
    const hgw::OpenedFile dir = open_station_directory();
    if (!dir || !hgw::sta_info_path(agent, path))
        return AgentState::kUnreadable;
    Agent a = {};
    const bool there = read_station_file(dir.fd.get(), path + sizeof hgw::kStaInfoDir, a);
    cJSON_Delete(a.document);
    return there ? a.state : AgentState::kUnreadable;
}

bool read_agents(Agents &agents, const char *&problem, int &error)
{
    hgw::OpenedFile opened = open_station_directory();
    problem = opened.reason();
    // 0 for a directory refused by the rules (a link is ELOOP).
    error = opened.refusal == hgw::Refusal::kOpen && opened.error != ELOOP ? opened.error : 0;
    hgw::UniqueFd &dir = opened.fd;
    DIR *stream = dir ? fdopendir(dir.get()) : nullptr;
    if (stream == nullptr) {
        if (opened)
            error = errno, problem = strerror(errno);
        return false;
    }
    (void)dir.release(); // the stream owns it now
    while (const dirent *entry = readdir(stream)) {
        const size_t len = station_file_stem(entry->d_name);
        if (len == 0)
            continue;
        Agent agent = {};
        if (read_station_file(dirfd(stream), entry->d_name, agent)) {
            agent.name = stem(entry->d_name, len);
            agents.list.push(agent);
        }
    }
    closedir(stream);
    if (!agents.list.empty())
        qsort(agents.list.data(), agents.list.size(), sizeof(Agent), by_name);
    return true;
}

} // namespace hgwcli
