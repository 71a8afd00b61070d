// SPDX-License-Identifier: MIT
#include "support/reliability.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/fixtures.h"

namespace hgw::test {

// Lets reliability tests run work in forked children and make system calls fail in chosen ways. A
// Worker forks through spawn_worker, which sends the body's string back over a pipe; result()
// drains the pipe and then reaps the child, and in_child does both in one call. SharedCounts gives
// a parent and the children it forks later one set of counters. MountGuard's factories mount over
// a path and the guard unmounts it, an empty path meaning that nothing is mounted.
// signals_cut_ofd_waits runs its probe once and keeps the answer.
int64_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

SharedCounts::SharedCounts(size_t n) : n_(n)
{
    // The atomics are used across processes, so they must not rely on a lock kept in one process's
    // private memory.
    static_assert(std::atomic<long>::is_always_lock_free);
    void *shared = mmap(nullptr, n * sizeof(std::atomic<long>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED)
        abort();
    values_ = static_cast<std::atomic<long> *>(shared);
    for (size_t i = 0; i < n; i++)
        new (&values_[i]) std::atomic<long>(0);
}

SharedCounts::~SharedCounts()
{
    munmap(values_, n_ * sizeof(std::atomic<long>));
}

// Needs at least one count. The values are read one after another, not as one snapshot; for counts
// that only grow the result is still a lower bound: 3, 1, 2 gives 1.
long SharedCounts::least() const
{
    long least = values_[0].load();
    for (size_t i = 1; i < n_; i++)
        least = std::min(least, values_[i].load());
    return least;
}

namespace {
Child spawn_worker(const std::function<std::string()> &body, int &read_fd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        abort();
    Child child = Child::spawn([&] {
        close(fds[0]);
        const std::string result = body();
        size_t off = 0;
        while (off < result.size()) {
            const ssize_t n = write(fds[1], result.data() + off, result.size() - off);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        close(fds[1]);
        return 0;
    });
    // The parent must drop its copy of the write end, or the read loop in result() would never see
    // end of file after the child exits.
    close(fds[1]);
    read_fd = fds[0];
    return child;
}
} // namespace

// fd_ is declared before child_, so its -1 is set first and spawn_worker then overwrites it. With
// the members in the other order the initialiser would wipe the descriptor.
Worker::Worker(const std::function<std::string()> &body) : child_(spawn_worker(body, fd_)) {}

Worker::~Worker()
{
    if (fd_ >= 0)
        close(fd_);
}

// Reads to end of file before waiting: a child with more output than the pipe holds would block in
// write while the parent waited for it. Meant for one call, as it closes the pipe.
std::string Worker::result()
{
    std::string result;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n > 0)
            result.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fd_);
    fd_ = -1;
    const int code = child_.wait();
    if (code != 0)
        result += "child ended with " + std::to_string(code);
    return result;
}

std::string in_child(const std::function<std::string()> &body)
{
    return Worker(body).result();
}

bool drop_permission_override()
{
    // Version 3 splits the capability bits over two 32-bit words, hence the array and
    // CAP_TO_INDEX. Reading the sets first and clearing single bits keeps the other capabilities.
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].permitted &= ~CAP_TO_MASK(cap);
        data[CAP_TO_INDEX(cap)].inheritable &= ~CAP_TO_MASK(cap);
    }
    return syscall(SYS_capset, &header, data) == 0;
}

MountGuard MountGuard::tiny_tmpfs(const std::string &dir, size_t bytes)
{
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("hgwlan-tiny", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
        return MountGuard(std::string());
    return MountGuard(dir);
}

MountGuard MountGuard::read_only(const std::string &dir)
{
    if (mount(dir.c_str(), dir.c_str(), "none", MS_BIND, nullptr) != 0)
        return MountGuard(std::string());
    // The guard exists before the remount, so if that fails the bind mount already made is undone
    // on return.
    MountGuard guard(dir);
    if (mount("none", dir.c_str(), "none", MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return MountGuard(std::string());
    return guard;
}

MountGuard MountGuard::unreadable_file(const std::string &path)
{
    if (mount("/sys/class/net/lo/speed", path.c_str(), "none", MS_BIND, nullptr) != 0)
        return MountGuard(std::string());
    return MountGuard(path);
}

MountGuard::MountGuard(MountGuard &&other) noexcept : dir_(std::move(other.dir_))
{
    // A moved-from string may still hold text; clearing it keeps the old guard from unmounting the
    // directory a second time.
    other.dir_.clear();
}

MountGuard::~MountGuard()
{
    if (!dir_.empty())
        umount2(dir_.c_str(), MNT_DETACH);
}

size_t fill_file_system(const std::string &dir)
{
    const std::string path = dir + "/filler";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    size_t total = 0;
    char block[4096];
    memset(block, 'f', sizeof block);
    // Whole pages first, then single bytes into the last partial page.
    for (size_t chunk : {sizeof block, size_t{1}}) {
        for (;;) {
            const ssize_t n = write(fd, block, chunk);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
    }
    close(fd);
    return total;
}

bool under_valgrind()
{
    const char *preload = getenv("LD_PRELOAD");
    return preload != nullptr && strstr(preload, "vgpreload") != nullptr;
}

namespace {

void ignore_signal(int) {}

// In a child of its own, so that a timer signal still pending when the
// wait did not end with it cannot reach the test.
bool probe_ofd_wait_cut()
{
    const char *path = "/var/tmp/ofd-wait-probe";
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    unlink(path);
    Signal ready;
    // The holder takes a classic record lock and the waiter asks for an open-file-description
    // lock. These have different owners and conflict, although both children use the same
    // inherited descriptor.
    Child holder = Child::spawn([&] {
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(fd, F_SETLK, &lock) != 0)
            return 1;
        ready.notify();
        sleep(2);
        return 0;
    });
    if (!ready.wait()) {
        close(fd);
        return false;
    }
    Child waiter = Child::spawn([&] {
        struct sigaction action = {};
        action.sa_handler = ignore_signal; // no SA_RESTART: the wait must end
        sigaction(SIGALRM, &action, nullptr);
        itimerval timer = {};
        // One tick after 20 ms, well inside the holder's 2 s. A wait that the signal does not cut
        // ends with the lock granted when the holder exits, and the waiter then returns 1.
        timer.it_value.tv_usec = 20000;
        setitimer(ITIMER_REAL, &timer, nullptr);
        struct flock lock = {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        return fcntl(fd, F_OFD_SETLKW, &lock) != 0 && errno == EINTR ? 0 : 1;
    });
    const bool cut = waiter.wait() == 0;
    close(fd);
    return cut;
}

} // namespace

bool signals_cut_ofd_waits()
{
    static const bool cut = probe_ofd_wait_cut();
    return cut;
}

} // namespace hgw::test
