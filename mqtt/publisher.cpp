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
#include "host_feed.h"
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

// Waits on the session's socket and the LAN's sources (feed, unless null)
// until the earlier deadline (monotonic) or a signal. The session's socket
// comes first; it may be closed (-1), which poll skips.
void wait_once(Session &session, HostFeed *feed, const sigset_t &mask, int64_t cap_ms = -1)
{
    pollfd p[1 + HostFeed::kMaxFds];
    p[0] = {session.fd(), session.events(), 0};
    const size_t lan = feed != nullptr ? feed->fds(p + 1) : 0;
    int64_t deadline_ms = session.deadline_ms();
    const int64_t feed_at = feed != nullptr ? feed->deadline_ms() : -1;
    if (feed_at >= 0 && (deadline_ms < 0 || feed_at < deadline_ms))
        deadline_ms = feed_at;
    if (cap_ms >= 0 && (deadline_ms < 0 || cap_ms < deadline_ms))
        deadline_ms = cap_ms;
    int64_t left = deadline_ms - hgw::monotonic_ms();
    if (left < 0)
        left = 0;
    const hgw::SecondsAndMs split = hgw::split_ms(left);
    timespec timeout = {static_cast<time_t>(split.s), static_cast<long>(split.ms) * 1000000L};
    const int n = ppoll(p, 1 + lan, deadline_ms >= 0 ? &timeout : nullptr, &mask);
    const int64_t now = hgw::monotonic_ms();
    if (n > 0 && p[0].fd >= 0 && p[0].revents != 0)
        session.ready(p[0].revents, now);
    session.tick(now);
    if (feed != nullptr) {
        if (n > 0)
            feed->ready(p + 1, lan, now);
        feed->tick(hgw::monotonic_ms());
    }
}

void warn(const Options &o, const char *line)
{
    if (!o.quiet)
        fprintf(stderr, "hgwlan-mqtt: %s\n", line);
}

// Where the feed's messages go: retained ones straight to a connected
// broker (after a reconnect they all go again), events to the broker or,
// while it is away or others wait, to the queue.
struct Outlet {
    Session *session;
    OutQueue *queue;
    const Options *options;
    bool queue_told;   // said once per time away
};

void send_message(void *ctx, const char *topic, const char *payload, size_t len, bool retain)
{
    Outlet &out = *static_cast<Outlet *>(ctx);
    if (retain) {
        if (out.session->connected())
            out.session->publish(topic, payload, len, true);
        return;
    }
    if (out.session->connected() && out.queue->size() == 0 &&
        out.session->publish(topic, payload, len, false))
        return;
    if (!out.session->connected() && !out.queue_told) {
        out.queue_told = true;
        Text line;
        line.appendf("the broker is away: events wait in the queue (the newest %zu are kept)",
                     kQueueBound);
        warn(*out.options, line.c_str());
    }
    out.queue->push(topic, payload, len);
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
            wait_once(session, nullptr, mask, until);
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
    Session session;
    if (!session.open(o, o.client_id.c_str(), status.c_str(), why)) {
        warn(o, why.c_str());
        return 1;
    }
    OutQueue queue;
    Outlet outlet = {&session, &queue, &o, false};
    HostFeed feed(o, topics, Sink{&retained, &outlet, send_message});
    if (!feed.start()) {
        fprintf(stderr, "hgwlan-mqtt: %s\n", feed.problem());
        return 1;
    }
    session.tick(hgw::monotonic_ms());   // the first attempt
    while (g_stop == 0) {
        if (session.fatal() != nullptr) {
            // One line even under --quiet: it is why we end.
            fprintf(stderr, "hgwlan-mqtt: %s\n", session.fatal());
            return 1;
        }
        if (session.take_connected()) {
            outlet.queue_told = false;
            publish_all(session, o, status.c_str(), retained, queue);
        }
        wait_once(session, &feed, mask);
    }
    stop(session, status.c_str(), mask);
    return 0;
}

} // namespace hgwmqtt
