// SPDX-License-Identifier: MIT
// udhcpd: the simulated DHCP server, for the tests and the demo. Run it
// inside scripts/sandbox; see usage() and lease_server.h.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <getopt.h>
#include <unistd.h>

#include "lan_config.h"
#include "lease_server.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a bad option. The
// three paths fill the %s places in order: pid file, lease file, signal count file.
void usage(FILE *out)
{
    fprintf(out,
            "Usage: udhcpd [OPTION...]\n"
            "The simulated DHCP server. It writes its pid to %s and, on each SIGUSR1,\n"
            "its leases to %s (96-byte records, in place under an\n"
            "exclusive flock). SIGTERM or SIGINT ends it.\n"
            "\n"
            "  -c, --config FILE      leases from the 'lease' lines of a LAN config file\n"
            "                         ('host' lines are ignored), e.g.\n"
            "                         lease mac=02:00:00:00:00:01 ip=192.168.1.10 expires=86400 name=nas\n"
            "  -l, --lease 'KEY=VALUE...'\n"
            "                         one more lease in the same words (repeatable)\n"
            "  -r, --raw FILE         serve the bytes of FILE verbatim as the lease file\n"
            "      --start-delay MS   after each SIGUSR1, wait MS before taking the lock\n"
            "      --write-delay MS   hold the lock MS with half the file written\n"
            "      --no-initial-write do not write the lease file at start\n"
            "      --exit-after N     exit after answering N signals\n"
            "      --leave-pid-file   leave the pid file behind on exit (a stale pid file)\n"
            "  -b, --background       detach once ready (pid file written)\n"
            "  -h, --help             this text\n"
            "\n"
            "%s holds two lines, rewritten after each answer: the\n"
            "number of SIGUSR1 received, then the number of SIGUSR2. SIGUSR2 asks for\n"
            "that file to be brought up to date with every signal sent before it.\n",
            hgw::kServerPidPath, hgw::kLeasePath, hgw::sim::kSignalCountPath);
}

// Ends the process with status 2, for bad arguments as well as for a failed pipe or fork. As it
// never returns, callers go on without a return or an else after it.
[[noreturn]] void fail(const std::string &why)
{
    fprintf(stderr, "udhcpd: %s (try --help)\n", why.c_str());
    exit(2);
}

// Accepts 0 to 1000000000, which fits an int, and ends the program on anything else, so callers
// need no error check. option serves only to name the culprit in the message.
int parse_count(const char *text, const char *option)
{
    char *end = nullptr;
    errno = 0;
    const long v = strtol(text, &end, 10);
    // end == text catches an empty argument, for which strtol returns 0 without setting an error;
    // *end catches trailing text, as in "10s".
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 1000000000)
        fail(std::string("bad number for ") + option + ": '" + text + "'");
    return static_cast<int>(v);
}

// Appends, so repeated --config and --lease options add up in command line order.
void add_leases(const hgw::sim::LanConfig &config, hgw::sim::LeaseServerOptions &options)
{
    options.leases.insert(options.leases.end(), config.leases.begin(), config.leases.end());
}

// Detaches: the parent returns once the child reports that it is ready.
int run_in_background(hgw::sim::LeaseServerOptions &options)
{
    // The pipe carries one byte from child to parent, meaning ready. End of file without that byte
    // means the child ended first.
    int ready[2];
    if (pipe(ready) != 0)
        fail(std::string("pipe: ") + strerror(errno));
    const pid_t pid = fork();
    if (pid < 0)
        fail(std::string("fork: ") + strerror(errno));
    if (pid == 0) {
        close(ready[0]);
        // A new session takes the child off the caller's terminal, so a hangup or Ctrl-C there
        // does not reach it.
        setsid();
        // The descriptor is captured by value, so the callback holds its own copy however late the
        // server calls it.
        options.on_ready = [fd = ready[1]] {
            const char byte = 1;
            if (write(fd, &byte, 1) != 1) {
            }
            close(fd);
        };
        // _exit skips the exit handlers and stdio buffers copied from the parent at fork, which
        // exit would run and flush a second time.
        _exit(hgw::sim::run_lease_server(options));
    }
    // The parent must drop its own write end: while it stayed open, the read below would wait
    // forever for a child that died before it was ready.
    close(ready[1]);
    char byte;
    ssize_t n;
    do
        n = read(ready[0], &byte, 1);
    while (n < 0 && errno == EINTR);
    // 1 byte read gives status 0; end of file or a read error gives 1. The server itself keeps
    // running in the child.
    return n == 1 ? 0 : 1;
}

} // namespace

// Collects all options first and starts the server last, so the order of options matters only
// among leases and where a later value overrides an earlier one.
int main(int argc, char **argv)
{
    // Options without a short letter get codes from 256 up, beyond any char value, so they cannot
    // clash with 'c' or 'b' in the switch.
    enum { kStartDelay = 256, kWriteDelay, kNoInitialWrite, kExitAfter, kLeavePidFile };
    static const option long_options[] = {
        {"config", required_argument, nullptr, 'c'},
        {"lease", required_argument, nullptr, 'l'},
        {"raw", required_argument, nullptr, 'r'},
        {"start-delay", required_argument, nullptr, kStartDelay},
        {"write-delay", required_argument, nullptr, kWriteDelay},
        {"no-initial-write", no_argument, nullptr, kNoInitialWrite},
        {"exit-after", required_argument, nullptr, kExitAfter},
        {"leave-pid-file", no_argument, nullptr, kLeavePidFile},
        {"background", no_argument, nullptr, 'b'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };

    hgw::sim::LeaseServerOptions options;
    bool background = false;
    int opt;
    while ((opt = getopt_long(argc, argv, "c:l:r:bh", long_options, nullptr)) != -1) {
        std::string error;
        // Made anew for each option; one kept across the loop could hand earlier leases to
        // add_leases a second time.
        hgw::sim::LanConfig config;
        switch (opt) {
        case 'c':
            if (!hgw::sim::load_lan_config(optarg, config, error))
                fail(std::string(optarg) + ": " + error);
            add_leases(config, options);
            break;
        case 'l':
            if (!hgw::sim::parse_lan_config(std::string("lease ") + optarg, config, error))
                fail(std::string("--lease '") + optarg + "': " + error);
            add_leases(config, options);
            break;
        case 'r': {
            std::ifstream in(optarg, std::ios::binary);
            if (!in)
                fail(std::string("cannot read ") + optarg);
            // istreambuf_iterator takes every byte, whitespace included, where istream_iterator
            // would skip blanks.
            options.raw.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            break;
        }
        case kStartDelay:
            options.start_delay = std::chrono::milliseconds(parse_count(optarg, "--start-delay"));
            break;
        case kWriteDelay:
            options.write_delay = std::chrono::milliseconds(parse_count(optarg, "--write-delay"));
            break;
        case kNoInitialWrite:
            options.initial_write = false;
            break;
        case kExitAfter:
            options.exit_after = parse_count(optarg, "--exit-after");
            break;
        case kLeavePidFile:
            options.leave_pid_file = true;
            break;
        case 'b':
            background = true;
            break;
        case 'h':
            usage(stdout);
            return 0;
        // getopt_long has already printed its own message about the bad option, so only the help
        // text follows.
        default:
            usage(stderr);
            return 2;
        }
    }
    // Every value belongs to an option, so a leftover word is an error, often a lease whose quotes
    // were forgotten.
    if (optind < argc)
        fail(std::string("unexpected argument '") + argv[optind] + "'");
    if (background)
        return run_in_background(options);
    return hgw::sim::run_lease_server(options);
}
