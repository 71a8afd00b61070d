// SPDX-License-Identifier: MIT
#include "lock_probe.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixtures.h"

namespace hgw::test {
namespace {

// "1: -> POSIX  ADVISORY  READ 1234 00:29:6 0 EOF" is a request of pid 1234
// waiting for a read lock on inode 6 of device 00:29. An open file
// description's request shows as "OFDLCK", with pid -1 as it has no owning
// process; it is a record lock all the same and meets the classic ones.
bool is_kind(const std::string &word, LockKind kind)
{
    if (kind == LockKind::kFlock)
        return word == "FLOCK";
    return word == "POSIX" || word == "OFDLCK";
}

// Reads /proc/locks once, so the answer is a snapshot; wait_for_blocked_lock repeats the call
// until a request turns up. If the file cannot be opened, the loop ends at once and the answer is
// false.
bool has_blocked_lock(const std::string &file_id, LockKind kind)
{
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;)
            words.push_back(w);
        // Split at blanks, the sample line above has "->" as word 1, the kind as word 2 and the
        // file id as word 6, so at least seven words are needed. A granted lock has no arrow and
        // is skipped.
        if (words.size() < 7 || words[1] != "->")
            continue;
        if (is_kind(words[2], kind) && words[6] == file_id)
            return true;
    }
    return false;
}

// Writes the id as /proc/locks does: device numbers in at least two hex digits, the inode in
// decimal, so major 0, minor 0x29 and inode 6 give "00:29:6". Empty when stat fails, which makes
// wait_for_blocked_lock give up at once.
std::string file_id_of(const std::string &path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return {};
    char id[64];
    snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
             static_cast<unsigned long long>(st.st_ino));
    return id;
}

} // namespace

bool wait_for_blocked_lock(const std::string &path, LockKind kind, int timeout_ms)
{
    const std::string id = file_id_of(path);
    if (id.empty())
        return false;
    for (int waited_us = 0; waited_us < timeout_ms * 1000; waited_us += 200) {
        if (has_blocked_lock(id, kind))
            return true;
        usleep(200);
    }
    return false;
}

bool other_process_can_lock(const std::string &path, LockKind kind, bool exclusive, off_t start,
                            off_t len)
{
    enum { kGranted = 0, kRefused = 1, kOpenFailed = 2, kOtherError = 3 };
    Child probe = Child::spawn([&] {
        // The child opens the file afresh because a flock lock belongs to the open file
        // description: an inherited descriptor would share the parent's lock and be granted.
        const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return static_cast<int>(kOpenFailed);
        int r;
        if (kind == LockKind::kFlock) {
            r = flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
        } else {
            struct flock lk = {};
            lk.l_type = exclusive ? F_WRLCK : F_RDLCK;
            lk.l_whence = SEEK_SET;
            lk.l_start = start;
            lk.l_len = len;
            r = fcntl(fd, F_SETLK, &lk);
        }
        if (r == 0)
            return static_cast<int>(kGranted);
        return static_cast<int>(errno == EWOULDBLOCK || errno == EAGAIN || errno == EACCES
                                    ? kRefused
                                    : kOtherError);
    });
    const int rc = probe.wait();
    // A failed open or an unexpected errno fails the test here, so that it is not mistaken for a
    // refused lock.
    EXPECT_TRUE(rc == kGranted || rc == kRefused) << "lock probe on " << path << " failed: " << rc;
    return rc == kGranted;
}

} // namespace hgw::test
