// SPDX-License-Identifier: MIT
// The controller's side of the vendor data: one station info file per agent,
// holding the JSON text that agent sent last.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/diagnostics.h"
#include "common/file_lock.h"
#include "common/strict_json.h"
#include "common/unique_fd.h"
#include "common/whole_io.h"
#include "hgwlan.h"

namespace hgw {
namespace {

constexpr char kStaInfoDir[] = "/var/tmp/map_agent_sta_info";
constexpr char kStaInfoPathFormat[] = "/var/tmp/map_agent_sta_info/%s.info";
constexpr size_t kPathSize = 256;

// Anyone who can open a station info file for reading can hold a shared
// flock on it for ever; the store tries without blocking, backing off from
// 1 to 10 ms, and gives up after this long.
constexpr long kLockWaitMs = 1000;
constexpr long kLockMaxBackoffMs = 10;

// Runs under the exclusive lock, so that no reader or second writer ever
// sees a mix of the old and the new text. The descriptor is fresh from
// open(), so writing starts at offset 0.
[[nodiscard]] bool replace_content(int fd, const char *text) noexcept
{
    if (!empty_file(fd))
        return false;
    if (write_all(fd, std::span<const char>(text, strlen(text))) && write_all(fd, std::span<const char>("\n", 1)))
        return true;
    // A cut text may still parse ("12" of "123") and pass for the agent's
    // data; an empty file does not.
    (void)empty_file(fd);
    return false;
}

// Both writers end here, with a descriptor opened for writing but neither
// truncated nor written. Only a regular file (of one link, if one_link) gets
// the text: a FIFO would block or raise SIGPIPE, a device takes what it is
// given, a second link is someone else's file. Anything else counts as a
// file that could not be opened: path is reported and nothing is written.
[[nodiscard]] int store_text(UniqueFd fd, const char *path, bool one_link, const char *text) noexcept
{
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || (one_link && st.st_nlink != 1)) {
        say(Line::kStaInfoOpenError, path);
        return -1;
    }
    bool stored;
    {
        FileLock lock;
        if (!lock.lock(fd.get(), LockKind::kFlock, LockMode::kExclusive,
                       LockWait::deadline(kLockWaitMs, kLockMaxBackoffMs)))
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
[[nodiscard]] UniqueFd open_station_file(const char *name) noexcept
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
        hgw::say(hgw::Line::kStaInfoOpenError, path);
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
        hgw::say(hgw::Line::kStaInfoOpenError, path);
        return 0;
    }
    // The file gets the text as received, not the tree printed again.
    (void)hgw::store_text(std::move(fd), path, true, json);
    return 0;
}
