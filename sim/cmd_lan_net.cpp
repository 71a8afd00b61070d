// SPDX-License-Identifier: MIT
// lan-net: the simulated router's real LAN (sim/lan_net.h), for the demo and
// for exploring by hand inside scripts/sandbox.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "lan_config.h"
#include "lan_net.h"
#include "sandbox_check.h"

namespace {

constexpr char kUsage[] =
    "usage: lan-net up [--owner PID] CONFIG\n"
    "       lan-net down | list\n"
    "       lan-net send CLIENT|all [--count N] [--every MS] [--for SECONDS]\n"
    "       lan-net quiet CLIENT|all\n"
    "       lan-net leave CLIENT | back CLIENT | move CLIENT PORT\n"
    "       lan-net exec CLIENT COMMAND [ARG...]\n"
    "\n"
    "Builds the LAN of CONFIG's host and client lines in the sandbox's network\n"
    "namespace: the bridge br-lan (192.168.1.1, fd00:1::1) with a port per\n"
    "interface name, one network namespace per client with its MAC and\n"
    "addresses on its link lan0, and wan0 to a gateway at 203.0.113.254. The\n"
    "namespaces live as long as the owner (by default the caller of up).\n"
    "A CLIENT is a MAC or a name only one client has.\n"
    "\n"
    "  send   the client sends a UDP datagram to each router address every MS\n"
    "         milliseconds (1000), N times (60), for SECONDS at most (60), in the\n"
    "         background, so the bridge and the neighbour table learn it\n"
    "  quiet  it stops sending        leave  quiet, and its link goes down\n"
    "  back   its link comes up       move   its link goes behind PORT\n"
    "  exec   runs COMMAND in the client's network namespace\n"
    "\n"
    "Exit status: 0 done, 1 failed, 2 usage error; exec: the command's.\n";

int usage_error(const std::string &why)
{
    fprintf(stderr, "lan-net: %s\n%s", why.c_str(), kUsage);
    return 2;
}

int failed(const std::string &why)
{
    fprintf(stderr, "lan-net: %s\n", why.c_str());
    return 1;
}

bool parse_number(const char *text, unsigned long max, unsigned &out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const unsigned long v = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max)
        return false;
    out = static_cast<unsigned>(v);
    return true;
}

int list()
{
    hgw::sim::LanNet net;
    std::string error;
    if (!hgw::sim::lan_load(net, error))
        return failed(error);
    printf("%-17s  %-15s  %-13s  %-9s  %-4s  %-7s  %s\n", "MAC", "IPV4", "IPV6", "PORT", "LINK",
           "TRAFFIC", "NAME");
    for (const hgw::sim::LanClient &c : net.clients) {
        const bool sending = c.sender > 0 && kill(c.sender, 0) == 0;
        printf("%-17s  %-15s  %-13s  %-9s  %-4s  %-7s  %s\n", c.mac.c_str(),
               c.ipv4.empty() ? "-" : c.ipv4.c_str(), c.ipv6.empty() ? "-" : c.ipv6.c_str(),
               c.port.c_str(), c.link_up ? "up" : "down", sending ? "yes" : "-", c.name.c_str());
    }
    return 0;
}

// The clients a CLIENT|all operand names.
bool clients_of(const std::string &which, std::vector<std::string> &out, std::string &error)
{
    if (which != "all") {
        out.push_back(which);
        return true;
    }
    hgw::sim::LanNet net;
    if (!hgw::sim::lan_load(net, error))
        return false;
    for (const hgw::sim::LanClient &c : net.clients)
        out.push_back(c.mac);
    return true;
}

int send(int argc, char **argv)
{
    hgw::sim::TrafficPlan plan;
    std::string which;
    for (int i = 2; i < argc; i++) {
        const std::string arg = argv[i];
        const char *value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool ok = true;
        if (arg == "--count")
            ok = parse_number(value, hgw::sim::kMaxTrafficCount, plan.count), i++;
        else if (arg == "--every")
            ok = parse_number(value, hgw::sim::kMaxTrafficSeconds * 1000ul, plan.every_ms), i++;
        else if (arg == "--for")
            ok = parse_number(value, hgw::sim::kMaxTrafficSeconds, plan.for_s), i++;
        else if (arg[0] == '-' || !which.empty())
            return usage_error("unexpected '" + arg + "'");
        else
            which = arg;
        if (!ok)
            return usage_error(arg + " wants a number");
    }
    if (which.empty())
        return usage_error("send wants a CLIENT or all");
    const std::string bad = hgw::sim::traffic_plan_error(plan);
    if (!bad.empty())
        return usage_error(bad);
    std::vector<std::string> clients;
    std::string error;
    if (!clients_of(which, clients, error))
        return failed(error);
    for (const std::string &c : clients)
        if (!hgw::sim::lan_send(c, plan, error))
            return failed(error);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage_error("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        fputs(kUsage, stdout);
        return 0;
    }
    hgw::sim::require_sandbox("lan-net");
    std::string error;
    if (!hgw::sim::in_sandbox_network(error))
        return failed(error);

    if (command == "up") {
        pid_t owner = getppid();
        const char *config = nullptr;
        for (int i = 2; i < argc; i++) {
            unsigned pid;
            if (strcmp(argv[i], "--owner") == 0) {
                if (!parse_number(i + 1 < argc ? argv[++i] : nullptr, 0x7fffffff, pid) || pid == 0)
                    return usage_error("--owner wants a process id");
                owner = static_cast<pid_t>(pid);
            } else if (config == nullptr && argv[i][0] != '-') {
                config = argv[i];
            } else {
                return usage_error(std::string("unexpected '") + argv[i] + "'");
            }
        }
        if (config == nullptr)
            return usage_error("up wants a CONFIG");
        hgw::sim::LanConfig lan;
        if (!hgw::sim::load_lan_config(config, lan, error))
            return failed(std::string(config) + ": " + error);
        if (!hgw::sim::lan_up(lan, owner, error))
            return failed(error);
        printf("lan-net: %zu clients up behind %s\n", lan.hosts.size() + lan.clients.size(),
               hgw::sim::kLanBridge);
        return 0;
    }
    if (command == "down" || command == "list") {
        if (argc != 2)
            return usage_error(command + " takes no operand");
        if (command == "list")
            return list();
        return hgw::sim::lan_down(error) ? 0 : failed(error);
    }
    if (command == "send")
        return send(argc, argv);
    if (command == "quiet" || command == "leave" || command == "back") {
        if (argc != 3)
            return usage_error(command + " wants one CLIENT");
        std::vector<std::string> clients;
        if (command == "quiet") {
            if (!clients_of(argv[2], clients, error))
                return failed(error);
        } else {
            clients.push_back(argv[2]);
        }
        for (const std::string &c : clients) {
            const bool ok = command == "quiet"   ? hgw::sim::lan_quiet(c, error)
                            : command == "leave" ? hgw::sim::lan_leave(c, error)
                                                 : hgw::sim::lan_back(c, error);
            if (!ok)
                return failed(error);
        }
        return 0;
    }
    if (command == "move") {
        if (argc != 4)
            return usage_error("move wants a CLIENT and a PORT");
        return hgw::sim::lan_move(argv[2], argv[3], error) ? 0 : failed(error);
    }
    if (command == "exec") {
        if (argc < 4)
            return usage_error("exec wants a CLIENT and a COMMAND");
        const int status = hgw::sim::lan_exec(argv[2], std::vector<std::string>(argv + 3, argv + argc), error);
        if (status < 0)
            return failed(error);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return usage_error("unknown command '" + command + "'");
}
