// SPDX-License-Identifier: MIT
// Opening a file that others may have planted or replaced: the one place
// that opens without blocking (a FIFO would hang the open or the read),
// fstats the descriptor it will use (never the path a moment before) and
// checks what the caller asks for. Header-only, for the library and the
// command alike.
#pragma once

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "common/unique_fd.h"

namespace hgw {

enum class FileKind : unsigned char {
    kRegular,            // a regular file only
    kRegularOrDirectory, // a directory too (its read then fails on its own)
    kDirectory,          // a directory only
};

struct OpenRules {
    int access = O_RDONLY; // with O_CREAT and the like where wanted
    mode_t create_mode = 0666;
    bool follow_link = true;       // false: a link at the last component is refused
    FileKind kind = FileKind::kRegular;
    bool one_link = false;         // refuse a file with a second name
    bool owner_is_us_or_root = false;
    off_t max_size = -1;           // -1: any size
};

enum class Refusal : unsigned char {
    kNone,
    kOpen,      // open failed: error holds errno (ELOOP for a refused link)
    kStat,      // fstat failed: error holds errno
    kNotRegular,
    kNotDirectory,
    kLinks,     // more than one link
    kOwner,     // owned by another user than us or root
    kTooLarge,
};

struct OpenedFile {
    UniqueFd fd; // empty unless refusal is kNone
    struct stat st = {};
    Refusal refusal = Refusal::kNone;
    int error = 0;

    [[nodiscard]] explicit operator bool() const noexcept { return refusal == Refusal::kNone; }

    // A short text for messages: "No such file or directory", "not a
    // regular file", ...
    [[nodiscard]] const char *reason() const noexcept
    {
        switch (refusal) {
        case Refusal::kNone: return "ok";
        case Refusal::kOpen:
            return error == ELOOP ? "a symbolic link" : strerror(error);
        case Refusal::kStat: return strerror(error);
        case Refusal::kNotRegular: return "not a regular file";
        case Refusal::kNotDirectory: return "not a directory";
        case Refusal::kLinks: return "a file with more than one link";
        case Refusal::kOwner: return "owned by another user";
        case Refusal::kTooLarge: return "too large";
        }
        return "refused";
    }
};

namespace open_file_detail {

[[nodiscard]] inline int flags_for(const OpenRules &rules) noexcept
{
    int flags = rules.access | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!rules.follow_link)
        flags |= O_NOFOLLOW;
    if (rules.kind == FileKind::kDirectory)
        flags |= O_DIRECTORY;
    return flags;
}

[[nodiscard]] inline Refusal judge(const struct stat &st, const OpenRules &rules) noexcept
{
    const bool reg = S_ISREG(st.st_mode), dir = S_ISDIR(st.st_mode);
    switch (rules.kind) {
    case FileKind::kRegular:
        if (!reg)
            return Refusal::kNotRegular;
        break;
    case FileKind::kRegularOrDirectory:
        if (!reg && !dir)
            return Refusal::kNotRegular;
        break;
    case FileKind::kDirectory:
        if (!dir)
            return Refusal::kNotDirectory;
        break;
    }
    if (rules.one_link && reg && st.st_nlink != 1)
        return Refusal::kLinks;
    if (rules.owner_is_us_or_root && st.st_uid != geteuid() && st.st_uid != 0)
        return Refusal::kOwner;
    if (rules.max_size >= 0 && reg && st.st_size > rules.max_size)
        return Refusal::kTooLarge;
    return Refusal::kNone;
}

[[nodiscard]] inline OpenedFile verify(int raw, const OpenRules &rules) noexcept
{
    OpenedFile file;
    if (raw < 0) {
        file.refusal = Refusal::kOpen;
        file.error = errno;
        return file;
    }
    UniqueFd fd(raw);
    if (fstat(fd.get(), &file.st) != 0) {
        file.refusal = Refusal::kStat;
        file.error = errno;
        return file;
    }
    file.refusal = judge(file.st, rules);
    if (file.refusal == Refusal::kNone)
        file.fd = std::move(fd);
    return file;
}

} // namespace open_file_detail

// Opens path by the rules; the descriptor is close-on-exec, non-blocking
// and never becomes a controlling terminal.
[[nodiscard]] inline OpenedFile open_verified(const char *path, const OpenRules &rules) noexcept
{
    OpenedFile file = open_file_detail::verify(
        open(path, open_file_detail::flags_for(rules), rules.create_mode), rules);
    // A link refused with O_DIRECTORY fails as ENOTDIR; say what it was.
    struct stat st;
    if (file.refusal == Refusal::kOpen && !rules.follow_link && file.error == ENOTDIR &&
        lstat(path, &st) == 0 && S_ISLNK(st.st_mode))
        file.error = ELOOP;
    return file;
}

// The same for name below the directory descriptor dir.
[[nodiscard]] inline OpenedFile open_verified_at(int dir, const char *name,
                                                 const OpenRules &rules) noexcept
{
    return open_file_detail::verify(
        openat(dir, name, open_file_detail::flags_for(rules), rules.create_mode), rules);
}

} // namespace hgw
