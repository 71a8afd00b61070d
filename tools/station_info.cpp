#include "station_info.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/strict_json.h"
#include "common/unique_fd.h"
#include "run_files.h"

namespace hgwcli {
namespace {

constexpr char kSuffix[] = ".info";
constexpr size_t kSuffixLen = sizeof kSuffix - 1;

// Anyone who can open a station info file can hold its lock for ever; a
// reader gives up after this long, as the library's store does.
constexpr uint32_t kLockWaitMs = 1000;
constexpr uint32_t kMaxBackoffMs = 10;

// Milliseconds of the monotonic clock; differences survive its wrap.
uint32_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint32_t>(ts.tv_sec) * 1000u + static_cast<uint32_t>(ts.tv_nsec / 1000000);
}

// Shared flock of one file, taken with a bounded wait and released before
// the descriptor it borrows is closed.
class SharedLock {
public:
    SharedLock() noexcept = default;
    SharedLock(const SharedLock &) = delete;
    SharedLock &operator=(const SharedLock &) = delete;
    ~SharedLock()
    {
        if (fd_ >= 0)
            flock(fd_, LOCK_UN);
    }

    enum Outcome { kLocked, kTimedOut, kRefused };

    // Tries without blocking, backing off 1, 2, 4, 8 and then 10 ms between
    // tries, for at most kLockWaitMs. kRefused: flock() failed otherwise
    // (no lock resources, say).
    [[nodiscard]] Outcome acquire(int fd) noexcept
    {
        const uint32_t start = monotonic_ms();
        uint32_t backoff = 1;
        for (;;) {
            if (flock(fd, LOCK_SH | LOCK_NB) == 0) {
                fd_ = fd;
                return kLocked;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return kRefused;
            const uint32_t waited = monotonic_ms() - start;
            if (waited >= kLockWaitMs)
                return kTimedOut;
            const uint32_t left = kLockWaitMs - waited;
            const timespec ts = {0, static_cast<long>(backoff < left ? backoff : left) * 1000000};
            nanosleep(&ts, nullptr); // cut short by a signal: the bound still holds
            backoff = backoff * 2 < kMaxBackoffMs ? backoff * 2 : kMaxBackoffMs;
        }
    }

private:
    int fd_ = -1;
};

// Up to kMaxStationFile + 1 bytes, so that a file grown past the limit
// shows. false when a read fails.
bool read_bounded(int fd, Text &data)
{
    char buffer[4096];
    while (data.size() <= static_cast<size_t>(kMaxStationFile)) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

bool only_blanks(const Text &data)
{
    for (size_t i = 0; i < data.size(); i++) {
        const char c = data.c_str()[i];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    }
    return true;
}

// What the file's content makes of agent.
void judge(const Text &data, Agent &agent)
{
    cJSON *document = hgw::parse_strict_json(data.c_str(), data.size());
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
        SharedLock lock;
        const SharedLock::Outcome locked = lock.acquire(fd.get());
        if (locked != SharedLock::kLocked) {
            if (locked == SharedLock::kTimedOut)
                agent.state = AgentState::kBusy;
            return true;
        }
        if (!read_bounded(fd.get(), data) || data.size() > static_cast<size_t>(kMaxStationFile))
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
