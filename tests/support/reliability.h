// SPDX-License-Identifier: MIT
// Fault and load helpers for the reliability tests: work in a forked child
// that reports back, capabilities dropped, file systems mounted small or
// read-only (the sandbox gives each test binary its own mount namespace).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <string>

#include <sys/types.h>

#include "support/fixtures.h"

namespace hgw::test {

int64_t monotonic_ms();

// The bound on a loop that waits for work another process or thread does:
// far beyond what a loaded 2-core machine, an emulator or valgrind needs, so
// that only a run that is stuck reaches it.
constexpr int64_t kProgressBoundMs = 30000;

// Counts that the test and the children it forks after making them all see
// (shared memory). A loop that needs another process's work ends once that
// work is done, not after a time that the scheduler may give to others.
class SharedCounts {
public:
    explicit SharedCounts(size_t n = 1);
    ~SharedCounts();
    SharedCounts(const SharedCounts &) = delete;
    SharedCounts &operator=(const SharedCounts &) = delete;
    std::atomic<long> &operator[](size_t i) const { return values_[i]; }
    long least() const;

private:
    std::atomic<long> *values_;
    size_t n_;
};

// A forked child (fork without exec) that runs body and reports its result
// back: "" means all went well, anything else says what did not. Killed and
// reaped if still running when it goes out of scope.
class Worker {
public:
    explicit Worker(const std::function<std::string()> &body);
    Worker(Worker &&other) noexcept : fd_(other.fd_), child_(std::move(other.child_)) { other.fd_ = -1; }
    Worker &operator=(Worker &&) = delete;
    ~Worker();
    // Waits for the child; its result, plus a note when it died.
    std::string result();
    pid_t pid() const { return child_.pid(); }

private:
    int fd_ = -1;
    Child child_;
};

// Runs body in a Worker and waits for its result.
std::string in_child(const std::function<std::string()> &body);

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from this process, so that
// permission bits hold for it although it runs as root. For a forked child.
bool drop_permission_override();

// A mount undone on destruction (lazily, so open files do not keep it).
class MountGuard {
public:
    // A tmpfs of `bytes` on dir (rounded up to whole pages by the kernel).
    static MountGuard tiny_tmpfs(const std::string &dir, size_t bytes);
    // dir bound onto itself read-only.
    static MountGuard read_only(const std::string &dir);
    // A regular file whose every read fails outright (EINVAL), with a size of
    // a page, bound over the existing file at path: a sysfs attribute that
    // has no value (the loopback interface's link speed).
    static MountGuard unreadable_file(const std::string &path);
    MountGuard(MountGuard &&other) noexcept;
    MountGuard(const MountGuard &) = delete;
    MountGuard &operator=(const MountGuard &) = delete;
    ~MountGuard();
    bool ok() const { return !dir_.empty(); }

private:
    explicit MountGuard(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
};

// Fills the file system that holds dir until it has no byte left; returns
// the bytes written (the filler file is dir/filler).
size_t fill_file_system(const std::string &dir);

// Whether this process runs under valgrind, which runs one thread at a time
// (its preloaded objects are in LD_PRELOAD).
bool under_valgrind();

// Whether a signal can cut a wait for an open-file-description lock here,
// tried once per process against a real holder. Valgrind 3.19 treats
// F_OFD_SETLKW as a call that never blocks and holds signals during it, so
// there a storm cannot end the wait: the tests that need it skip.
bool signals_cut_ofd_waits();

} // namespace hgw::test

// Skips the test where no signal can cut an OFD lock wait (see above).
#define HGW_SKIP_UNLESS_SIGNALS_CUT_OFD_WAITS()                                        \
    do {                                                                             \
        if (!::hgw::test::signals_cut_ofd_waits())                                   \
            GTEST_SKIP() << "a signal cannot cut an OFD lock wait here (valgrind "   \
                            "holds signals during F_OFD_SETLKW)";                    \
    } while (0)
