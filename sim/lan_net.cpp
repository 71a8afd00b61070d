// SPDX-License-Identifier: MIT
#include "lan_net.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/mac_text.h"
#include "common/unique_fd.h"
#include "sandbox_check.h"

namespace hgw::sim {
namespace {

// The router's bridge has a fixed MAC (192.168.1.1 in it), so its link-local
// address and every run's output are the same.
constexpr char kBridgeMac[] = "02:00:c0:a8:01:01";
// Both names recur in every segment: an interface name has to be unique only within its own
// network namespace.
constexpr char kSegmentBridge[] = "seg";
constexpr char kSegmentUplink[] = "uplink";
constexpr char kGatewayLink[] = "wan";

std::string state_path()
{
    return std::string(kLanNetDir) + "/state";
}

using Sysctls = std::vector<std::pair<std::string, const char *>>;

// The namespace's name ("net:[N]") of a process, 0 for this one; "" when gone.
std::string namespace_of(pid_t pid)
{
    char path[64], link[64];
    if (pid == 0)
        snprintf(path, sizeof path, "/proc/self/ns/net");
    else
        snprintf(path, sizeof path, "/proc/%d/ns/net", static_cast<int>(pid));
    // readlink adds no terminating NUL, so the string is built from the returned length. A failure
    // gives "", which end_process takes to mean that there is nothing to kill.
    const ssize_t n = readlink(path, link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

// Moves the calling process itself into the namespace, for good. It is therefore called only in
// forked children, and the caller's process stays in the router's namespace.
bool enter(pid_t ns)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/ns/net", static_cast<int>(ns));
    const UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    return fd && setns(fd.get(), CLONE_NEWNET) == 0;
}

// Signal 0 only tests whether the process exists, and EPERM means that it does but belongs to
// another user. Pid 0 always counts as alive, so a keeper with owner 0 runs until end_process
// stops it.
bool alive(pid_t pid)
{
    return pid == 0 || kill(pid, 0) == 0 || errno == EPERM;
}

// A process of ours lives in a namespace other than this one (a keeper, a
// sender): a recorded pid in this namespace is someone else's by now.
void end_process(pid_t pid)
{
    // 0 stands for "no process" in the records, and kill would take 0 or a negative pid as a whole
    // process group, or more.
    if (pid <= 0)
        return;
    const std::string ns = namespace_of(pid);
    if (!ns.empty() && ns != namespace_of(0))
        kill(pid, SIGKILL);
}

// Standard streams to /dev/null and every other descriptor closed, so that a
// process left running holds no pipe of whoever started it (ctest waits for
// its output pipe to close).
void detach_descriptors()
{
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        // dup2 does not copy the close-on-exec flag, so the three standard streams survive an
        // exec, while the extra descriptor itself is closed with the others below.
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
    }
    // qemu-user may not know close_range: then one by one.
    if (close_range(3, ~0u, 0) != 0) {
        for (int fd = 3; fd < 1024; fd++)
            close(fd);
    }
}

// Runs prepare, then run, in a grandchild, so that it is never our zombie;
// its pid once prepare has succeeded, else -1.
pid_t spawn_detached(const std::function<bool()> &prepare, const std::function<void()> &run)
{
    // This pipe brings back the grandchild's pid, since the caller's own fork returns only the pid
    // of the middle process. If any step fails before the pid is written, the read below meets end
    // of file instead.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    // Pending stdio output is written out before the fork; otherwise the child would hold a copy
    // of it and could print it a second time.
    fflush(nullptr);
    const pid_t middle = fork();
    if (middle == 0) {
        close(fds[0]);
        if (fork() == 0) {
            // prepare has to finish before the pid is sent. Callers use the pid at once to open
            // /proc/PID/ns/net, and before unshare that would still be the namespace the keeper
            // was started in.
            if (!prepare())
                _exit(1);
            const pid_t self = getpid();
            if (write(fds[1], &self, sizeof self) != sizeof self)
                _exit(1);
            // This comes after the write because it closes the pipe too. Until here, messages of
            // prepare can still reach the caller's streams.
            detach_descriptors();
            run();
            _exit(0);
        }
        _exit(0);
    }
    // The parent's copy of the write end must go before the read, or a grandchild that fails would
    // never show as end of file and the read would block.
    close(fds[1]);
    pid_t pid = -1;
    if (middle < 0 || read(fds[0], &pid, sizeof pid) != sizeof pid)
        pid = -1;
    close(fds[0]);
    // Only the middle process is reaped here. It exits right after its fork, so this wait is short
    // however long the grandchild runs.
    if (middle > 0)
        waitpid(middle, nullptr, 0);
    return pid;
}

// A process that holds a new network namespace for as long as owner lives.
pid_t spawn_keeper(pid_t owner)
{
    return spawn_detached([] { return unshare(CLONE_NEWNET) == 0; },
                          [owner] {
                              // The owner is polled once a second, so a namespace can outlast it
                              // by about that long. The kernel frees the namespace once no process
                              // or open descriptor refers to it.
                              while (alive(owner))
                                  sleep(1);
                          });
}

// In the namespace of ns (0: this one), writes each /proc/sys/net/ KEY =
// VALUE, then runs `ip -batch -` with the batch's commands, if any. false
// with the failed step's words.
bool run_ip(pid_t ns, const Sysctls &sysctls, const std::string &batch, std::string &error)
{
    // in feeds the commands to the child's standard input, and out collects its output and errors.
    // Close-on-exec drops the original descriptors when ip starts; the copies on 0, 1 and 2
    // remain.
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0)
        return error = std::string("pipe: ") + strerror(errno), false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return error = std::string("pipe: ") + strerror(errno), false;
    }
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        // Descriptor 2 is already the pipe here, so this message and the ones below reach the
        // parent as text for its error.
        if (ns != 0 && !enter(ns)) {
            dprintf(2, "cannot enter the namespace of pid %d: %s\n", static_cast<int>(ns),
                    strerror(errno));
            _exit(1);
        }
        // The settings are written after entering the namespace, because /proc/sys/net shows the
        // values of the namespace the process is in. They are also in force before the batch runs,
        // so links and addresses made by it are created under them.
        for (const auto &[key, value] : sysctls) {
            const std::string path = "/proc/sys/net/" + key;
            const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
            const bool ok =
                fd >= 0 && write(fd, value, strlen(value)) == static_cast<ssize_t>(strlen(value));
            if (!ok) {
                dprintf(2, "cannot write %s to %s: %s\n", value, path.c_str(), strerror(errno));
                _exit(1);
            }
            close(fd);
        }
        if (batch.empty())
            _exit(0);
        // On success execlp does not return; the two lines after it run only when ip could not be
        // started.
        execlp("ip", "ip", "-batch", "-", static_cast<char *>(nullptr));
        dprintf(2, "cannot run ip: %s\n", strerror(errno));
        _exit(127);
    }
    // The parent gives up the child's ends. With out[1] still open here, the read loop below would
    // never see end of file.
    close(in[0]);
    close(out[1]);
    if (child < 0) {
        close(in[1]);
        close(out[0]);
        return error = std::string("fork: ") + strerror(errno), false;
    }
    // The batches are a few lines: they fit in the pipe before ip reads.
    const bool written = batch.empty() || write(in[1], batch.data(), batch.size()) ==
                                              static_cast<ssize_t>(batch.size());
    // Closing the write end is what tells ip that the batch is complete. Without it ip would wait
    // for more commands while the parent waits for its output.
    close(in[1]);
    std::string said;
    char buffer[1024];
    ssize_t n;
    // The output is read to its end before waitpid, so a child that prints more than a pipe holds
    // cannot block while the parent waits for it to exit.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Success takes three things: the whole batch written, a normal exit (not death by a signal)
    // and exit status 0. ip in batch mode stops at the first failing command and exits with a
    // nonzero status.
    if (written && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    error = "in the namespace of " +
            (ns == 0 ? std::string("the router") : "pid " + std::to_string(ns)) + ": " +
            (said.empty() ? std::string("ip failed") : said) + "(commands: " + batch + ")";
    while (!error.empty() && (error.back() == '\n' || error.back() == ' '))
        error.pop_back();
    return false;
}

std::string mac_text(const unsigned char mac[6])
{
    return hgw::mac_colon_lower(mac).text;
}

// The state file's fields are separated by blanks, so an empty one would shift all that follow it.
// "-" holds its place, and unfield turns it back into "" on loading.
std::string field(const std::string &s)
{
    return s.empty() ? "-" : s;
}

std::string unfield(const std::string &s)
{
    return s == "-" ? "" : s;
}

bool save(const LanNet &net, std::string &error)
{
    // The result is not checked because the directory usually exists already; if it really cannot
    // be made, opening the file below fails and is reported.
    mkdir(kLanNetDir, 0755);
    std::ostringstream text;
    text << "owner " << net.owner << "\ngateway " << net.gateway << "\n";
    for (const LanPort &p : net.ports)
        text << "port " << p.name << " " << p.ns << "\n";
    // The name comes last because it may contain spaces: lan_load reads the fixed fields word by
    // word and takes the rest of the line as the name. The order here must match the one there.
    for (const LanClient &c : net.clients)
        text << "client " << c.key << " " << c.mac << " " << field(c.ipv4) << " " << field(c.ipv6)
             << " " << c.port << " " << c.ns << " " << c.sender << " " << (c.link_up ? 1 : 0) << " "
             << c.name << "\n";
    const std::string path = state_path(), temporary = path + ".new";
    std::ofstream out(temporary, std::ios::trunc);
    out << text.str();
    out.close();
    // The stream is checked after close, so that a failed final flush counts too. rename then
    // replaces the old file in one step, and a process calling lan_load meanwhile reads either the
    // old record or the new one, not half of one.
    if (!out || rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// The pointer leads into net.ports and is valid only until a port is added.
const LanPort *find_port(const LanNet &net, const std::string &name)
{
    for (const LanPort &p : net.ports)
        if (p.name == name)
            return &p;
    return nullptr;
}

// The name goes into ip commands, /proc/sys paths and the blank-separated state file, so blanks,
// '/' and ':' are refused. IFNAMSIZ (16) counts the terminating NUL, which leaves at most 15
// characters. The names the simulation uses for itself are refused as well.
bool valid_port_name(const std::string &name)
{
    if (name.empty() || name.size() >= IFNAMSIZ || name == kLanBridge || name == kSparePort ||
        name == kWanPort || name == "lo")
        return false;
    // Bytes above 127 are refused on every platform: where char is signed they are negative and
    // fall under the first test, elsewhere they are above '~'.
    for (char c : name)
        if (c <= ' ' || c == '/' || c == ':' || c > '~')
            return false;
    return true;
}

// A port of br-lan with a segment behind it: a namespace whose bridge holds
// the other end of the port's veth pair. The segment sends nothing of its
// own that br-lan would learn as a host: IPv6 is off there, and its bridge
// does no multicast snooping (which joins a group and reports it).
bool add_segment(LanNet &net, const std::string &name, std::string &error)
{
    LanPort port{name, spawn_keeper(net.owner)};
    if (port.ns <= 0) {
        error = "cannot make the namespace of port " + name + ": " + strerror(errno);
        return false;
    }
    // Recorded before any link is made, so that if a later step fails, the caller's teardown still
    // finds the keeper and ends it.
    net.ports.push_back(port);
    const std::string pid = std::to_string(port.ns);
    // The order matters. The "default" setting makes links that appear in the segment later start
    // without IPv6. The veth pair is made from the router's side, with its far end placed in the
    // segment, and the router's end comes up only after IPv6 is off on it. The uplink comes up
    // last, which gives the port its carrier. The first failing step ends the chain and leaves its
    // reason in error.
    return run_ip(port.ns,
                  {{"ipv6/conf/all/disable_ipv6", "1"}, {"ipv6/conf/default/disable_ipv6", "1"}},
                  std::string("link add name ") + kSegmentBridge +
                      " type bridge mcast_snooping 0\nlink set " + kSegmentBridge + " up\n",
                  error) &&
           run_ip(0, {},
                  "link add name " + name + " type veth peer name " + kSegmentUplink + " netns " +
                      pid + "\n",
                  error) &&
           run_ip(0, {{"ipv6/conf/" + name + "/disable_ipv6", "1"}},
                  "link set " + name + " master " + kLanBridge + "\nlink set " + name + " up\n",
                  error) &&
           run_ip(port.ns, {},
                  std::string("link set ") + kSegmentUplink + " master " + kSegmentBridge +
                      "\nlink set " + kSegmentUplink + " up\n",
                  error);
}

// For names that come from outside. build_router calls add_segment directly, since valid_port_name
// refuses the spare port's name.
bool add_port(LanNet &net, const std::string &name, std::string &error)
{
    if (!valid_port_name(name)) {
        error = "'" + name + "' cannot be a port of " + kLanBridge;
        return false;
    }
    return add_segment(net, name, error);
}

// br-lan and its port that never goes down (an empty segment behind it).
bool build_router(LanNet &net, std::string &error)
{
    // The bridge is made in a run of its own, because its directories under /proc/sys/net exist
    // only once the link does, and run_ip writes the settings before its batch.
    const std::string bridge = kLanBridge;
    return run_ip(0, {}, "link add name " + bridge + " address " + kBridgeMac + " type bridge\n",
                  error) &&
           run_ip(0,
                  {{"ipv6/conf/" + bridge + "/accept_dad", "0"},
                   // A new neighbour is confirmed a second after its first
                   // answer, not five: the tests and the demo wait less.
                   {"ipv4/neigh/" + bridge + "/delay_first_probe_time", "1"},
                   {"ipv6/neigh/" + bridge + "/delay_first_probe_time", "1"}},
                  "addr add " + std::string(kRouterIpv4) + "/24 dev " + bridge + "\n" +
                      "addr add " + kRouterIpv6 + "/64 dev " + bridge + " nodad\n" + "addr add " +
                      kRouterLinkLocal + "/64 dev " + bridge + " nodad\n" + "link set " + bridge +
                      " up\n",
                  error) &&
           add_segment(net, kSparePort, error);
}

bool build_wan(LanNet &net, std::string &error)
{
    // Stored in net at once, so that teardown ends this keeper even when a later step fails.
    net.gateway = spawn_keeper(net.owner);
    if (net.gateway <= 0) {
        error = std::string("cannot make the gateway's namespace: ") + strerror(errno);
        return false;
    }
    const std::string wan = kWanPort, gw = kGatewayLink;
    if (!run_ip(0, {},
                "link add name " + wan + " type veth peer name " + gw + " netns " +
                    std::to_string(net.gateway) + "\n",
                error) ||
        !run_ip(net.gateway, {},
                "link set lo up\naddr add " + std::string(kWanGateway) + "/24 dev " + gw +
                    "\nlink set " + gw + " up\n",
                error) ||
        !run_ip(0, {},
                "addr add " + std::string(kWanRouter) + "/24 dev " + wan + "\nlink set " + wan +
                    " up\n",
                error))
        return false;
    // One datagram from the router: its ARP request, answered, leaves the
    // gateway's neighbour entry on wan0 (REACHABLE, then STALE).
    TrafficPlan once;
    once.count = 1;
    once.for_s = 1;
    return send_traffic(once, {kWanGateway}, error);
}

// fd00:1::N for 192.168.1.N: the same number, read as the address's digits.
std::string ula_for(uint32_t ip_network_order)
{
    if (ip_network_order == 0)
        return "";
    const uint8_t *b = reinterpret_cast<const uint8_t *>(&ip_network_order);
    return "fd00:1::" + std::to_string(b[3]);
}

bool add_client(LanNet &net, const LanNetInfoEntry &host, std::string &error)
{
    LanClient c;
    c.mac = mac_text(host.mac);
    for (char ch : c.mac)
        if (ch != ':')
            c.key += ch;
    if (host.ip_addr != 0) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &host.ip_addr, text, sizeof text);
        c.ipv4 = text;
    }
    c.ipv6 = ula_for(host.ip_addr);
    // strnlen stops at the array's size, so a name that fills its array without a terminating NUL
    // is read correctly too.
    c.port = std::string(host.ifname, strnlen(host.ifname, sizeof host.ifname));
    c.name = std::string(host.host_name, strnlen(host.host_name, sizeof host.host_name));
    // A line break inside the name would split the client's record in the state file, which holds
    // one record per line.
    for (char &ch : c.name)
        if (ch == '\n' || ch == '\r')
            ch = ' ';
    // The key must be unique because it names the client's link on the segment, and because
    // find_client returns the first client with a given MAC.
    for (const LanClient &other : net.clients) {
        if (other.key == c.key) {
            error = "two present hosts have the MAC " + c.mac;
            return false;
        }
    }
    if (c.port.empty()) {
        error = "the host " + c.mac + " names no interface (ifname=)";
        return false;
    }
    // The spare port is found among the ports too, but nobody may join it.
    if (!valid_port_name(c.port)) {
        error = "'" + c.port + "' cannot be a port of " + kLanBridge;
        return false;
    }
    if (find_port(net, c.port) == nullptr && !add_port(net, c.port, error))
        return false;
    // Looked up only after add_port, whose push_back may move the ports in memory and leave an
    // earlier pointer dangling.
    const LanPort *port = find_port(net, c.port);
    c.ns = spawn_keeper(net.owner);
    if (c.ns <= 0) {
        error = "cannot make the namespace of " + c.mac + ": " + strerror(errno);
        return false;
    }
    // Recorded before its links are made, so that teardown ends the keeper if the setup below
    // fails.
    net.clients.push_back(c);
    // For 02:00:00:00:00:07 the peer is "c020000000007": 13 characters, within the 15 an interface
    // name may have. Clients behind one port share a segment, so their ends need different names
    // there, while lan0 can be the same in each client's namespace.
    const std::string link = kClientLink, peer = "c" + c.key;
    std::string batch = "link set lo up\nlink add name " + link + " address " + c.mac +
                        " type veth peer name " + peer + " netns " + std::to_string(port->ns) +
                        "\n";
    if (!c.ipv4.empty())
        batch += "addr add " + c.ipv4 + "/24 dev " + link + "\n";
    if (!c.ipv6.empty())
        batch += "addr add " + c.ipv6 + "/64 dev " + link + " nodad\n";
    batch += "link set " + link + " up\n";
    // Without duplicate address detection the link-local address is usable
    // at once, not after about two seconds; addresses stay over a link down.
    return run_ip(c.ns,
                  {{"ipv6/conf/all/accept_dad", "0"},
                   {"ipv6/conf/default/accept_dad", "0"},
                   {"ipv6/conf/all/keep_addr_on_down", "1"},
                   {"ipv6/conf/default/keep_addr_on_down", "1"}},
                  batch, error) &&
           run_ip(port->ns, {},
                  "link set " + peer + " master " + kSegmentBridge + "\nlink set " + peer + " up\n",
                  error);
}

// Removes the router's links (a veth pair goes with either end), then ends
// the processes that keep the namespaces; the kernel frees those later.
bool teardown(const LanNet &net, std::string &error)
{
    // The fixed names are listed whether or not anything is recorded, so leftovers of an
    // unrecorded LAN go too. The spare port is also in net.ports and is skipped there, since
    // deleting it twice would fail the batch.
    std::vector<std::string> links = {kLanBridge, kSparePort, kWanPort};
    for (const LanPort &p : net.ports)
        if (p.name != kSparePort)
            links.push_back(p.name);
    std::string batch;
    // Only links that exist are named, because one failing command would stop the batch before the
    // rest. This lets teardown work on a LAN that was built only in part, or not at all.
    for (const std::string &l : links)
        if (if_nametoindex(l.c_str()) != 0)
            batch += "link del " + l + "\n";
    // The result is kept for the end: the processes are ended and the state file is removed even
    // when deleting the links failed.
    const bool ok = batch.empty() || run_ip(0, {}, batch, error);
    for (const LanClient &c : net.clients) {
        // Sender and keeper are both inside the client's namespace, and either one alone would
        // keep it in existence.
        end_process(c.sender);
        end_process(c.ns);
    }
    for (const LanPort &p : net.ports)
        end_process(p.ns);
    end_process(net.gateway);
    unlink(state_path().c_str());
    return ok;
}

// Loads the LAN and finds a client in it; false with why.
bool load_client(LanNet &net, const std::string &which, LanClient *&client, std::string &error)
{
    if (!lan_load(net, error))
        return false;
    // The pointer leads into net.clients, so it is valid only as long as net lives and its list of
    // clients does not grow. net itself is not const here, which makes dropping the const legal.
    client = const_cast<LanClient *>(find_client(net, which));
    if (client == nullptr) {
        error = "no client '" + which + "' on the simulated LAN";
        return false;
    }
    return true;
}

// Switches the far end of the port's veth pair, inside the segment. The router's end stays
// administratively up and only loses or regains its carrier, as with a cable.
bool port_link(const LanNet &net, const std::string &port, bool up, std::string &error)
{
    const LanPort *p = find_port(net, port);
    return p != nullptr &&
           run_ip(p->ns, {}, std::string("link set ") + kSegmentUplink + (up ? " up\n" : " down\n"),
                  error);
}

} // namespace

std::string lan_unavailable()
{
    std::string why;
    if (!in_sandbox_network(why))
        return why;
    // A scratch namespace with a bridge and a veth pair in it, as the LAN
    // will have; the first step that fails says why.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::string("pipe: ") + strerror(errno);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string error;
        // The trial runs in a child because unshare would move this process out of the router's
        // namespace for good. The scratch namespace and its links vanish with the child. Namespace
        // 0 in run_ip is here the child's new one.
        if (unshare(CLONE_NEWNET) != 0)
            error = std::string("no network namespace: ") + strerror(errno);
        else
            run_ip(0, {},
                   "link add probe0 type bridge\nlink add probe1 type veth peer name probe2\n"
                   "link set probe1 master probe0\n",
                   error);
        // The child reports through the pipe rather than its exit status: no text means that every
        // step worked.
        if (write(fds[1], error.data(), error.size()) < 0)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        return std::string("fork: ") + strerror(errno);
    }
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        why.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return why.empty() ? "" : "no simulated LAN here: " + why;
}

bool lan_up(const LanConfig &config, pid_t owner, std::string &error)
{
    // The old LAN has to go first, since br-lan, wan0 and lan-spare are fixed names and making
    // them twice would fail. lan_down also refuses to run outside the sandbox, so nothing is
    // touched there.
    if (!lan_down(error))
        return false;
    error = lan_unavailable();
    if (!error.empty())
        return false;
    LanNet net;
    net.owner = owner;
    std::vector<LanNetInfoEntry> present = config.hosts;
    present.insert(present.end(), config.clients.begin(), config.clients.end());
    bool ok = build_router(net, error) && build_wan(net, error);
    // The loop stops at the first client that cannot be added, and error keeps that client's
    // reason.
    for (size_t i = 0; ok && i < present.size(); i++)
        ok = add_client(net, present[i], error);
    ok = ok && save(net, error);
    if (!ok) {
        // teardown gets a string of its own, so that its messages do not replace the reason why
        // building failed. It works from net in memory, because the state is saved only once the
        // whole LAN stands.
        std::string ignored;
        teardown(net, ignored);
    }
    return ok;
}

bool lan_down(std::string &error)
{
    // The router's fixed names may be real links elsewhere (a br-lan).
    if (!in_sandbox_network(error))
        return false;
    LanNet net;
    std::string ignored;
    lan_load(net, ignored); // none recorded: the router's fixed links still go
    return teardown(net, error);
}

bool lan_load(LanNet &net, std::string &error)
{
    std::ifstream in(state_path());
    if (!in) {
        error = "no simulated LAN is up (" + state_path() + " is missing)";
        return false;
    }
    // Cleared only once the file is open: when no LAN is recorded, the caller's net is left as it
    // was.
    net = LanNet{};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "owner") {
            words >> net.owner;
        } else if (kind == "gateway") {
            words >> net.gateway;
        } else if (kind == "port") {
            LanPort p;
            words >> p.name >> p.ns;
            net.ports.push_back(p);
        } else if (kind == "client") {
            LanClient c;
            int up = 0;
            words >> c.key >> c.mac >> c.ipv4 >> c.ipv6 >> c.port >> c.ns >> c.sender >> up;
            c.ipv4 = unfield(c.ipv4);
            c.ipv6 = unfield(c.ipv6);
            c.link_up = up != 0;
            // Skips the separating blank and takes the rest of the line, inner spaces included.
            // For an empty name there is nothing left to read and c.name stays "".
            std::getline(words >> std::ws, c.name);
            net.clients.push_back(c);
        }
    }
    return true;
}

const LanClient *find_client(const LanNet &net, const std::string &which)
{
    unsigned char mac[6];
    // Text that parses as a MAC is looked up only as a MAC, even if some client has it as its
    // name. It is brought to the form of mac_text first, the same form add_client stores.
    if (parse_mac(which, mac)) {
        const std::string text = mac_text(mac);
        for (const LanClient &c : net.clients)
            if (c.mac == text)
                return &c;
        return nullptr;
    }
    const LanClient *found = nullptr;
    for (const LanClient &c : net.clients) {
        // An empty name never matches, and a second match returns nullptr, so a command cannot act
        // on an arbitrary one of several clients sharing a name.
        if (!which.empty() && c.name == which) {
            if (found != nullptr)
                return nullptr;
            found = &c;
        }
    }
    return found;
}

bool lan_send(const std::string &which, const TrafficPlan &plan, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return false;
    // Checked before the present sender is ended, so that a bad plan leaves the client's running
    // traffic alone.
    error = traffic_plan_error(plan);
    if (!error.empty())
        return false;
    end_process(c->sender);
    TrafficPlan owned = plan;
    owned.owner = net.owner;
    std::vector<std::string> to;
    if (!c->ipv4.empty())
        to.push_back(kRouterIpv4);
    if (!c->ipv6.empty())
        to.push_back(kRouterIpv6);
    // A link-local address means nothing without its interface, hence the zone: "fe80::1%lan0".
    // The client has this target even with no other address.
    to.push_back(std::string(kRouterLinkLocal) + "%" + kClientLink);
    const pid_t ns = c->ns;
    // Entering the namespace is the prepare step, so a failure to enter comes back as -1 instead
    // of traffic sent from the router's namespace.
    c->sender = spawn_detached([ns] { return enter(ns); },
                               [owned, to] {
                                   std::string ignored;
                                   send_traffic(owned, to, ignored);
                               });
    if (c->sender <= 0) {
        c->sender = 0;
        error = "cannot start the traffic of " + c->mac + " in its namespace";
        return false;
    }
    // The sender's pid is saved so that a later call, possibly from another process, can end it.
    return save(net, error);
}

bool lan_quiet(const std::string &which, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return false;
    // For a client that sends nothing the pid is 0, which end_process ignores, so the call still
    // succeeds.
    end_process(c->sender);
    c->sender = 0;
    return save(net, error);
}

bool lan_leave(const std::string &which, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return false;
    end_process(c->sender);
    c->sender = 0;
    if (!run_ip(c->ns, {}, std::string("link set ") + kClientLink + " down\n", error))
        return false;
    // Cleared before the scan below, so that the client does not count itself. With two clients up
    // behind wl0, the first to leave finds the other and the port stays up; the second finds none
    // and the port goes down.
    c->link_up = false;
    bool others = false;
    for (const LanClient &o : net.clients)
        others = others || (o.port == c->port && o.link_up);
    return (others || port_link(net, c->port, false, error)) && save(net, error);
}

bool lan_back(const std::string &which, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return false;
    // The port is raised whether or not it was down; setting a link up that is up already changes
    // nothing.
    if (!port_link(net, c->port, true, error) ||
        !run_ip(c->ns, {}, std::string("link set ") + kClientLink + " up\n", error))
        return false;
    c->link_up = true;
    return save(net, error);
}

bool lan_move(const std::string &which, const std::string &port, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return false;
    // Moving to the present port is a success that changes neither links nor the state file.
    if (c->port == port)
        return true;
    if (!valid_port_name(port)) {
        error = "'" + port + "' cannot be a port of " + kLanBridge;
        return false;
    }
    const size_t index = static_cast<size_t>(c - net.clients.data());
    if (find_port(net, port) == nullptr && !add_port(net, port, error)) {
        // add_port may have recorded a new segment before it failed. Saving it lets lan_down find
        // that segment's keeper and end it.
        save(net, error);
        return false;
    }
    c = &net.clients[index];
    const LanPort *from = find_port(net, c->port), *to = find_port(net, port);
    const std::string peer = "c" + c->key;
    // Only the segment's end of the client's veth pair moves; lan0 and its addresses stay, so a
    // running sender needs no restart. Changing namespace takes a link down and out of its bridge,
    // hence the second run. The new port's link is raised only for a client whose own link is up;
    // for one that has left, lan_back does it.
    if (from == nullptr ||
        !run_ip(from->ns, {}, "link set " + peer + " netns " + std::to_string(to->ns) + "\n",
                error) ||
        !run_ip(to->ns, {},
                "link set " + peer + " master " + kSegmentBridge + "\nlink set " + peer + " up\n",
                error) ||
        (c->link_up && !port_link(net, port, true, error)))
        return false;
    c->port = port;
    return save(net, error);
}

int lan_exec(const std::string &which, const std::vector<std::string> &argv, std::string &error)
{
    LanNet net;
    LanClient *c;
    if (!load_client(net, which, c, error))
        return -1;
    if (argv.empty()) {
        error = "no command";
        return -1;
    }
    // execvp needs an array that ends with a null pointer. The pointers lead into argv's own
    // strings, which outlive the call.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The child inherits the caller's standard streams. If it cannot enter the namespace or
        // start the command, it exits with 126 or 127 as a shell would, and the caller sees that
        // as a wait status, not as -1.
        if (!enter(c->ns)) {
            fprintf(stderr, "cannot enter the namespace of %s: %s\n", c->mac.c_str(),
                    strerror(errno));
            _exit(126);
        }
        execvp(args[0], args.data());
        fprintf(stderr, "cannot run %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }
    if (child < 0) {
        error = std::string("fork: ") + strerror(errno);
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        error = std::string("waitpid: ") + strerror(errno);
        return -1;
    }
    // This is the raw status, to be read with WIFEXITED and WEXITSTATUS: a command that exits with
    // 2 gives 512 on Linux, not 2.
    return status;
}

} // namespace hgw::sim
