// SPDX-License-Identifier: MIT
// The LAN's hosts as the publisher follows them: the table, the kernel and
// (with --leases) the leases, watched as `watch` watches them (lan_watch.h)
// inside the publisher's one poll. Every host's record is the one `hosts
// --json` gives (host_record.h) with "schema" and "at", retained at
// <prefix>/hosts/<mac>; its presence, home or not_home, retained beside it;
// each event, as `watch --json` prints it, on <prefix>/events. A host gone
// for --forget-after has its retained messages cleared; with --mesh the
// wired clients behind the agents are hosts too.
#pragma once

#include <cstddef>
#include <cstdint>

#include <poll.h>

#include "buffer.h"
#include "hgwlan.h"
#include "host_record.h"
#include "host_snapshot.h"
#include "lan_hosts.h"
#include "lan_watch.h"
#include "options.h"
#include "presence.h"
#include "queue.h"
#include "topics.h"

namespace hgwmqtt {

// Where the feed's messages go: retained ones are kept in retained (and
// sent only when their payload changed); send(ctx, ...) hands each message
// to the session or the queue. An empty retained payload clears a topic.
struct Sink {
    RetainedSet *retained;
    void *ctx;
    void (*send)(void *ctx, const char *topic, const char *payload, size_t len, bool retain);
};

class HostFeed {
public:
    HostFeed(const Options &options, const Topics &topics, Sink sink);
    HostFeed(const HostFeed &) = delete;
    HostFeed &operator=(const HostFeed &) = delete;

    // Watches, then reads every source and publishes every host. false
    // when nothing can be watched (why in problem()).
    bool start();
    const char *problem() const noexcept { return problem_; }
    // The hosts published so far.
    size_t hosts() const noexcept { return hosts_; }

    static constexpr size_t kMaxFds = hgwcli::LanWatch::kMaxFds;
    size_t fds(pollfd *out) const { return lan_.fds(out); }
    void ready(const pollfd *polled, size_t count, int64_t now_ms);
    // Monotonic ms of the feed's next deadline (the settle, a host's
    // evidence running out, an agent turning stale, a host to forget), -1
    // for none; at it, call tick().
    int64_t deadline_ms() const;
    void tick(int64_t now_ms);

private:
    struct Gone {
        uint8_t mac[6];
        int64_t since_ms;   // wall clock
    };

    void warn(const char *format, ...) const __attribute__((format(printf, 2, 3)));
    void reload_table(int64_t wall_ms);
    void update_kernel(int64_t wall_ms);
    void publish_view(int64_t wall_ms);
    void publish_presence(const uint8_t mac[6], hgwcli::Active active);
    void publish_record(const hgwcli::HostContext &c, const hgwcli::LanHost &h,
                        const hgwcli::Presence *presence);
    void mark_gone(const uint8_t mac[6], hgwcli::ActiveReason reason, int64_t wall_ms);
    void touch(const uint8_t mac[6]);
    bool touched(const uint8_t mac[6]) const;
    void event(cJSON *json);
    void retain(const Text &topic, const cJSON *json);
    void forget_due(int64_t wall_ms);
    void agents_update(int64_t wall_ms, bool rescan, bool report);
    void check_agents_stale(int64_t wall_ms, bool report);
    void mesh_update(int64_t wall_ms);
    const DhcpClientEntry *lease_of(const uint8_t mac[6]) const;

    const Options &o_;
    const Topics &topics_;
    Sink sink_;
    char problem_[160] = "";
    hgwcli::LanWatch lan_;
    hgwcli::AgentPresence agents_;
    hgwcli::HostsOptions hosts_options_;
    Array<const char *> lan_names_;
    hgwcli::Snapshot snapshots_[2];
    int current_ = -1;
    Array<LanDevInfo> devices_;
    Array<DhcpClientEntry> leases_;
    Array<DhcpClientEntry> no_leases_;
    hgwcli::LanView fallback_;     // the merge without the kernel, when it is dropped
    bool table_reloaded_ = false;
    bool kernel_told_ = false;
    RetainedSet steady_;           // per record topic: the record without its ages
    Array<uint8_t> touched_;       // 6 bytes a MAC: hosts to publish again
    Array<uint8_t> mesh_macs_;     // 6 bytes a MAC: the agents' clients published
    Array<Gone> gone_;             // hosts out of the view, for --forget-after
    int64_t stale_at_ms_ = -1;     // wall clock of the next agent's turn to stale
    size_t hosts_ = 0;
    char at_[32] = "";
};

} // namespace hgwmqtt
