// SPDX-License-Identifier: MIT
#include "publisher.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <poll.h>
#include <unistd.h>

#include "common/clock.h"
#include "host_records.h"
#include "identity.h"
#include "queue.h"
#include "session.h"
#include "topics.h"

namespace hgwmqtt {
namespace {

// A stop waits this long for the broker to take `offline`, well within the
// second a supervisor gives.
constexpr int64_t kStopWaitMs = 500;

volatile sig_atomic_t g_stop = 0;

void on_stop(int)
{
    g_stop = 1;
}

// SIGTERM and SIGINT stay blocked except inside ppoll, so a stop is never
// missed between a check and the wait.
void install_handlers(sigset_t &waiting_mask)
{
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A broker that goes away mid-write must not end us.
    signal(SIGPIPE, SIG_IGN);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &waiting_mask);
    sigdelset(&waiting_mask, SIGINT);
    sigdelset(&waiting_mask, SIGTERM);
}

// Waits on the session's socket until deadline_ms (monotonic) or a signal.
void wait_once(Session &session, int64_t deadline_ms, const sigset_t &mask)
{
    pollfd p = {session.fd(), session.events(), 0};
    int64_t left = deadline_ms - hgw::monotonic_ms();
    if (left < 0)
        left = 0;
    const hgw::SecondsAndMs split = hgw::split_ms(left);
    timespec timeout = {static_cast<time_t>(split.s), static_cast<long>(split.ms) * 1000000L};
    const int n = ppoll(&p, p.fd >= 0 ? 1 : 0, &timeout, &mask);
    if (n > 0 && p.fd >= 0)
        session.ready(p.revents, hgw::monotonic_ms());
    session.tick(hgw::monotonic_ms());
}

void warn(const Options &o, const char *line)
{
    if (!o.quiet)
        fprintf(stderr, "hgwlan-mqtt: %s\n", line);
}

// After a connection is made: online, then every retained message, then
// what waited in the queue.
void publish_all(Session &session, const Options &o, const char *status, const RetainedSet &retained,
                 OutQueue &queue)
{
    session.publish(status, "online", 6, true);
    for (size_t i = 0; i < retained.size(); i++)
        session.publish(retained[i].topic, retained[i].payload, retained[i].payload_len, true);
    const size_t dropped = queue.take_dropped();
    if (dropped > 0 && !o.quiet)
        fprintf(stderr, "hgwlan-mqtt: %zu event%s dropped while the broker was away (the queue "
                "holds the newest %zu)\n", dropped, dropped == 1 ? "" : "s", kQueueBound);
    while (queue.size() > 0 && session.connected()) {
        const Message &m = queue.front();
        if (!session.publish(m.topic, m.payload, m.payload_len, false))
            break;
        queue.pop();
    }
}

// offline (retained), acknowledged or not within kStopWaitMs, then goodbye.
void stop(Session &session, const char *status, const sigset_t &mask)
{
    int mid = -1;
    if (session.publish(status, "offline", 7, true, &mid)) {
        session.await(mid);
        const int64_t until = hgw::monotonic_ms() + kStopWaitMs;
        while (!session.acknowledged() && session.connected() && hgw::monotonic_ms() < until) {
            const int64_t next = session.deadline_ms() < until ? session.deadline_ms() : until;
            wait_once(session, next, mask);
        }
    }
    session.disconnect();
}

} // namespace

int run(Options &o)
{
    sigset_t mask;
    install_handlers(mask);

    Text why;
    if (o.router_id.empty()) {
        char host_name[256] = {};
        gethostname(host_name, sizeof host_name - 1);
        if (!default_router_id(host_name, o.router_id, why)) {
            warn(o, why.c_str());
            return 1;
        }
    }
    if (o.client_id.empty())
        default_client_id(o.router_id.c_str(), o.client_id);
    const Topics topics(o.prefix.c_str(), o.discovery_prefix.c_str(), o.router_id.c_str());
    Text status;
    topics.status(status);

    RetainedSet retained;
    size_t hosts = 0;
    if (!read_host_messages(o.leases, topics, o.discovery, retained, hosts))
        warn(o, "the LAN host table cannot be read: no host is published until it can");

    Session session;
    if (!session.open(o, o.client_id.c_str(), status.c_str(), why)) {
        warn(o, why.c_str());
        return 1;
    }
    OutQueue queue;
    session.tick(hgw::monotonic_ms());   // the first attempt
    while (g_stop == 0) {
        if (session.fatal() != nullptr) {
            // One line even under --quiet: it is why we end.
            fprintf(stderr, "hgwlan-mqtt: %s\n", session.fatal());
            return 1;
        }
        if (session.take_connected())
            publish_all(session, o, status.c_str(), retained, queue);
        wait_once(session, session.deadline_ms(), mask);
    }
    stop(session, status.c_str(), mask);
    return 0;
}

} // namespace hgwmqtt
