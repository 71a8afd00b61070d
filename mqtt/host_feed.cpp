// SPDX-License-Identifier: MIT
#include "host_feed.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/clock.h"
#include "common/mac_text.h"
#include "host_records.h"
#include "envelope.h"
#include "host_record.h"
#include "json_out.h"
#include "lan_lists.h"
#include "mesh.h"

namespace hgwmqtt {

using hgwcli::Active;
using hgwcli::ActiveReason;
using hgwcli::HostContext;
using hgwcli::KernelEvent;
using hgwcli::LanEvent;
using hgwcli::LanHost;
using hgwcli::LanView;
using hgwcli::Presence;

namespace {

void out_of_memory()
{
    // cJSON prints fail only for memory, and nothing useful can follow.
    fputs("hgwlan-mqtt: out of memory\n", stderr);
    exit(1);
}

} // namespace

HostFeed::HostFeed(const Options &options, const Topics &topics, Sink sink)
    : o_(options), topics_(topics), sink_(sink)
{
    hosts_options_.away_after_s = o_.away_after;
    for (size_t i = 0; i < o_.lan.size(); i++)
        lan_names_.push(o_.lan[i].name);
    if (!lan_names_.empty()) {
        hosts_options_.lan = lan_names_.data();
        hosts_options_.lan_count = lan_names_.size();
    }
}

void HostFeed::warn(const char *format, ...) const
{
    if (o_.quiet)
        return;
    va_list ap;
    va_start(ap, format);
    fputs("hgwlan-mqtt: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
    va_end(ap);
}

bool HostFeed::start()
{
    switch (lan_.open()) {
    case hgwcli::LanWatch::OpenFailure::kNone: break;
    case hgwcli::LanWatch::OpenFailure::kInotify:
        snprintf(problem_, sizeof problem_, "cannot watch for changes (inotify): %s", strerror(errno));
        return false;
    case hgwcli::LanWatch::OpenFailure::kTableDir:
        snprintf(problem_, sizeof problem_, "cannot watch /var: %s", strerror(errno));
        return false;
    }
    // Watched first, then read: a change in between is seen again; the
    // kernel likewise subscribes before it reads its tables.
    const int64_t wall = hgw::wall_clock_ms();
    reload_table(wall);
    if (current_ < 0)
        warn("the LAN host table cannot be read: no host is published until it can");
    if (!lan_.open_kernel())
        warn("kernel tables cannot be read (%s); presence is unknown", lan_.kernel().problem());
    update_kernel(wall);
    publish_view(wall);
    agents_update(wall, true, false);
    return true;
}

const DhcpClientEntry *HostFeed::lease_of(const uint8_t mac[6]) const
{
    if (!o_.leases)
        return nullptr;
    const long at = hgwcli::lease_slot(leases_, mac);
    return at >= 0 ? &leases_[static_cast<size_t>(at)] : nullptr;
}

void HostFeed::touch(const uint8_t mac[6])
{
    if (touched(mac))
        return;
    for (int i = 0; i < 6; i++)
        touched_.push(mac[i]);
}

bool HostFeed::touched(const uint8_t mac[6]) const
{
    for (size_t i = 0; i + 6 <= touched_.size(); i += 6)
        if (memcmp(&touched_[i], mac, 6) == 0)
            return true;
    return false;
}

void HostFeed::event(cJSON *json)
{
    const hgwcli::Json owner(json);
    Text payload, topic;
    if (!hgwcli::json_text(json, false, payload))
        out_of_memory();
    topics_.events(topic);
    sink_.send(sink_.ctx, topic.c_str(), payload.c_str(), payload.size(), false);
}

void HostFeed::retain(const Text &topic, const cJSON *json)
{
    Text payload;
    if (!hgwcli::json_text(json, false, payload))
        out_of_memory();
    if (sink_.retained->set(topic.c_str(), payload.c_str(), payload.size()))
        sink_.send(sink_.ctx, topic.c_str(), payload.c_str(), payload.size(), true);
}

void HostFeed::reload_table(int64_t wall_ms)
{
    const int next = current_ == 0 ? 1 : 0;
    if (!hgwcli::load_table(snapshots_[next], devices_))
        return;   // tried again at the next change, against the last table seen
    const int before = current_;
    current_ = next;
    table_reloaded_ = true;
    if (o_.leases) {
        // This signals the DHCP server: once per settled change, and only
        // when asked for.
        if (hgwcli::fetch_leases(leases_) != 0)
            leases_.resize(0);
    }
    if (before < 0)
        return;   // the first table is where the comparing starts
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    hgwcli::diff_hosts(snapshots_[before], snapshots_[next],
                       [&](LanEvent e, const hgwcli::Host *a, const hgwcli::Host *b) {
                           const hgwcli::Host &h = b != nullptr ? *b : *a;
                           event(hgwcli::host_event_json(e, a, b, lease_of(h.mac), at_));
                           touch(h.mac);
                           return true;
                       });
}

void HostFeed::update_kernel(int64_t wall_ms)
{
    hgwcli::KernelWatch &kernel = lan_.kernel();
    const Array<DhcpClientEntry> &leases = o_.leases ? leases_ : no_leases_;
    table_reloaded_ = false;
    if (!kernel.on()) {
        fallback_.hosts.resize(0);
        fallback_.addresses.resize(0);
        fallback_.lan_interfaces.resize(0);
        fallback_.problem = hgwcli::KernelProblem::kNone;
        hgwcli::merge_hosts(devices_, leases, nullptr, hosts_options_, fallback_);
        return;
    }
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    const hgwcli::Snapshot *table = current_ >= 0 ? &snapshots_[current_] : nullptr;
    kernel.update(devices_, leases, hosts_options_, wall_ms, [&](const KernelEvent &k) {
        const uint8_t *mac = k.host->mac;
        event(hgwcli::kernel_event_json(k, table != nullptr ? table->find(mac) : nullptr,
                                        lease_of(mac), at_));
        touch(mac);
        return true;
    });
    if (!kernel.on()) {
        warn("kernel tables cannot be read (%s); presence is unknown", kernel.problem());
        update_kernel(wall_ms);   // the merge without it
    }
}

void HostFeed::publish_record(const HostContext &c, const LanHost &h, const Presence *presence)
{
    Text topic;
    topics_.host(h.mac, topic);
    hgwcli::Json record(host_record(c, h, presence, at_));
    const Active active = presence != nullptr ? presence->active : h.active;
    // What the record says apart from the ages, which grow at every look:
    // the record goes out again when that changes, not for the clock.
    {
        Text text;
        if (record.get() == nullptr || !steady_text(record.get(), text))
            out_of_memory();
        const bool same = !steady_.set(topic.c_str(), text.c_str(), text.size());
        if (same && sink_.retained->find(topic.c_str()) != nullptr) {
            publish_presence(h.mac, active);
            return;
        }
    }
    retain(topic, record.get());
    if (o_.discovery) {
        hgwcli::Json config(record_config(topics_, h.mac, record.get()));
        topics_.discovery(h.mac, topic);
        retain(topic, config.get());
    }
    publish_presence(h.mac, active);
}

// home or not_home; nothing while it is unknown.
void HostFeed::publish_presence(const uint8_t mac[6], Active active)
{
    if (active == Active::kUnknown)
        return;
    Text topic;
    topics_.presence(mac, topic);
    const char *word = active == Active::kYes ? "home" : "not_home";
    if (sink_.retained->set(topic.c_str(), word, strlen(word)))
        sink_.send(sink_.ctx, topic.c_str(), word, strlen(word), true);
}

// A host out of the view: its last record says it is away now, and its
// presence is not_home; --forget-after counts from here.
void HostFeed::mark_gone(const uint8_t mac[6], ActiveReason reason, int64_t wall_ms)
{
    Text topic;
    topics_.host(mac, topic);
    const Message *last = sink_.retained->find(topic.c_str());
    if (last != nullptr && last->payload_len > 0) {
        hgwcli::Json record(cJSON_ParseWithLength(last->payload, last->payload_len));
        if (record.get() != nullptr) {
            cJSON_ReplaceItemInObjectCaseSensitive(record.get(), "at", cJSON_CreateString(at_));
            cJSON_ReplaceItemInObjectCaseSensitive(record.get(), "active", cJSON_CreateFalse());
            cJSON_ReplaceItemInObjectCaseSensitive(record.get(), "active_reason",
                                                   cJSON_CreateString(hgwcli::reason_name(reason)));
            retain(topic, record.get());
        }
        publish_presence(mac, Active::kNo);
    }
    topics_.host(mac, topic);
    steady_.remove(topic.c_str());
    for (size_t i = 0; i < gone_.size(); i++)
        if (memcmp(gone_[i].mac, mac, 6) == 0)
            return;
    Gone g = {};
    memcpy(g.mac, mac, 6);
    g.since_ms = wall_ms;
    gone_.push(g);
}

// Every host of the view whose record or presence changed; then those
// that had an event and are out of the view.
void HostFeed::publish_view(int64_t wall_ms)
{
    const hgwcli::KernelWatch &kernel = lan_.kernel();
    const bool live = kernel.on();
    const LanView &view = live ? kernel.view() : fallback_;
    const Array<DhcpClientEntry> &leases = o_.leases ? leases_ : no_leases_;
    const HostContext c{&view, &devices_, &leases, live ? &kernel.tables() : nullptr,
                        hgwcli::lease_clock(hgw::split_ms(wall_ms).s), wall_ms};
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    hgwcli::HostIndex index;
    index.build(view);
    for (size_t i = 0; i < view.hosts.size(); i++) {
        const LanHost &h = view.hosts[i];
        publish_record(c, h, live ? &kernel.presence()[i] : nullptr);
        // Back in the view: nothing to forget.
        for (size_t g = 0; g < gone_.size(); g++) {
            if (memcmp(gone_[g].mac, h.mac, 6) == 0) {
                gone_[g] = gone_[gone_.size() - 1];
                gone_.resize(gone_.size() - 1);
                break;
            }
        }
    }
    // Touched but no longer in the view.
    for (size_t i = 0; i + 6 <= touched_.size(); i += 6)
        if (index.find(&touched_[i]) < 0)
            mark_gone(&touched_[i], ActiveReason::kNotSeen, wall_ms);
    touched_.resize(0);
    hosts_ = view.hosts.size();
}

void HostFeed::ready(const pollfd *polled, size_t count, int64_t now_ms)
{
    lan_.ready(polled, count, agents_, now_ms);
    if (lan_.take_kernel_dropped())
        warn("kernel tables cannot be read (%s); presence is unknown", lan_.kernel().problem());
}

int64_t HostFeed::deadline_ms() const
{
    int64_t at = lan_.settle_deadline_ms();
    const auto earlier = [&](int64_t t) {
        if (t >= 0 && (at < 0 || t < at))
            at = t;
    };
    earlier(lan_.away_deadline_ms());
    // Wall-clock deadlines, turned into the monotonic clock.
    const int64_t wall = hgw::wall_clock_ms();
    const int64_t mono = hgw::monotonic_ms();
    if (o_.forget_after > 0)
        for (size_t i = 0; i < gone_.size(); i++)
            earlier(mono + (gone_[i].since_ms + int64_t{o_.forget_after} * 1000 - wall));
    if (stale_at_ms_ >= 0)
        earlier(mono + (stale_at_ms_ - wall));
    if (at >= 0 && at < mono)
        at = mono;
    return at;
}

void HostFeed::tick(int64_t now_ms)
{
    const int64_t wall = hgw::wall_clock_ms();
    bool update = false;
    const int64_t settle = lan_.settle_deadline_ms();
    if (settle >= 0 && settle <= now_ms) {
        lan_.settle_done();
        if (lan_.take_table_dirty())
            reload_table(wall);
        update = table_reloaded_ || lan_.kernel().pending();
        if (lan_.agents_rescan() || lan_.agents_dirty()) {
            const bool rescan = lan_.agents_rescan();
            lan_.clear_agents();
            agents_update(wall, rescan, true);
        }
    }
    const int64_t away = lan_.away_deadline_ms();
    if (away >= 0 && away <= now_ms) {
        if (!lan_.kernel().reread_fdb())
            warn("kernel tables cannot be read (%s); presence is unknown", lan_.kernel().problem());
        update = true;
    }
    if (update) {
        update_kernel(wall);
        publish_view(wall);
    }
    if (stale_at_ms_ >= 0 && stale_at_ms_ <= wall) {
        check_agents_stale(wall, true);
        if (o_.mesh)
            mesh_update(wall);
    }
    if (o_.forget_after > 0)
        forget_due(wall);
}

// The agents' station info files against the last look, each change an
// event as `watch` tells it (report false: the first look, where the
// comparing starts); then the agents that turned stale; with --mesh, the
// clients behind them.
void HostFeed::agents_update(int64_t wall_ms, bool rescan, bool report)
{
    // A directory that cannot be read says nothing about the agents.
    if (rescan && agents_.scan() == hgwcli::AgentPresence::Scan::kFailed)
        return;
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    agents_.settle([&](LanEvent e, const char *agent) {
        if (report)
            event(hgwcli::agent_event_json(e, agent, nullptr, at_));
    });
    check_agents_stale(wall_ms, report);
    if (o_.mesh)
        mesh_update(wall_ms);
}

// Each agent whose file was last written more than --stale-after ago, once
// until it is written again; the next such moment is the feed's deadline.
void HostFeed::check_agents_stale(int64_t wall_ms, bool report)
{
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    stale_at_ms_ = agents_.check_stale(o_.stale_after, wall_ms, [&](const char *agent) {
        if (report)
            event(hgwcli::agent_event_json(LanEvent::kAgentUpdated, agent, "stale", at_));
    });
}

// A host gone for --forget-after: its retained messages cleared, its
// discovery config (and so Home Assistant's entity) removed.
void HostFeed::forget_due(int64_t wall_ms)
{
    for (size_t i = 0; i < gone_.size();) {
        if (gone_[i].since_ms + int64_t{o_.forget_after} * 1000 > wall_ms) {
            i++;
            continue;
        }
        Text topic;
        for (int which = 0; which < 3; which++) {
            if (which == 0)
                topics_.host(gone_[i].mac, topic);
            else if (which == 1)
                topics_.presence(gone_[i].mac, topic);
            else
                topics_.discovery(gone_[i].mac, topic);
            // The clear stays in the retained set, so that a reconnect
            // sends it again: one made while the broker is away is not lost.
            if (sink_.retained->find(topic.c_str()) != nullptr &&
                sink_.retained->set(topic.c_str(), "", 0))
                sink_.send(sink_.ctx, topic.c_str(), "", 0, true);
            steady_.remove(topic.c_str());
        }
        gone_[i] = gone_[gone_.size() - 1];
        gone_.resize(gone_.size() - 1);
    }
}

// The wired clients behind the agents: each client's row of `mesh --json`
// as its record, with "agent"; home while an agent that is not stale lists
// it, not_home once none does or its agent went stale.
void HostFeed::mesh_update(int64_t wall_ms)
{
    hgwcli::Mesh mesh;
    hgwcli::add_agent_clients(mesh, o_.stale_after);
    memcpy(at_, hgwcli::time_text(wall_ms).text, sizeof at_);
    Array<uint8_t> listed;
    const cJSON *row = nullptr;
    cJSON_ArrayForEach(row, mesh.clients.get())
    {
        uint8_t mac[6];
        const char *mac_text = hgwcli::text_of(row, "mac");
        if (hgwcli::is_true(row, "local") || mac_text == nullptr || !hgw::parse_mac(mac_text, mac))
            continue;
        // The LAN's own view of a MAC comes first: the mesh only adds hosts.
        Text topic;
        topics_.host(mac, topic);
        if (steady_.find(topic.c_str()) != nullptr)
            continue;
        bool seen = false;
        for (size_t i = 0; i + 6 <= listed.size() && !seen; i += 6)
            seen = memcmp(&listed[i], mac, 6) == 0;
        const bool home = !hgwcli::is_true(row, "stale");
        if (seen && !home)
            continue;   // a MAC behind two agents: home when either says so
        if (!seen)
            for (int i = 0; i < 6; i++)
                listed.push(mac[i]);
        hgwcli::Json record(with_envelope(cJSON_Duplicate(row, true), at_));
        retain(topic, record.get());
        if (o_.discovery) {
            hgwcli::Json config(record_config(topics_, mac, record.get()));
            topics_.discovery(mac, topic);
            retain(topic, config.get());
        }
        publish_presence(mac, home ? Active::kYes : Active::kNo);
        for (size_t g = 0; g < gone_.size(); g++) {
            if (memcmp(gone_[g].mac, mac, 6) == 0) {
                gone_[g] = gone_[gone_.size() - 1];
                gone_.resize(gone_.size() - 1);
                break;
            }
        }
    }
    // Listed before, by no agent now.
    for (size_t i = 0; i + 6 <= mesh_macs_.size(); i += 6) {
        bool still = false;
        for (size_t j = 0; j + 6 <= listed.size() && !still; j += 6)
            still = memcmp(&listed[j], &mesh_macs_[i], 6) == 0;
        if (!still)
            mark_gone(&mesh_macs_[i], ActiveReason::kNotSeen, wall_ms);
    }
    mesh_macs_.resize(0);
    for (size_t i = 0; i < listed.size(); i++)
        mesh_macs_.push(listed[i]);
}

} // namespace hgwmqtt
