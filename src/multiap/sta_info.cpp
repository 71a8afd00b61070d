// The controller's side of the vendor data: one station info file per agent,
// holding the JSON text that agent sent last.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/strict_json.h"
#include "common/unique_fd.h"
#include "hgwlan.h"

namespace hgw {
namespace {

constexpr char kStaInfoDir[] = "/var/tmp/map_agent_sta_info";
constexpr char kStaInfoPathFormat[] = "/var/tmp/map_agent_sta_info/%s.info";
constexpr size_t kPathSize = 256;

// Anyone who can open a station info file for reading can hold a shared
// flock on it for ever; the store gives up after this long.
constexpr int64_t kLockWaitNs = 1000 * 1000 * 1000;
constexpr int64_t kMaxBackoffNs = 10 * 1000 * 1000;

int64_t monotonic_ns()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Exclusive flock of one store, taken with a bounded wait and released
// before the descriptor it borrows is closed.
class StoreLock {
public:
    StoreLock() noexcept = default;
    StoreLock(const StoreLock &) = delete;
    StoreLock &operator=(const StoreLock &) = delete;
    ~StoreLock()
    {
        if (fd_ >= 0)
            flock(fd_, LOCK_UN);
    }

    // Tries without blocking, backing off 1, 2, 4, 8 and then 10 ms between
    // tries, as long as kLockWaitNs allows. false when the lock stayed taken
    // or flock() refused it (no lock resources, say).
    [[nodiscard]] bool acquire(int fd) noexcept
    {
        const int64_t deadline = monotonic_ns() + kLockWaitNs;
        int64_t backoff = 1000 * 1000;
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return true;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            const int64_t left = deadline - monotonic_ns();
            if (left <= 0)
                return false;
            const int64_t pause = backoff < left ? backoff : left;
            const timespec ts = {static_cast<time_t>(pause / 1000000000),
                                 static_cast<long>(pause % 1000000000)};
            nanosleep(&ts, nullptr); // cut short by a signal: the deadline still holds
            if (backoff < kMaxBackoffNs)
                backoff = backoff * 2 < kMaxBackoffNs ? backoff * 2 : kMaxBackoffNs;
        }
    }

private:
    int fd_ = -1;
};

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Runs under the exclusive lock, so that no reader or second writer ever
// sees a mix of the old and the new text. The descriptor is fresh from
// open(), so writing starts at offset 0.
bool replace_content(int fd, const char *text)
{
    if (ftruncate(fd, 0) != 0)
        return false;
    if (write_all(fd, text, strlen(text)) && write_all(fd, "\n", 1))
        return true;
    // A cut text may still parse ("12" of "123") and pass for the agent's
    // data; an empty file does not.
    while (ftruncate(fd, 0) != 0 && errno == EINTR) {
    }
    return false;
}

// Both writers end here, with a descriptor opened for writing but neither
// truncated nor written. Only a regular file (of one link, if one_link) gets
// the text: a FIFO would block or raise SIGPIPE, a device takes what it is
// given, a second link is someone else's file. Anything else counts as a
// file that could not be opened: path is reported and nothing is written.
int store_text(UniqueFd fd, const char *path, bool one_link, const char *text)
{
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (one_link && st.st_nlink != 1)) {
        printf("Error opening %s!\n", path);
        return -1;
    }
    bool stored;
    {
        StoreLock lock;
        if (!lock.acquire(fd.get()))
            return -1;
        stored = replace_content(fd.get(), text);
    } // unlocked here, before the close
    // close() may report a late write error; the descriptor is gone either way.
    if (::close(fd.release()) != 0)
        stored = false;
    return stored ? 0 : -1;
}

// The agent's file, name, opened in the station info directory without
// following a link in either. /var/tmp is writable by anyone, so the
// directory must be a real one of ours (the caller's or root's); the parts
// of its path above it may be links, as on many router images.
UniqueFd open_station_file(const char *name)
{
    UniqueFd dir(open(kStaInfoDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return dir;
    struct stat st;
    if (fstat(dir.get(), &st) != 0 || (st.st_uid != geteuid() && st.st_uid != 0))
        return UniqueFd();
    // O_NONBLOCK: a FIFO without a reader fails here instead of blocking.
    return UniqueFd(openat(dir.get(), name,
                           O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
}

} // namespace
} // namespace hgw

extern "C" int map_write_sta_info_to_file(const char *path, const char *text)
{
    if (path == nullptr || text == nullptr)
        return -1;
    // No O_TRUNC: the old content may only go once the lock is held, or a
    // second writer would cut the text of the one holding it. O_NONBLOCK and
    // O_NOCTTY: opening a FIFO or a terminal must neither block nor change
    // anything; store_text() then refuses it.
    hgw::UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) {
        printf("Error opening %s!\n", path);
        return -1;
    }
    return hgw::store_text(std::move(fd), path, false, text);
}

extern "C" int map_process_topo_response_vendor_data(const char *payload)
{
    if (payload == nullptr)
        return 0;
    // Four NUL-terminated strings back to back; only the second (the agent's
    // name) and the fourth (its JSON text) are used. The payload is only
    // read, so the strings are used where they lie.
    const char *agent = payload + strlen(payload) + 1;
    const char *third = agent + strlen(agent) + 1;
    const char *json = third + strlen(third) + 1;

    if (strchr(agent, '/') != nullptr)
        return 0;
    // A name too long for the whole path would be stored under a cut name
    // that no reader looks for: refused like a name with a '/'.
    char path[hgw::kPathSize];
    const int len = snprintf(path, sizeof path, hgw::kStaInfoPathFormat, agent);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path)
        return 0;

    // unlink() removes a link itself, never what it points to.
    if (!hgw::is_strict_json(json)) {
        unlink(path);
        return 0;
    }
    const char *name = path + sizeof hgw::kStaInfoDir; // past the directory and its '/'
    hgw::UniqueFd fd = hgw::open_station_file(name);
    if (!fd) {
        printf("Error opening %s!\n", path);
        return 0;
    }
    // The file gets the text as received, not the tree printed again.
    hgw::store_text(std::move(fd), path, true, json);
    return 0;
}
