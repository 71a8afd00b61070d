// SPDX-License-Identifier: MIT
#include "support/mqtt_broker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/cli_run.h"
#include "support/fixtures.h"

namespace hgw::test::mqtt {
namespace {

// Runs a real broker, subscribers and the publisher under test as child processes, and watches
// them by polling files, ports and exit states. Broker writes its configuration when constructed
// and forks only in start(); Publisher and Listener fork in their constructors and send output to
// files that their accessors read afresh on each call. The destructors kill and reap a child that
// has not been reaped yet. Deadlines use the monotonic clock, so setting the system time does not
// move them.
constexpr char kMosquitto[] = "/usr/sbin/mosquitto";
constexpr char kPython[] = "/usr/bin/python3";
constexpr char kProbeTopic[] = "hgwlan-test/probe";

long now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

void sleep_ms(long ms)
{
    // Whole seconds and the rest in nanoseconds: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the time left back into ts, so the next round sleeps only
    // the remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// Bound and released at once: the kernel's pick of a port nobody holds.
int free_port()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    // sin_port stays 0, which asks the kernel to choose; getsockname then reads the choice back.
    // The result is 0 when any of these calls fails.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// Whether something listens on the loopback port: a completed connect is the proof, and the
// connection is closed at once without a byte sent.
bool accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

std::string unique_dir(const char *what)
{
    // The process id separates test processes and the counter separates calls within one, so each
    // object gets its own directory.
    static int n = 0;
    // The sandbox's private /var: nothing is left behind on the machine.
    std::string dir = "/var/tmp/hgwlan-" + std::string(what) + "-" + std::to_string(getpid()) + "-" +
                      std::to_string(++n);
    mkdir(dir.c_str(), 0700);
    return dir;
}

// Runs argv to its end with output to out_path (or /dev/null); its exit code.
int run(const std::vector<std::string> &args, const std::string &out_path = "/dev/null")
{
    // Emptied before the fork, so that the child holds no copy of buffered text that could be
    // written a second time.
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_WRONLY);
        // 126 marks a child that failed to set up its output, before any program ran.
        if (out < 0 || null < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        std::vector<std::string> argv = args;
        cli::exec_argv(argv);
    }
    int status = 0;
    // Retried because status starts at 0: leaving the loop on an interrupted wait would look like
    // a successful exit.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 gives 137, so a death by signal is never taken for exit code 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Turns each pair of hex digits into one byte, so "6f6e" gives "on". A lone last digit is dropped,
// an empty string stays empty, and std::stoi throws on a pair that does not start with a hex
// digit.
std::string unhex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace

std::string broker_unavailable()
{
    const char *e = getenv("HGWLAN_EMULATOR");
    if (e != nullptr && e[0] != '\0')
        return "the broker tests run on the host (hgwlan-mqtt for the target is checked by its unit tests)";
    if (access(kMosquitto, X_OK) != 0)
        return "no /usr/sbin/mosquitto (scripts/setup installs mosquitto)";
    // Only an actual import shows that this interpreter finds the module; the exit code is nonzero
    // when it does not.
    if (run({kPython, "-c", "import paho.mqtt.client"}) != 0)
        return "no python3-paho-mqtt (scripts/setup installs it)";
    return "";
}

// Only prepares files; nothing runs until start(). The port is settled here once, so a broker
// stopped and started again comes back at the same address.
Broker::Broker(BrokerConfig config)
    : dir_(unique_dir("broker")), port_(config.port != 0 ? config.port : free_port())
{
    std::ostringstream conf;
    // Started as root, mosquitto would otherwise switch to an unprivileged user, which cannot
    // enter the 0700 directory. With persistence off, retained messages live in the broker's
    // memory and are gone after stop() and start().
    conf << "user root\n"
         << "listener " << port_ << " 127.0.0.1\n"
         << "allow_anonymous " << (config.anonymous ? "true" : "false") << "\n"
         << "persistence false\n"
         << "log_dest stderr\n"
         << "log_type error\nlog_type warning\nlog_type notice\n";
    if (!config.user.empty()) {
        const std::string file = dir_ + "/passwords";
        // mosquitto_passwd without -c updates an existing file, so an empty one has to be there
        // first.
        write_file(file, "");
        run({"/usr/bin/mosquitto_passwd", "-b", file, config.user, config.password});
        chmod(file.c_str(), 0600);
        conf << "password_file " << file << "\n";
    }
    // The certificate path alone switches TLS on; keyfile and cafile must then be set as well,
    // since all three lines are written together.
    if (!config.certfile.empty())
        conf << "certfile " << config.certfile << "\nkeyfile " << config.keyfile << "\ncafile "
             << config.cafile << "\n";
    write_file(dir_ + "/mosquitto.conf", conf.str());
}

Broker::~Broker()
{
    stop();
}

// Ends an earlier broker first, so calling it again is a restart. False means the broker exited
// early or did not take connections in time.
bool Broker::start()
{
    stop();
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Appended to, so the log keeps the lines of earlier starts of the same Broker.
        const int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log < 0 || dup2(log, 1) < 0 || dup2(log, 2) < 0)
            _exit(126);
        std::vector<std::string> argv = {kMosquitto, "-c", dir_ + "/mosquitto.conf"};
        cli::exec_argv(argv);
    }
    for (long until = now_ms() + 5000; now_ms() < until; sleep_ms(20)) {
        int status;
        // A broker that exits at once, for example because its port is taken, ends the wait early.
        // Its pid is forgotten because it has been reaped and must not be signalled later.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        if (accepts(port_))
            return true;
    }
    // The child may still run here; pid_ keeps it, so stop() or the destructor ends it.
    return false;
}

void Broker::stop()
{
    // Makes a second stop() harmless, and keeps -1 away from kill, where it would mean every
    // process that may be signalled.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    int status;
    for (long until = now_ms() + 2000; now_ms() < until; sleep_ms(10))
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
    // SIGKILL also ends a broker halted by SIGSTOP, for which SIGTERM only stays pending. The wait
    // after it can therefore block without a deadline.
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void Broker::signal(int sig) const
{
    if (pid_ > 0)
        kill(pid_, sig);
}

std::string Broker::log() const
{
    return file_exists(dir_ + "/log") ? read_file(dir_ + "/log") : "";
}

// Runs the Python subscriber to its end and parses its output file, so the call blocks until that
// program exits. Without HGWLAN_SOURCE_DIR the script is looked for under the current directory.
std::vector<Received> subscribe_after(int port, int quiet_ms, int limit_ms, const std::string &cafile)
{
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    std::vector<std::string> argv = {kPython,
                                     std::string(source != nullptr ? source : ".") +
                                         "/tests/support/mqtt_retained.py",
                                     std::to_string(port), std::to_string(quiet_ms),
                                     std::to_string(limit_ms)};
    if (!cafile.empty())
        argv.push_back(cafile);
    const std::string out = unique_dir("subscriber") + "/out";
    run(argv, out);
    std::vector<Received> seen;
    std::istringstream lines(read_file(out));
    remove_file(out);
    for (std::string line; std::getline(lines, line);) {
        // Each line holds a flag, a topic and the payload in hex: "1 a/b 6f6e" is a retained "on"
        // under a/b. Hex keeps spaces and newlines in a payload from breaking the split; an empty
        // payload leaves the third word empty. Topics must hold no spaces.
        std::istringstream words(line);
        std::string flag, topic, hex;
        words >> flag >> topic >> hex;
        seen.push_back(Received{flag == "1", topic, unhex(hex)});
    }
    return seen;
}

std::string retained_payload(const std::vector<Received> &seen, const std::string &topic)
{
    for (const Received &r : seen)
        if (r.retained && r.topic == topic)
            return r.payload;
    // Differs from the empty string, so a missing topic is not confused with an empty payload.
    return "\x01";
}

bool wait_retained(int port, const std::string &topic, const std::string &payload, int timeout_ms,
                   const std::string &cafile)
{
    // Each round needs a new subscriber, because a broker sets the retained flag on messages it
    // sends for a new subscription. The deadline is checked only between rounds, so the last one
    // may run past timeout_ms.
    for (long until = now_ms() + timeout_ms; now_ms() < until; sleep_ms(50))
        if (retained_payload(subscribe_after(port, 200, 2000, cafile), topic) == payload)
            return true;
    return false;
}

Publisher::Publisher(const std::vector<std::string> &args, const std::vector<std::string> &env)
    : err_path_(unique_dir("publisher") + "/stderr")
{
    std::vector<std::string> argv = program_command("tools/hgwlan-mqtt");
    argv.insert(argv.end(), args.begin(), args.end());
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int err = open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (err < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(err, 2) < 0)
            _exit(126);
        // putenv keeps the pointer it is given, hence the copy. This runs in the child, so the
        // test's own environment is unchanged.
        for (const auto &e : env)
            putenv(strdup(e.c_str()));
        cli::exec_argv(argv);
    }
}

Publisher::~Publisher()
{
    // A code_ below 0 means wait() has not reaped the child yet. After that the pid may belong to
    // another process and must not be killed.
    if (code_ < 0 && pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    remove_file(err_path_);
}

void Publisher::signal(int sig)
{
    if (code_ < 0)
        kill(pid_, sig);
}

int Publisher::wait(int timeout_ms)
{
    // The first exit code is kept in code_, so later calls return it at once. A timeout of 0 still
    // polls once before giving up.
    for (long until = now_ms() + timeout_ms; code_ < 0; sleep_ms(5)) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        else if (now_ms() >= until)
            break;
    }
    return code_;
}

std::string Publisher::err() const
{
    return file_exists(err_path_) ? read_file(err_path_) : "";
}

Listener::Listener(int port, const std::string &filter)
    : out_path_(unique_dir("listener") + "/out"), filter_(filter), port_(port)
{
    fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        const int out = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int null = open("/dev/null", O_RDWR);
        if (out < 0 || null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(null, 2) < 0)
            _exit(126);
        // -v: each message as "topic payload" on a line of its own, a line
        // at a time; the probe's topic beside the filter, for subscribed().
        std::vector<std::string> argv = {"/usr/bin/stdbuf", "-oL", "/usr/bin/mosquitto_sub", "-h",
                                         "127.0.0.1", "-p", std::to_string(port), "-t", filter,
                                         "-t", kProbeTopic, "-q", "1", "-v"};
        cli::exec_argv(argv);
    }
}

Listener::~Listener()
{
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    remove_file(out_path_);
}

// A probe published until it comes back: then the subscription holds.
bool Listener::subscribed(int timeout_ms) const
{
    const std::string line = std::string(kProbeTopic) + " probe\n";
    // The probes are not retained, so those sent before the subscription are lost; hence a new one
    // each round. The extra copies in the output do no harm, as payloads() skips their topic.
    for (long until = now_ms() + timeout_ms; now_ms() < until; sleep_ms(50)) {
        run({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "-t",
             kProbeTopic, "-m", "probe", "-q", "1"});
        if (file_exists(out_path_) && read_file(out_path_).find(line) != std::string::npos)
            return true;
    }
    return false;
}

std::vector<std::string> Listener::payloads() const
{
    std::vector<std::string> out;
    if (!file_exists(out_path_))
        return out;
    std::istringstream lines(read_file(out_path_));
    // The filter is a plain topic here: its messages start with it.
    const std::string head = filter_ + " ";
    // With the filter a/b the head is "a/b ", and the line "a/b on" yields "on". The space keeps
    // a/bc from matching. Of a payload with newlines only the first line is returned.
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, head.size(), head) == 0)
            out.push_back(line.substr(head.size()));
    return out;
}

// Looks at everything since the listener started, so a payload that came before the call counts
// too. The check precedes the clock, so a timeout of 0 still looks once.
bool Listener::wait_for(const std::function<bool(const std::string &)> &match, int timeout_ms) const
{
    for (long until = now_ms() + timeout_ms;; sleep_ms(20)) {
        for (const std::string &p : payloads())
            if (match(p))
                return true;
        if (now_ms() >= until)
            return false;
    }
}

// count is the total since the listener started, not the number of new payloads after the call.
bool Listener::wait_count(size_t count, int timeout_ms) const
{
    for (long until = now_ms() + timeout_ms;; sleep_ms(20)) {
        if (payloads().size() >= count)
            return true;
        if (now_ms() >= until)
            return false;
    }
}

// Self-signed and valid for two days; -nodes leaves the key without a passphrase, so later signing
// needs no prompt.
bool make_ca(const std::string &dir, const std::string &ca_name)
{
    return run({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                "-subj", "/CN=" + ca_name, "-keyout", dir + "/ca.key", "-out", dir + "/ca.crt"}) == 0;
}

bool make_ca_and_server_cert(const std::string &dir, const std::string &ca_name)
{
    if (!make_ca(dir, ca_name))
        return false;
    // Clients that connect by address compare it with the certificate's alternative names, so the
    // address has to appear here as an IP entry. The signing step below reads this file.
    write_file(dir + "/server.ext", "subjectAltName=IP:127.0.0.1\n");
    return run({"/usr/bin/openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                "-keyout", dir + "/server.key", "-out", dir + "/server.csr"}) == 0 &&
           run({"/usr/bin/openssl", "x509", "-req", "-in", dir + "/server.csr", "-CA", dir + "/ca.crt",
                "-CAkey", dir + "/ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                dir + "/server.ext", "-out", dir + "/server.crt"}) == 0;
}

} // namespace hgw::test::mqtt
