// SPDX-License-Identifier: MIT
// hgwlan watch driven by the kernel: each benchmark enters a network
// namespace of its own (inside the sandbox's), builds a bridge br-lan with
// two veth ports there, starts the command in it, and changes the kernel's
// tables with netlink requests of its own, as `bridge fdb add ... dynamic`
// and `ip neigh replace` make them. Nothing leaves that namespace: the
// entries are written, no packet is sent.
#include "watch_kernel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include "common/mac_text.h"

namespace hgw::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The command's settle time (tools/watch_command.cpp).
constexpr double kSettleUs = 50000;

// The benchmark's own network namespace while it lives; the sandbox's again
// after.
class PrivateNetwork {
public:
    PrivateNetwork()
    {
        home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        ok_ = home_ >= 0 && unshare(CLONE_NEWNET) == 0 &&
              // No IPv6 on the links: their router solicitations and
              // reports would be bridge entries of their own, whose
              // notifications restart the settle being measured.
              system("echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6 && "
                     "echo 1 > /proc/sys/net/ipv6/conf/default/disable_ipv6 && "
                     "ip link set lo up && ip link add br-lan type bridge && "
                     "ip link add eth0 type veth peer name eth0-peer && "
                     "ip link add eth1 type veth peer name eth1-peer && "
                     "ip link set eth0 master br-lan && ip link set eth1 master br-lan && "
                     "for l in eth0 eth0-peer eth1 eth1-peer br-lan; do ip link set $l up; done && "
                     "ip addr add 192.168.1.1/16 dev br-lan") == 0;
    }
    ~PrivateNetwork()
    {
        if (home_ >= 0) {
            if (setns(home_, CLONE_NEWNET) != 0)
                abort();   // the benchmarks after would run in the wrong place
            close(home_);
        }
    }
    PrivateNetwork(const PrivateNetwork &) = delete;
    PrivateNetwork &operator=(const PrivateNetwork &) = delete;
    bool ok() const { return ok_; }

private:
    int home_ = -1;
    bool ok_ = false;
};

// A netlink socket for neighbour and bridge entry requests, sent without
// waiting for acknowledgements (failures come back as errors, drained).
class Requests {
public:
    Requests()
    {
        fd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        int big = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    }
    ~Requests() { close(fd_); }
    Requests(const Requests &) = delete;
    Requests &operator=(const Requests &) = delete;

    // RTM_NEWNEIGH or RTM_DELNEIGH; dst null for a bridge entry.
    bool send(uint16_t type, uint8_t family, int ifindex, uint16_t state, uint8_t flags,
              const uint8_t *dst, size_t dst_len, const uint8_t mac[6])
    {
        alignas(nlmsghdr) uint8_t buf[128] = {};
        auto *h = reinterpret_cast<nlmsghdr *>(buf);
        h->nlmsg_type = type;
        h->nlmsg_flags = NLM_F_REQUEST | (type == RTM_NEWNEIGH ? NLM_F_CREATE | NLM_F_REPLACE : 0);
        h->nlmsg_seq = ++seq_;
        auto *nd = reinterpret_cast<ndmsg *>(buf + NLMSG_HDRLEN);
        nd->ndm_family = family;
        nd->ndm_ifindex = ifindex;
        nd->ndm_state = state;
        nd->ndm_flags = flags;
        size_t len = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(ndmsg));
        const auto attribute = [&](uint16_t kind, const void *data, size_t n) {
            auto *a = reinterpret_cast<rtattr *>(buf + len);
            a->rta_type = kind;
            a->rta_len = static_cast<unsigned short>(RTA_LENGTH(n));
            memcpy(RTA_DATA(a), data, n);
            len += RTA_ALIGN(a->rta_len);
        };
        if (dst != nullptr)
            attribute(NDA_DST, dst, dst_len);
        attribute(NDA_LLADDR, mac, 6);
        h->nlmsg_len = static_cast<uint32_t>(len);
        sockaddr_nl kernel = {};
        kernel.nl_family = AF_NETLINK;
        for (;;) {
            if (sendto(fd_, buf, len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) >= 0)
                break;
            if (errno != EAGAIN && errno != ENOBUFS)
                return false;
            drain();
        }
        if ((seq_ & 63) == 0)
            drain();
        return true;
    }
    // Errors the kernel sent back, counted.
    void drain()
    {
        alignas(nlmsghdr) uint8_t buf[8192];
        ssize_t n;
        while ((n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) > 0)
            for (auto *h = reinterpret_cast<nlmsghdr *>(buf); NLMSG_OK(h, static_cast<size_t>(n));
                 h = NLMSG_NEXT(h, n))
                if (h->nlmsg_type == NLMSG_ERROR &&
                    reinterpret_cast<nlmsgerr *>(NLMSG_DATA(h))->error != 0)
                    errors_++;
    }
    unsigned long errors() const { return errors_; }

private:
    int fd_ = -1;
    uint32_t seq_ = 0;
    unsigned long errors_ = 0;
};

void host_mac(uint32_t i, uint8_t (&mac)[6])
{
    const uint8_t m[6] = {0x02, 0x10, static_cast<uint8_t>(i >> 16), static_cast<uint8_t>(i >> 8),
                          static_cast<uint8_t>(i), 0x01};
    memcpy(mac, m, 6);
}

std::string mac_text(const uint8_t *mac)
{
    return hgw::mac_colon_lower(mac).text;
}

// A learned bridge entry of host i on a port, as `bridge fdb replace MAC
// dev PORT master dynamic` makes it.
bool fdb_entry(Requests &r, uint32_t i, int port)
{
    uint8_t mac[6];
    host_mac(i, mac);
    return r.send(RTM_NEWNEIGH, AF_BRIDGE, port, NUD_REACHABLE, NTF_MASTER, nullptr, 0, mac);
}

// A neighbour of host i on the bridge, 192.168.x.y, as `ip neigh replace`
// makes it; extern_learn, so that 10,000 of them are not garbage collected.
bool neigh_entry(Requests &r, uint32_t i, int bridge, uint16_t state, bool extern_learn = false)
{
    uint8_t mac[6];
    host_mac(i, mac);
    const uint8_t ip[4] = {192, 168, static_cast<uint8_t>(2 + (i >> 8)), static_cast<uint8_t>(i)};
    return r.send(RTM_NEWNEIGH, AF_INET, bridge, state, extern_learn ? NTF_EXT_LEARNED : 0, ip, 4,
                  mac);
}

// hgwlan watch --json ARGS in this namespace, its output on a pipe.
class Watcher {
public:
    explicit Watcher(std::vector<std::string> args)
    {
        const char *cli = getenv("HGWLAN_BENCH_CLI");
        const std::string program = cli != nullptr ? cli : HGWLAN_BENCH_CLI_PATH;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        args.insert(args.begin(), {"hgwlan", "watch", "--json"});
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            // HGWLAN_BENCH_WATCH_ERR: a file for the command's warnings.
            const char *err = getenv("HGWLAN_BENCH_WATCH_ERR");
            const int err_fd = open(err != nullptr ? err : "/dev/null", O_WRONLY | O_CREAT | O_APPEND, 0600);
            dup2(err_fd, 2);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Watcher()
    {
        stop();
        if (out_ >= 0)
            close(out_);
    }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    pid_t pid() const { return pid_; }

    // Reads until a line holds every part; false after timeout_ms.
    bool wait_line(const std::vector<std::string> &parts, int timeout_ms)
    {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t nl = pending_.find('\n');
            if (nl != std::string::npos) {
                const std::string line = pending_.substr(0, nl);
                pending_.erase(0, nl + 1);
                bool all = true;
                for (const auto &p : parts)
                    all = all && line.find(p) != std::string::npos;
                if (all)
                    return true;
                continue;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p = {out_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return false;
            if (!read_some())
                return false;
        }
    }
    // Takes whatever is there, so that the command never waits on the pipe.
    void drain()
    {
        pollfd p = {out_, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && read_some())
            pending_.clear();
    }
    // The command's CPU time so far (its own, from /proc), seconds.
    double cpu_s() const
    {
        char path[64];
        snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid_));
        FILE *f = fopen(path, "r");
        if (f == nullptr)
            return NAN;
        unsigned long utime = 0, stime = 0;
        const int got = fscanf(f, "%*d %*s %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                               &utime, &stime);
        fclose(f);
        return got == 2 ? static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK) : NAN;
    }
    // Ends it; its CPU time from its rusage, seconds.
    double stop()
    {
        if (pid_ <= 0)
            return NAN;
        kill(pid_, SIGTERM);
        int status;
        rusage use = {};
        while (wait4(pid_, &status, 0, &use) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
               static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    }

private:
    bool read_some()
    {
        char buffer[65536];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending_.append(buffer, static_cast<size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Until the command has read its first view: a new host's active line (a
// host of that first view gives none, so each try takes another). host is
// the next host free.
bool ready(Watcher &w, Requests &r, int port, uint32_t &host)
{
    for (int tries = 0; tries < 50; tries++) {
        uint8_t mac[6];
        host_mac(host, mac);
        fdb_entry(r, host++, port);
        if (w.wait_line({"\"event\":\"active\"", mac_text(mac)}, 200))
            return true;
    }
    return false;
}

// The median of a run's samples: a line delayed by the machine's other
// work now and then says nothing of the command, and would weigh on a mean.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

constexpr int kSamples = 20;
constexpr int kInactiveSamples = 5;

// From one new entry (a bridge entry, or a REACHABLE neighbour) to the
// command's active line for it, less the settle it waits on purpose: the
// median of kSamples entries, each a new host.
void watch_kernel_to_line(benchmark::State &state, bool neighbour)
{
    PrivateNetwork net;
    if (!net.ok()) {
        state.SkipWithError("no network namespace with a bridge");
        return;
    }
    const int bridge = static_cast<int>(if_nametoindex("br-lan"));
    const int port = static_cast<int>(if_nametoindex("eth0"));
    Requests r;
    Watcher w({"--away-after", "3600"});
    uint32_t host = 1;
    bool ok = ready(w, r, port, host);
    for (auto _ : state) {
        std::vector<double> us;
        for (int i = 0; i < kSamples && ok; i++) {
            uint8_t mac[6];
            host_mac(host, mac);
            const auto start = Clock::now();
            if (neighbour)
                neigh_entry(r, host, bridge, NUD_REACHABLE);
            else
                fdb_entry(r, host, port);
            host++;
            ok = w.wait_line({"\"event\":\"active\"", mac_text(mac)}, 10000);
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() -
                         kSettleUs);
        }
        const double m = median(us);
        state.SetIterationTime((m > 0 ? m : 0) / 1e6);
    }
    if (!ok)
        state.SkipWithError("no active line within 10 s");
}

// A bridge entry that no frame refreshes: its inactive line, against the
// moment it turns --away-after (1 s) old. No notification marks that
// moment; the command's one deadline does. The median of kInactiveSamples.
void watch_inactive_late(benchmark::State &state)
{
    PrivateNetwork net;
    if (!net.ok()) {
        state.SkipWithError("no network namespace with a bridge");
        return;
    }
    const int port = static_cast<int>(if_nametoindex("eth0"));
    Requests r;
    Watcher w({"--away-after", "1"});
    uint32_t host = 1;
    bool ok = ready(w, r, port, host);
    for (auto _ : state) {
        std::vector<double> late;
        for (int i = 0; i < kInactiveSamples && ok; i++) {
            uint8_t mac[6];
            host_mac(host, mac);
            const auto added = Clock::now();
            fdb_entry(r, host, port);
            host++;
            ok = w.wait_line({"\"event\":\"active\"", mac_text(mac)}, 5000) &&
                 w.wait_line({"\"event\":\"inactive\"", mac_text(mac), "not_seen"}, 5000);
            late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - added).count() -
                           1e6);
        }
        const double m = median(late);
        state.SetIterationTime((m > 0 ? m : 0) / 1e6);
    }
    if (!ok)
        state.SkipWithError("no inactive line within 5 s");
}

// 10,000 hosts, each with a bridge entry and a REACHABLE neighbour; then
// kChurnPerSecond neighbours turn STALE or REACHABLE again and as many
// bridge entries move between the two ports each second, for
// kChurnSeconds. The time measured is the command's CPU time over the
// churn: divided by the churn's length, its share of one CPU.
void watch_churn_cpu(benchmark::State &state)
{
    PrivateNetwork net;
    if (!net.ok()) {
        state.SkipWithError("no network namespace with a bridge");
        return;
    }
    const int bridge = static_cast<int>(if_nametoindex("br-lan"));
    const int ports[2] = {static_cast<int>(if_nametoindex("eth0")),
                          static_cast<int>(if_nametoindex("eth1"))};
    Requests r;
    for (uint32_t i = 0; i < kChurnEntries; i++)
        if (!fdb_entry(r, i, ports[0]) || !neigh_entry(r, i, bridge, NUD_REACHABLE, true)) {
            state.SkipWithError("the entries could not be written");
            return;
        }
    r.drain();
    Watcher w({"--away-after", "3600"});
    // Its first view read, and one settle after it.
    uint32_t host = kChurnEntries;
    bool ok = ready(w, r, ports[1], host);
    double share = NAN;
    for (auto _ : state) {
        if (!ok)
            break;
        w.drain();
        const double before = w.cpu_s();
        const auto start = Clock::now();
        uint32_t next = 0;
        int round = 0;
        // One batch each 10 ms.
        const int per_batch = kChurnPerSecond / 100;
        for (int batch = 0; batch < kChurnSeconds * 100; batch++) {
            for (int k = 0; k < per_batch; k++) {
                const uint32_t i = next++ % kChurnEntries;
                if (i == 0 && next > 1)
                    round++;
                neigh_entry(r, i, bridge, round % 2 == 0 ? NUD_STALE : NUD_REACHABLE, true);
                fdb_entry(r, i, ports[(round + 1) % 2]);
            }
            w.drain();
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (batch + 1)));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double used = w.cpu_s() - before;
        share = used / wall;
        state.SetIterationTime(used);
    }
    state.counters["cpu_share"] = share;
    state.counters["request_errors"] = static_cast<double>(r.errors());
    if (!ok)
        state.SkipWithError("the command did not start on 10,000 entries");
}

} // namespace

void register_watch_kernel_benchmarks()
{
    for (const bool neighbour : {false, true})
        benchmark::RegisterBenchmark(neighbour ? kWatchNeighToLine : kWatchFdbToLine,
                                     watch_kernel_to_line, neighbour)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kWatchInactiveLate, watch_inactive_late)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(kWatchChurnCpu, watch_churn_cpu)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace hgw::bench
