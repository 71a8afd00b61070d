// SPDX-License-Identifier: MIT
#include "mqtt_publish.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_output.h"
#include "host_table_writer.h"
#include "sim_lan.h"

namespace hgw::bench {
namespace {

using Clock = std::chrono::steady_clock;

// The publisher's settle time (view/lan_watch.h).
constexpr double kSettleUs = 50000;
// Full paths, because execv() does not search PATH and access() checks them as they stand.
constexpr char kBroker[] = "/usr/sbin/mosquitto";
constexpr char kSub[] = "/usr/bin/mosquitto_sub";
constexpr char kPub[] = "/usr/bin/mosquitto_pub";

// A child with its standard output on a pipe (read end returned), or -1.
pid_t spawn(std::vector<std::string> args, int *out_fd)
{
    int fds[2] = {-1, -1};
    // Close-on-exec keeps these descriptors out of other children, which could otherwise hold the
    // write end open and hide the end of file. dup2() clears the flag on the copy made as
    // descriptor 1.
    if (out_fd != nullptr && pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(out_fd != nullptr ? fds[1] : null_fd, 1);
        dup2(null_fd, 2);
        // The pointers refer into args, which was taken by value so that its strings are writable
        // and outlive the call to execv().
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv() failed. 127 is the shell's status for a command not found, and
        // run_ok() counts it as a failure.
        _exit(127);
    }
    if (out_fd != nullptr) {
        // The parent drops its copy of the write end, so the reader sees end of file once the
        // child is gone. The caller owns the read end.
        close(fds[1]);
        *out_fd = fds[0];
    }
    return pid;
}

// Signals a child and returns only once it is reaped. A pid of 0 or -1 is ignored, since kill()
// would take it as a process group or as every process it may signal.
void end(pid_t pid, int sig = SIGTERM)
{
    if (pid <= 0)
        return;
    kill(pid, sig);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Binds to port 0, for which the kernel picks an unused port, and reads the choice back with
// getsockname(). Gives -1 when either call fails.
int free_port()
{
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    // Closed before returning, so that the broker can bind the port itself.
    close(s);
    return ok ? ntohs(a.sin_port) : -1;
}

bool run_ok(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reads fd until count lines came or 20 s passed; false then.
bool read_lines(int fd, int count, std::string &pending)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        // Only finished lines count: a partial one stays in pending until its newline comes.
        int lines = 0;
        for (char c : pending)
            lines += c == '\n';
        if (lines >= count) {
            // Lines beyond count are dropped too: with count 1 and two lines pending, both go, and
            // the next call waits for new output.
            pending.clear();
            return true;
        }
        if (!read_more(fd, pending, deadline))
            return false;
    }
}

// Owns one mosquitto process on loopback. The destructor ends it, so the early returns in the
// benchmarks leave no broker behind.
struct Broker {
    int port = -1;
    pid_t pid = -1;
    bool start()
    {
        // Each start picks a new port, so arguments that name the port must be built after a
        // restart.
        port = free_port();
        const std::string conf = "/var/tmp/bench-mosquitto.conf";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the broker reads it. Without persistence a restart forgets retained
        // messages, and 0 lifts the limit on queued ones.
        std::ofstream(conf) << "listener " << port << " 127.0.0.1\nallow_anonymous true\n"
                            << "persistence false\nmax_queued_messages 0\n";
        pid = spawn({kBroker, "-c", conf}, nullptr);
        // The broker counts as up once a publish to it succeeds. Up to 200 tries with 20 ms
        // between them give it at least 4 s.
        for (int tries = 0; tries < 200; tries++) {
            if (run_ok({kPub, "-h", "127.0.0.1", "-p", std::to_string(port), "-t", "bench/probe", "-m", "x"}))
                return true;
            usleep(20 * 1000);
        }
        return false;
    }
    // A new broker: what the last one retained is gone.
    bool restart()
    {
        end(pid);
        return start();
    }
    ~Broker() { end(pid); }
};

// A subscriber to topic, line-buffered, with its probe seen: subscribed.
pid_t subscribe(const Broker &b, const std::string &topic, int *fd, std::string &pending)
{
    // On a pipe the subscriber's output would be held back in blocks, so stdbuf makes it flush
    // each line. stdbuf replaces itself with the command, so this pid is the subscriber's own.
    const pid_t pid = spawn({"/usr/bin/stdbuf", "-oL", kSub, "-h", "127.0.0.1", "-p",
                             std::to_string(b.port), "-t", topic, "-q", "1"},
                            fd);
    // A probe sent before the subscription exists is lost, as it is not retained, so it is sent
    // again until one arrives.
    for (int tries = 0; tries < 100; tries++) {
        run_ok({kPub, "-h", "127.0.0.1", "-p", std::to_string(b.port), "-t", topic, "-m", "probe", "-q", "1"});
        pollfd p = {*fd, POLLIN, 0};
        if (poll(&p, 1, 50) > 0 && read_lines(*fd, 1, pending))
            return pid;
    }
    end(pid);
    return -1;
}

std::vector<std::string> publisher_args(const Broker &b)
{
    return {HGWLAN_BENCH_MQTT_PATH, "--host", "127.0.0.1", "--port", std::to_string(b.port),
            "--router-id", "bench", "--no-discovery", "-q"};
}

std::string host_topic(const LanNetInfoEntry &h)
{
    // Twelve hex digits and the terminating null. Host 999 has the MAC 02:00:00:00:03:e7, so its
    // topic ends in 0200000003e7.
    char mac[13];
    snprintf(mac, sizeof mac, "%02x%02x%02x%02x%02x%02x", h.mac[0], h.mac[1], h.mac[2], h.mac[3],
             h.mac[4], h.mac[5]);
    return std::string("hgwlan/bench/hosts/") + mac;
}

bool write_table(const std::vector<LanNetInfoEntry> &hosts)
{
    std::string error;
    return sim::rewrite_host_table(hosts, 0, error);
}

void start_to_last_record(benchmark::State &state)
{
    Broker broker;
    std::vector<LanNetInfoEntry> hosts = make_hosts(kMqttHosts, false);
    if (!broker.start() || !write_table(hosts)) {
        state.SkipWithError("no broker or no table");
        return;
    }
    for (auto _ : state) {
        int fd = -1;
        std::string pending;
        // The records go in the table's order: the last host's is the last.
        const pid_t sub = subscribe(broker, host_topic(hosts.back()), &fd, pending);
        if (sub < 0) {
            state.SkipWithError("the subscriber did not subscribe");
            break;
        }
        // The clock starts before the fork, so the publisher's process start and its connection to
        // the broker are part of the figure.
        const auto start = Clock::now();
        const pid_t publisher = spawn(publisher_args(broker), nullptr);
        const bool ok = read_lines(fd, 1, pending);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        end(publisher);
        end(sub);
        close(fd);
        if (!ok) {
            state.SkipWithError("no record within 20 s");
            break;
        }
        // The broker keeps what was retained; the next run must see it anew.
        if (!broker.restart()) {
            state.SkipWithError("the broker did not start again");
            break;
        }
    }
}

// One broker, subscriber and publisher serve all iterations, unlike start_to_last_record(), since
// each iteration makes a change of its own.
void change_to_event(benchmark::State &state)
{
    Broker broker;
    std::vector<LanNetInfoEntry> hosts = make_hosts(kMqttHosts, false);
    if (!broker.start() || !write_table(hosts)) {
        state.SkipWithError("no broker or no table");
        return;
    }
    int fd = -1;
    std::string pending;
    const pid_t sub = subscribe(broker, "hgwlan/bench/events", &fd, pending);
    const pid_t publisher = spawn(publisher_args(broker), nullptr);
    // Its first look: one change seen through, untimed.
    bool ok = sub > 0;
    // Counts up so that no name repeats (renamed-1, renamed-2): each write really changes the
    // table.
    int round = 0;
    const auto change = [&] {
        // One host's name changes: one changed event.
        snprintf(hosts[kMqttHosts / 2].host_name, sizeof hosts[0].host_name, "renamed-%d", ++round);
        return write_table(hosts) && read_lines(fd, 1, pending);
    };
    for (int tries = 0; ok && tries < 50 && !change(); tries++) {
    }
    for (auto _ : state) {
        if (!ok)
            break;
        const auto start = Clock::now();
        ok = change();
        // The settle is a fixed wait, not work: 52,300 us measured leaves 2,300 us, reported as
        // 0.0023 s. A result below zero is reported as zero.
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() - kSettleUs;
        state.SetIterationTime((us > 0 ? us : 0) / 1e6);
    }
    if (!ok)
        state.SkipWithError("no event within 20 s");
    end(publisher);
    end(sub);
    if (fd >= 0)
        close(fd);
}

} // namespace

void register_mqtt_benchmarks()
{
    if (HGWLAN_BENCH_MQTT_PATH[0] == '\0' || access(kBroker, X_OK) != 0 || access(kSub, X_OK) != 0)
        return;   // no broker here: nothing to time
    // With manual time only what SetIterationTime() gets is counted, which leaves out the broker
    // restarts and the subscribing. The fixed iteration count keeps the library from choosing its
    // own.
    benchmark::RegisterBenchmark(kMqttStartToLastRecord, start_to_last_record)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(kMqttChangeToEvent, change_to_event)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMicrosecond);
}

} // namespace hgw::bench
