// SPDX-License-Identifier: MIT
#include "lease_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/clock.h"
#include "common/whole_io.h"
#include "sandbox_check.h"

namespace hgw::sim {
namespace {

// Touched only by the handlers while the signals are unblocked (inside
// sigsuspend), and read by the loop while they are blocked.
volatile sig_atomic_t g_usr1 = 0;
volatile sig_atomic_t g_usr2 = 0;
volatile sig_atomic_t g_term = 0;

void on_signal(int sig)
{
    if (sig == SIGUSR1)
        g_usr1 = g_usr1 + 1;
    else if (sig == SIGUSR2)
        g_usr2 = g_usr2 + 1;
    else
        g_term = 1;
}

// Replaces path by a complete new file, so that no reader sees half of it.
bool replace_file(const char *path, const std::string &text)
{
    const std::string tmp = std::string(path) + ".tmp";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = write_all_at(fd, {text.data(), text.size()}, 0);
    close(fd);
    return written && rename(tmp.c_str(), path) == 0;
}

bool write_counter(int signals, int syncs)
{
    return replace_file(kSignalCountPath,
                        std::to_string(signals) + "\n" + std::to_string(syncs) + "\n");
}

// Both numbers of the counter file; false when it is missing or unreadable.
bool read_counter(int &signals, int &syncs)
{
    std::ifstream in(kSignalCountPath);
    return static_cast<bool>(in >> signals >> syncs);
}

void sleep_for(std::chrono::milliseconds ms)
{
    if (ms.count() > 0)
        pause_ms(static_cast<long>(ms.count()));
}

// The bytes of the lease file from offset on, in place.
bool write_bytes_at(int fd, const unsigned char *bytes, size_t size, size_t offset)
{
    return write_all_at(fd, {reinterpret_cast<const char *>(bytes) + offset, size},
                        static_cast<off_t>(offset));
}

// The directory a file of the server is in.
void make_parent(const char *path)
{
    const std::string dir(path, strrchr(path, '/') - path);
    mkdir(dir.c_str(), 0755);
}

} // namespace

std::vector<unsigned char> lease_file_bytes(const std::vector<DhcpLeaseRecord> &leases)
{
    std::vector<unsigned char> bytes(leases.size() * sizeof(DhcpLeaseRecord));
    if (!bytes.empty())
        memcpy(bytes.data(), leases.data(), bytes.size());
    return bytes;
}

bool write_lease_file(const std::vector<unsigned char> &bytes, std::chrono::milliseconds write_delay,
                      bool stamp_next_second)
{
    // No O_TRUNC: the file is emptied only once the lock is held, and stays
    // the same file for readers that opened it already.
    const int fd = open(kLeasePath, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    if (ok) {
        const size_t half = bytes.size() / 2;
        ok = ftruncate(fd, 0) == 0 && write_bytes_at(fd, bytes.data(), half, 0);
        sleep_for(write_delay);
        ok = ok && write_bytes_at(fd, bytes.data(), bytes.size() - half, half);
        if (ok && stamp_next_second) {
            // Before the unlock: no reader sees the write with its own time.
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec + 1, 0}};
            ok = futimens(fd, times) == 0;
        }
        flock(fd, LOCK_UN);
    }
    close(fd);
    return ok;
}

int read_signal_count()
{
    int signals = -1, syncs = -1;
    return read_counter(signals, syncs) ? signals : -1;
}

int settled_signal_count(pid_t server, int timeout_ms)
{
    int signals = 0, before = 0;
    if (!read_counter(signals, before))
        before = 0;
    if (kill(server, SIGUSR2) != 0)
        return -1;
    for (int waited = 0; waited < timeout_ms; waited++) {
        int syncs = 0;
        if (read_counter(signals, syncs) && syncs > before)
            return signals;
        pause_ms(1);
    }
    return -1;
}

int run_lease_server(const LeaseServerOptions &options)
{
    require_sandbox("udhcpd");
    // The library signals only a process named so. Under an emulator, or in a
    // forked test child, the command name would otherwise be another.
    prctl(PR_SET_NAME, "udhcpd", 0, 0, 0);

    sigset_t handled, outside;
    sigemptyset(&handled);
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaddset(&handled, sig);
    sigprocmask(SIG_BLOCK, &handled, &outside);
    g_usr1 = 0;
    g_usr2 = 0;
    g_term = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sa.sa_mask = handled;
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigaction(sig, &sa, nullptr);
    sigset_t waiting = outside;
    for (int sig : {SIGUSR1, SIGUSR2, SIGTERM, SIGINT})
        sigdelset(&waiting, sig);

    make_parent(kServerPidPath);
    make_parent(kLeasePath);
    const std::vector<unsigned char> bytes =
        options.raw ? *options.raw : lease_file_bytes(options.leases);
    if (options.initial_write && !write_lease_file(bytes, {}, options.stamp_next_second)) {
        fprintf(stderr, "udhcpd: cannot write %s: %s\n", kLeasePath, strerror(errno));
        return 1;
    }
    if (!write_counter(0, 0) ||
        !replace_file(kServerPidPath, std::to_string(getpid()) + "\n")) {
        fprintf(stderr, "udhcpd: cannot write %s or %s: %s\n", kSignalCountPath,
                kServerPidPath, strerror(errno));
        return 1;
    }
    if (options.on_ready)
        options.on_ready();

    int status = 0;
    int answered = 0, synced = 0;
    for (;;) {
        while (g_usr1 == answered && g_usr2 == synced && !g_term)
            sigsuspend(&waiting);
        if (g_term)
            break;
        if (g_usr1 != answered) {
            answered = g_usr1;
            sleep_for(options.start_delay);
            if (!write_lease_file(bytes, options.write_delay, options.stamp_next_second)) {
                fprintf(stderr, "udhcpd: cannot write %s: %s\n", kLeasePath, strerror(errno));
                status = 1;
            }
        }
        // Answered last, so a sync also covers the lease writes before it.
        synced = g_usr2;
        write_counter(answered, synced);
        if (options.exit_after > 0 && answered >= options.exit_after)
            break;
    }
    if (!options.leave_pid_file)
        unlink(kServerPidPath);
    return status;
}

} // namespace hgw::sim
