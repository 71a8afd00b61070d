// SPDX-License-Identifier: MIT
#include "lan_traffic.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "sandbox_check.h"

namespace hgw::sim {
namespace {

// Sends small UDP datagrams to a list of numeric addresses at a fixed interval, blocking the
// caller until the plan runs out. send_traffic checks the plan, then the network namespace, then
// resolves every destination into an address and a socket of its own, so a failure at any of these
// steps returns before anything is sent. After that, send errors are ignored and the result is
// true, even when the owner's end cut the run short.
struct Destination {
    sockaddr_storage address;
    socklen_t length;
    UniqueFd socket;
};

bool resolve(const std::string &text, unsigned short port, Destination &out, std::string &error)
{
    addrinfo hints = {};
    // No name lookup takes place: a host name fails here instead of waiting on DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    const std::string service = std::to_string(port);
    const int rc = getaddrinfo(text.c_str(), service.c_str(), &hints, &found);
    if (rc != 0) {
        error = "not a numeric address: " + text + " (" + gai_strerror(rc) + ")";
        return false;
    }
    memcpy(&out.address, found->ai_addr, found->ai_addrlen);
    out.length = found->ai_addrlen;
    out.socket = UniqueFd(socket(found->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    freeaddrinfo(found);
    if (!out.socket) {
        error = "socket for " + text + ": " + strerror(errno);
        return false;
    }
    return true;
}

bool owner_alive(pid_t owner)
{
    // Signal 0 only tests for existence, and EPERM still means that the process exists. Owner 0 is
    // tested first because kill(0, 0) would address the caller's own process group.
    return owner == 0 || kill(owner, 0) == 0 || errno == EPERM;
}

void add_ms(timespec &t, unsigned ms)
{
    t.tv_sec += ms / 1000;
    // At most 999999999 + 999000000, which fits a 32-bit long and needs only one carry.
    t.tv_nsec += static_cast<long>(ms % 1000) * 1000000;
    if (t.tv_nsec >= 1000000000) {
        t.tv_sec++;
        t.tv_nsec -= 1000000000;
    }
}

bool before(const timespec &a, const timespec &b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

} // namespace

std::string traffic_plan_error(const TrafficPlan &plan)
{
    if (plan.count < 1 || plan.count > kMaxTrafficCount)
        return "count must be 1 to " + std::to_string(kMaxTrafficCount);
    if (plan.every_ms < kMinTrafficEveryMs || plan.every_ms > kMaxTrafficSeconds * 1000)
        return "interval must be " + std::to_string(kMinTrafficEveryMs) + " ms to " +
               std::to_string(kMaxTrafficSeconds) + " s";
    if (plan.for_s < 1 || plan.for_s > kMaxTrafficSeconds)
        return "duration must be 1 to " + std::to_string(kMaxTrafficSeconds) + " s";
    if (plan.port == 0)
        return "port must not be 0";
    return "";
}

bool send_traffic(const TrafficPlan &plan, const std::vector<std::string> &destinations,
                  std::string &error)
{
    error = traffic_plan_error(plan);
    if (!error.empty())
        return false;
    if (!in_sandbox_network(error))
        return false;
    std::vector<Destination> to(destinations.size());
    for (size_t i = 0; i < destinations.size(); i++) {
        if (!resolve(destinations[i], plan.port, to[i], error))
            return false;
    }
    timespec next, end;
    clock_gettime(CLOCK_MONOTONIC, &next);
    end = next;
    add_ms(end, plan.for_s * 1000);
    static const char kPayload[] = "hgwlan simulated client";
    // With every_ms 1000 and for_s 5, rounds are due at 0, 1, 2, 3 and 4 s; the one due at 5 s is
    // not before end, so a count of 60 ends after 5.
    for (unsigned sent = 0; sent < plan.count && before(next, end) && owner_alive(plan.owner);
         sent++) {
        for (Destination &d : to) {
            // ENETUNREACH, EHOSTUNREACH, ...: this round is lost, as on a real link.
            (void)sendto(d.socket.get(), kPayload, sizeof kPayload - 1, MSG_DONTWAIT,
                         reinterpret_cast<const sockaddr *>(&d.address), d.length);
        }
        // Counted from the scheduled time, not from now, so a slow round does not shift the later
        // ones.
        add_ms(next, plan.every_ms);
        if (sent + 1 < plan.count && before(next, end)) {
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
        }
    }
    return true;
}

} // namespace hgw::sim
