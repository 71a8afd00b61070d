// SPDX-License-Identifier: MIT
#include "multiap/sta_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "common/file_lock.h"
#include "common/open_file.h"
#include "common/unique_fd.h"
#include "common/utf8.h"
#include "common/whole_io.h"

namespace hgw {
namespace {

// Anyone who can open a station info file for reading can hold a shared
// flock on it for ever; the store tries without blocking, backing off from
// 1 to 10 ms, and gives up after this long.
constexpr long kLockWaitMs = 1000;
constexpr long kLockMaxBackoffMs = 10;

// No O_TRUNC: the old content may only go once the lock is held, or a
// second writer would cut the text of the one holding it. Only a regular
// file gets the text: a FIFO would block or raise SIGPIPE, a device takes
// what it is given.
constexpr OpenRules kAnyPath = {.access = O_WRONLY | O_CREAT, .create_mode = 0666};

// /var/tmp is writable by anyone, so the directory must be a real one of
// ours (the caller's or root's); the parts of its path above it may be
// links, as on many router images.
constexpr OpenRules kStationDir = {
    .follow_link = false, .kind = FileKind::kDirectory, .owner_is_us_or_root = true};

// The agent's file in that directory: no link, and no second name, which
// would make it someone else's file too.
constexpr OpenRules kStationFile = {
    .access = O_WRONLY | O_CREAT, .create_mode = 0666, .follow_link = false, .one_link = true};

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

// Both stores end here, with a checked descriptor opened for writing but
// neither truncated nor written.
[[nodiscard]] StoreResult store_text(UniqueFd fd, const char *text) noexcept
{
    bool stored;
    {
        FileLock lock;
        if (!lock.lock(fd.get(), LockKind::kFlock, LockMode::kExclusive,
                       LockWait::deadline(kLockWaitMs, kLockMaxBackoffMs)))
            return StoreResult::kNotLocked;
        stored = replace_content(fd.get(), text);
    } // unlocked here, before the close
    // close() may report a late write error; the descriptor is gone either way.
    if (::close(fd.release()) != 0)
        stored = false;
    return stored ? StoreResult::kStored : StoreResult::kNotWritten;
}

} // namespace

StoreResult write_sta_info(const char *path, const char *text) noexcept
{
    OpenedFile file = open_verified(path, kAnyPath);
    if (!file)
        return StoreResult::kNotOpened;
    return store_text(std::move(file.fd), text);
}

StoreResult receive_sta_info(const char (&path)[kStaInfoPathRoom], const char *text) noexcept
{
    size_t len = strlen(text);
    // Peers copy raw bytes into their strings (a Latin-1 DHCP name): each
    // maximal invalid UTF-8 subpart becomes U+FFFD, as the builder does, so
    // one such name costs a character, not the agent's file. Valid text, the
    // usual case, is judged and stored where it lies, without a copy.
    FreePtr<char> repaired;
    if (!is_valid_utf8(text, len)) {
        if (len <= (SIZE_MAX - 1) / 3)
            repaired.reset(static_cast<char *>(malloc(utf8_repair_room(len))));
        // Without room for the repair there is no text to store: the file
        // goes, as for text that is not JSON.
        if (!repaired) {
            unlink(path);
            return StoreResult::kRemoved;
        }
        len = repair_utf8(text, len, repaired.get());
        text = repaired.get();
    }
    // unlink() removes a link itself, never what it points to.
    if (!check_json_text(text, len).ok) {
        unlink(path);
        return StoreResult::kRemoved;
    }
    const OpenedFile dir = open_verified(kStaInfoDir, kStationDir);
    if (!dir)
        return StoreResult::kNotOpened;
    const char *name = path + sizeof kStaInfoDir; // past the directory and its '/'
    OpenedFile file = open_verified_at(dir.fd.get(), name, kStationFile);
    if (!file)
        return StoreResult::kNotOpened;
    // The file gets the text as received (repaired), byte for byte.
    return store_text(std::move(file.fd), text);
}

} // namespace hgw
