// SPDX-License-Identifier: MIT
#include "lan_watch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/inotify.h>
#include <unistd.h>

#include "envelope.h"
#include "common/mac_text.h"
#include "common/run_files.h"
#include "format.h"
#include "json_out.h"
#include "lan_lists.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

// The directories watched for the table and the station info directory to
// appear, and the names looked for in them.
constexpr char kTableDir[] = "/var";
constexpr char kStaParent[] = "/var/tmp";
constexpr bool is_parent(const char *dir, const char *path)
{
    size_t i = 0;
    for (; dir[i] != '\0'; i++)
        if (dir[i] != path[i])
            return false;
    for (size_t j = i + 1; path[j] != '\0'; j++)
        if (path[j] == '/')
            return false;
    return path[i] == '/';
}
static_assert(is_parent(kTableDir, hgw::kHostTablePath) && is_parent(kStaParent, hgw::kStaInfoDir));
constexpr const char *kTableName = hgw::kHostTablePath + sizeof kTableDir;
constexpr const char *kStaName = hgw::kStaInfoDir + sizeof kStaParent;

constexpr uint32_t kDirEntries = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

void add_port(cJSON *o, const char *key, const char *port)
{
    if (port != nullptr)
        add_text(o, key, port);
    else
        add_null(o, key);
}

} // namespace

LanWatch::OpenFailure LanWatch::open()
{
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_)
        return OpenFailure::kInotify;
    table_dir_wd_ = inotify_add_watch(fd_.get(), kTableDir, kDirEntries);
    if (table_dir_wd_ < 0)
        return OpenFailure::kTableDir;
    watch_table();
    watch_agents();
    return OpenFailure::kNone;
}

// The table's own watch sees changes made in place; the directory's sees it
// come, go or be replaced, and then the file's watch follows the new file.
void LanWatch::watch_table()
{
    const int wd = inotify_add_watch(fd_.get(), hgw::kHostTablePath, IN_MODIFY);
    if (table_wd_ >= 0 && wd != table_wd_)
        inotify_rm_watch(fd_.get(), table_wd_);
    table_wd_ = wd;
}

// The station info directory exists only on a controller, and may come
// later: until it does, its parent is watched for it.
void LanWatch::watch_agents()
{
    inotify_rm_watch(fd_.get(), sta_wd_);
    inotify_rm_watch(fd_.get(), sta_parent_wd_);
    // Not through a link: a link is refused, and its parent watched.
    sta_wd_ = inotify_add_watch(fd_.get(), hgw::kStaInfoDir,
                                kDirEntries | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_DONT_FOLLOW);
    sta_parent_wd_ = sta_wd_ >= 0 ? -1
                                  : inotify_add_watch(fd_.get(), kStaParent,
                                                      IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

// Takes every queued event; true when one of them matters.
bool LanWatch::read_events(AgentPresence &agents)
{
    alignas(inotify_event) char buffer[4096];
    bool relevant = false;
    for (;;) {
        const ssize_t n = read(fd_.get(), buffer, sizeof buffer);
        if (n <= 0)
            return relevant;
        for (const char *p = buffer; p < buffer + n;) {
            const auto *e = reinterpret_cast<const inotify_event *>(p);
            p += sizeof(inotify_event) + e->len;
            const char *name = e->len > 0 ? e->name : "";
            if (e->mask & IN_Q_OVERFLOW) {
                table_dirty_ = agents_rescan_ = true;
            } else if (e->wd == table_wd_) {
                table_dirty_ = true;
            } else if (e->wd == table_dir_wd_ && strcmp(name, kTableName) == 0) {
                watch_table();
                table_dirty_ = true;
            } else if (e->wd == sta_wd_ && (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))) {
                watch_agents();
                agents_rescan_ = true;
            } else if (e->wd == sta_wd_ &&
                       // The event names the file: no rescan. Written or put
                       // in place: there (updated, if it was there before).
                       agents.touch(name, e->mask & (IN_MODIFY | IN_CREATE | IN_MOVED_TO))) {
                agents_dirty_ = true;
            } else if (e->wd == sta_parent_wd_ && strcmp(name, kStaName) == 0) {
                watch_agents();
                agents_rescan_ = true;
            } else {
                continue;
            }
            relevant = true;
        }
    }
}

size_t LanWatch::fds(pollfd *out) const
{
    out[0] = {fd_.get(), POLLIN, 0};
    if (!kernel_.on())
        return 1;
    out[1] = {kernel_.fd(), POLLIN, 0};
    return 2;
}

void LanWatch::ready(const pollfd *polled, size_t count, AgentPresence &agents, int64_t now)
{
    bool changed = count > 0 && (polled[0].revents & POLLIN) != 0 && read_events(agents);
    if (count > 1 && kernel_.on() && polled[1].revents != 0) {
        if (kernel_.take_notifications())
            changed = true;
        else if (!kernel_.on())
            kernel_dropped_ = true;
    }
    if (!changed)
        return;
    last_ms_ = now;
    if (!pending_)
        first_ms_ = now;
    pending_ = true;
}

int64_t LanWatch::settle_deadline_ms() const noexcept
{
    if (!pending_)
        return -1;
    return first_ms_ + kSettleCapMs < last_ms_ + kSettleMs ? first_ms_ + kSettleCapMs
                                                          : last_ms_ + kSettleMs;
}

void devices_of(const Snapshot &snapshot, Array<LanDevInfo> &devices)
{
    devices.resize(0);
    for (const Host &h : snapshot.hosts()) {
        if (h.shadowed)
            continue;
        LanDevInfo d = {};
        d.ip_addr = h.ip;
        memcpy(d.mac, h.mac, sizeof d.mac);
        memcpy(d.dev_name, h.name, sizeof d.dev_name);
        d.conn_type = h.wired ? 1 : 0;
        memcpy(d.conn_ifname, h.ifname, sizeof d.conn_ifname);
        d.port = h.port;
        devices.push(d);
    }
}

bool load_table(Snapshot &snapshot, Array<LanDevInfo> &devices)
{
    LanNetInfoEntry *table = nullptr;
    int count = 0;
    int status;
    {
        LibraryCall call_guard;
        status = get_lan_net_info(&table, &count);
    }
    if (status != 0 || table == nullptr) {
        free(table);
        return false;
    }
    const size_t n = static_cast<size_t>(count > 0 ? count : 0);
    snapshot.take(table, n);
    devices.resize(0);
    for (size_t i = 0; i < n; i++) {
        const LanNetInfoEntry &e = table[i];
        const Host *h = &snapshot.hosts()[i];
        // A later record of a MAC seen before is the writer's leftover.
        if (h->shadowed)
            continue;
        LanDevInfo d = {};
        d.ip_addr = e.ip_addr;
        memcpy(d.mac, e.mac, sizeof d.mac);
        memcpy(d.dev_name, h->name, sizeof d.dev_name);
        d.conn_type = e.medium == 0 ? 1 : 0;
        memcpy(d.conn_ifname, e.ifname, sizeof d.conn_ifname);
        d.port = e.port;
        d.conn_time = e.conn_time;
        d.cur_tx_rate = e.tx_rate;
        d.cur_rx_rate = e.rx_rate;
        devices.push(d);
    }
    free(table);
    return true;
}

cJSON *event_object(LanEvent event, const char *at)
{
    cJSON *e = cJSON_CreateObject();
    add_number(e, "schema", kSchemaVersion);
    add_text(e, "event", event_name(event));
    add_text(e, "at", at);
    return e;
}

cJSON *host_event_json(LanEvent e, const Host *before, const Host *after,
                       const DhcpClientEntry *lease, const char *at)
{
    const Host &h = after != nullptr ? *after : *before;
    cJSON *event = event_object(e, at);
    add_text(event, "mac", hgw::mac_colon_lower(h.mac).text);
    add_host_fields(event, h, lease);
    if (e == LanEvent::kChanged) {
        cJSON_AddItemToObject(event, "before", add_host_fields(cJSON_CreateObject(), *before, lease));
        cJSON_AddItemToObject(event, "after", add_host_fields(cJSON_CreateObject(), *after, lease));
    }
    return event;
}

cJSON *kernel_event_json(const KernelEvent &k, const Host *table_host,
                         const DhcpClientEntry *lease, const char *at)
{
    const LanHost &h = *k.host;
    Text name;
    const char *source = best_name(table_host != nullptr ? table_host->name : kNoTableName, h.mac, lease, name);
    cJSON *event = event_object(k.event, at);
    add_text(event, "mac", hgw::mac_colon_lower(h.mac).text);
    add_text(event, "name", name.c_str(), name.size());
    add_text(event, "name_source", source);
    add_port(event, "bridge_port", k.bridge_port);
    if (k.presence.active == Active::kUnknown)
        add_null(event, "active");
    else
        add_bool(event, "active", k.presence.active == Active::kYes);
    add_text(event, "active_reason", reason_name(k.presence.reason));
    if (k.active_last_change_ms >= 0)
        add_text(event, "active_last_change", time_text(k.active_last_change_ms).text);
    else
        add_null(event, "active_last_change");
    if (k.address != nullptr)
        add_text(event, "address", address_text(*k.address).text);
    if (k.event == LanEvent::kChanged) {
        cJSON *before = cJSON_CreateObject();
        add_port(before, "bridge_port", k.bridge_port_before);
        cJSON_AddItemToObject(event, "before", before);
        cJSON *after = cJSON_CreateObject();
        add_port(after, "bridge_port", k.bridge_port);
        cJSON_AddItemToObject(event, "after", after);
    }
    return event;
}

cJSON *agent_event_json(LanEvent e, const char *agent, const char *state, const char *at)
{
    cJSON *event = event_object(e, at);
    add_text(event, "agent", agent);
    if (state != nullptr)
        add_text(event, "state", state);
    return event;
}

} // namespace hgwcli
