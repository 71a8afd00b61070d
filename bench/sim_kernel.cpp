// SPDX-License-Identifier: MIT
#include "sim_kernel.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/mac_text.h"

namespace hgw::bench {
namespace {

constexpr char kBridge[] = "br-lan";
constexpr char kBatchPath[] = "/var/tmp/hgwlan-bench-kernel.batch";

std::string mac_text(const unsigned char *mac)
{
    return hgw::mac_colon_lower(mac).text;
}

// One batch file through iproute2 (ip or bridge): one process and one
// netlink socket for thousands of entries.
bool run_batch(const char *tool, const std::string &lines, std::string &why)
{
    {
        std::ofstream out(kBatchPath, std::ios::trunc);
        out << lines;
        if (!out) {
            why = std::string("cannot write ") + kBatchPath;
            return false;
        }
    }
    const std::string command = std::string(tool) + " -batch " + kBatchPath;
    const int status = system(command.c_str());
    unlink(kBatchPath);
    if (status != 0) {
        why = command + " failed (status " + std::to_string(status) + ")";
        return false;
    }
    return true;
}

bool build(const std::vector<LanNetInfoEntry> &hosts, std::string &why)
{
    std::set<std::string> ports;
    for (const LanNetInfoEntry &h : hosts)
        ports.insert(h.ifname);
    // Up, since a bridge takes a dynamic entry only on a port that
    // forwards; without addresses (addrgenmode none, no IPv4) and without
    // multicast snooping, so that they have next to nothing to send. The
    // ageing time outlasts a whole run.
    std::string links = std::string("link add ") + kBridge +
                        " type bridge ageing_time 360000 mcast_snooping 0\n" + "link set " +
                        kBridge + " addrgenmode none\n";
    for (const std::string &port : ports) {
        const std::string peer = port + "-c";
        links += "link add " + port + " type veth peer name " + peer + "\n";
        links += "link set " + port + " addrgenmode none\n";
        links += "link set " + peer + " addrgenmode none\n";
        links += "link set " + port + " master " + kBridge + "\n";
        links += "link set " + peer + " up\n";
        links += "link set " + port + " up\n";
    }
    links += std::string("link set ") + kBridge + " up\n";
    if (!run_batch("ip", links, why))
        return false;

    std::string neighbours, fdb;
    neighbours.reserve(hosts.size() * 160);
    fdb.reserve(hosts.size() * 64);
    for (size_t i = 0; i < hosts.size(); i++) {
        const LanNetInfoEntry &h = hosts[i];
        const std::string mac = mac_text(h.mac);
        char v4[INET_ADDRSTRLEN];
        in_addr a = {h.ip_addr};
        inet_ntop(AF_INET, &a, v4, sizeof v4);
        char v6[48];
        const auto n = static_cast<unsigned>(i + 2);
        snprintf(v6, sizeof v6, "fd00:1::%x:%x", n >> 16, n & 0xffff);
        neighbours += std::string("neigh add ") + v4 + " lladdr " + mac + " dev " + kBridge +
                      " nud reachable extern_learn\n";
        neighbours += std::string("neigh add ") + v6 + " lladdr " + mac + " dev " + kBridge +
                      " nud stale extern_learn\n";
        fdb += "fdb add " + mac + " dev " + h.ifname + " master dynamic\n";
    }
    return run_batch("ip", neighbours, why) && run_batch("bridge", fdb, why);
}

} // namespace

SimKernel::~SimKernel()
{
    for (const Lan &l : lans_)
        close(l.ns_fd);
}

bool SimKernel::use(const std::vector<LanNetInfoEntry> &hosts, std::string &why)
{
    for (const Lan &l : lans_) {
        if (l.hosts != hosts.size())
            continue;
        if (setns(l.ns_fd, CLONE_NEWNET) == 0)
            return true;
        why = std::string("setns: ") + strerror(errno);
        return false;
    }
    // A fresh namespace, empty but for its loopback; the children that run
    // iproute2 and the command inherit it.
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("no network namespace of our own: ") + strerror(errno);
        return false;
    }
    const int fd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("/proc/thread-self/ns/net: ") + strerror(errno);
        return false;
    }
    lans_.push_back({hosts.size(), fd});
    if (!build(hosts, why)) {
        // Not kept: the next try starts from a fresh namespace.
        close(fd);
        lans_.pop_back();
        return false;
    }
    return true;
}

SimKernel &kernel()
{
    static SimKernel k;
    return k;
}

} // namespace hgw::bench
