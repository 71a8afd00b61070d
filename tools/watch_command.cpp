// SPDX-License-Identifier: MIT
// watch: the LAN, live. Waits on inotify for the LAN host table (its file
// and its directory, since the table may not exist yet or be replaced) and
// for the controller's station info directory, and on the kernel's
// neighbour and link notifications; after a burst of changes has settled,
// reloads with get_lan_net_info (which never signals the DHCP server),
// merges the hosts with the kernel's tables, and prints one line per host
// that joined, left or changed, turned active or inactive, or gained or
// lost an address, and per agent file added, updated or removed. One poll
// and one deadline (the settle, an agent's turn to stale, a host's evidence
// running out): nothing wakes it while nothing changes.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include "buffer.h"
#include "cli.h"
#include "common/clock.h"
#include "common/mac_text.h"
#include "common/unique_fd.h"
#include "common/whole_io.h"
#include "format.h"
#include "host_snapshot.h"
#include "json_out.h"
#include "kernel_lan.h"
#include "kernel_watch.h"
#include "lan_events.h"
#include "lan_lists.h"
#include "presence.h"
#include "mesh.h"
#include "run_file_checks.h"
#include "station_info.h"

namespace hgwcli {
namespace {

// A burst of writes gives one diff: the reload waits until no event came
// for kSettleMs, but never longer than kSettleCapMs after the first.
constexpr long kSettleMs = 50;
constexpr long kSettleCapMs = 500;
// After SIGINT or SIGTERM, a library call that waits on the table's lock is
// interrupted again this often until it returns.
constexpr long kStopRepeatNs = 10 * 1000 * 1000;

volatile sig_atomic_t g_stop = 0;
timer_t g_timer;
bool g_have_timer = false;

void arm_timer(time_t sec, long nsec)
{
    if (!g_have_timer)
        return;
    itimerspec when = {};
    when.it_value.tv_sec = sec;
    when.it_value.tv_nsec = nsec;
    when.it_interval.tv_nsec = kStopRepeatNs;
    timer_settime(g_timer, 0, &when, nullptr);   // async-signal-safe
}

// SIGINT, SIGTERM, and the timer, which runs only to end the command (at
// --timeout, or to repeat a stop). No SA_RESTART: a wait inside the library
// (the table's lock) returns EINTR, the library returns, and the loop ends
// there. The timer repeats the interruption, since the library asks for the
// lock again after a signal during its first 50 ms.
void on_stop(int)
{
    const int saved = errno;
    g_stop = 1;
    arm_timer(0, kStopRepeatNs);
    errno = saved;
}

void install_handlers()
{
    struct sigaction sa = {};   // an empty mask, no SA_RESTART
    sa.sa_handler = on_stop;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGALRM, &sa, nullptr);
    // A closed pipe is an EPIPE at the next write, and the end.
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = SIGALRM;
    g_have_timer = timer_create(CLOCK_MONOTONIC, &ev, &g_timer) == 0;
}

// ------------------------------------------------------------ output

struct Output {
    bool json = false;
    unsigned long count = 0;    // lines to print; 0: no end
    unsigned long printed = 0;
    int code = -1;              // set when the command is to end
    char at[32] = "";           // the time of the lines being made
    // --leases: the slots of the last lease read, whose host names name
    // hosts the table leaves nameless; null otherwise.
    const Array<DhcpClientEntry> *leases = nullptr;

    const DhcpClientEntry *lease_of(const unsigned char *mac) const
    {
        const long at = leases != nullptr ? lease_slot(*leases, mac) : -1;
        return at >= 0 ? &(*leases)[static_cast<size_t>(at)] : nullptr;
    }

    void stamp() { stamp_at(wall_clock_ms()); }
    __attribute__((noinline)) void stamp_at(int64_t ms)
    {
        const time_t now = hgw::split_ms(ms).s;
        tm t;
        if (json)
            memcpy(at, time_text(ms).text, sizeof at);
        else
            strftime(at, sizeof at, "%Y-%m-%d %H:%M:%S", localtime_r(&now, &t));
    }

    // One whole line straight to the descriptor: flushed as it is made, and
    // a closed pipe (EPIPE, SIGPIPE being ignored) ends the command with 0.
    // One copy of it, not one per kind of line.
    __attribute__((noinline)) bool line(Text &text)
    {
        text.push('\n');
        switch (hgw::write_all_until_stop(fileno(out()), {text.c_str(), text.size()}, g_stop)) {
        case hgw::WriteEnd::kWritten: break;
        case hgw::WriteEnd::kStopped:
        case hgw::WriteEnd::kClosed: code = kOk; return false;
        case hgw::WriteEnd::kFailed:
            code = fail(kNoData, "cannot write standard output: %s", strerror(errno));
            return false;
        }
        if (count != 0 && ++printed >= count) {
            code = kOk;
            return false;
        }
        return true;
    }
};

// Field f in a text line, safe on a terminal; "" for an empty text.
void shown_field(Text &line, const Output &o, const Host &h, unsigned f)
{
    Text value;
    append_field(value, h, f, o.lease_of(h.mac));
    if (value.empty())
        line.append("\"\"");
    else
        append_terminal(line, value.c_str(), value.size());
}

// An event object with its "event" and "at"; null for a text line.
cJSON *event_json(const Output &o, LanEvent event)
{
    if (!o.json)
        return nullptr;
    cJSON *e = cJSON_CreateObject();
    add_number(e, "schema", kSchemaVersion);
    add_text(e, "event", event_name(event));
    add_text(e, "at", o.at);
    return e;
}

bool print_json(Output &o, cJSON *event)
{
    const Json owner(event);
    Text line;
    if (!json_text(event, false, line)) {
        o.code = fail(kNoData, "out of memory for the JSON line");
        return false;
    }
    return o.line(line);
}

bool host_event(Output &o, LanEvent e, const Host *before, const Host *after)
{
    const Host &h = after != nullptr ? *after : *before;
    const hgw::MacText mac = hgw::mac_colon_lower(h.mac);
    if (cJSON *event = event_json(o, e)) {
        add_text(event, "mac", mac.text);
        const DhcpClientEntry *lease = o.lease_of(h.mac);
        add_host_fields(event, h, lease);
        if (e == LanEvent::kChanged) {
            cJSON_AddItemToObject(event, "before",
                                  add_host_fields(cJSON_CreateObject(), *before, lease));
            cJSON_AddItemToObject(event, "after",
                                  add_host_fields(cJSON_CreateObject(), *after, lease));
        }
        return print_json(o, event);
    }
    // The event words padded alike, so that the MACs line up. A change
    // shows "field old -> new" for each field that differs, and the name
    // when it is not one of them.
    Text line;
    line.appendf("%s %-7s %s", o.at, event_name(e), mac.text);
    if (e != LanEvent::kChanged) {
        for (unsigned f = 0; f < kHostFields; f++) {
            line.appendf(" %s=", kHostFieldInfo[f].name);
            shown_field(line, o, h, f);
        }
        return o.line(line);
    }
    const unsigned differ = host_differences(*before, *after);
    if ((differ >> kFieldName & 1) == 0) {
        line.append(" name=");
        shown_field(line, o, h, kFieldName);
    }
    const char *separator = " ";
    for (unsigned f = 0; f < kHostFields; f++) {
        if ((differ >> f & 1) == 0)
            continue;
        line.appendf("%s%s ", separator, kHostFieldInfo[f].name);
        shown_field(line, o, *before, f);
        line.append(" -> ");
        shown_field(line, o, h, f);
        separator = ", ";
    }
    return o.line(line);
}

// state: "stale" for an agent that went quiet, or null.
bool agent_event(Output &o, LanEvent e, const char *agent, const char *state = nullptr)
{
    if (cJSON *event = event_json(o, e)) {
        add_text(event, "agent", agent);
        if (state != nullptr)
            add_text(event, "state", state);
        return print_json(o, event);
    }
    Text line;
    line.appendf("%s %s ", o.at, event_name(e));
    append_terminal(line, agent, strlen(agent));
    if (state != nullptr)
        line.appendf(" state=%s", state);
    return o.line(line);
}

// An address of a host as text.
struct AddressText {
    char text[INET6_ADDRSTRLEN];
};
AddressText address_text(const HostAddress &a)
{
    AddressText t = {};
    if (inet_ntop(a.family, a.address, t.text, sizeof t.text) == nullptr)
        t.text[0] = '\0';
    return t;
}

void add_port(cJSON *o, const char *key, const char *port)
{
    if (port != nullptr)
        add_text(o, key, port);
    else
        add_null(o, key);
}

// A host event of the kernel's side: the host's best name and MAC as the
// table's events carry them, its bridge port and presence, and the address
// or the port before for the events that have one.
bool kernel_event(Output &o, const KernelEvent &k, const Host *table_host)
{
    const LanHost &h = *k.host;
    const hgw::MacText mac = hgw::mac_colon_lower(h.mac);
    static const char kNoName[64] = "";
    Text name;
    const char *source =
        best_name(table_host != nullptr ? table_host->name : kNoName, h.mac, o.lease_of(h.mac), name);
    const AddressText address = k.address != nullptr ? address_text(*k.address) : AddressText{};
    if (cJSON *event = event_json(o, k.event)) {
        add_text(event, "mac", mac.text);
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
            add_text(event, "address", address.text);
        if (k.event == LanEvent::kChanged) {
            cJSON *before = cJSON_CreateObject();
            add_port(before, "bridge_port", k.bridge_port_before);
            cJSON_AddItemToObject(event, "before", before);
            cJSON *after = cJSON_CreateObject();
            add_port(after, "bridge_port", k.bridge_port);
            cJSON_AddItemToObject(event, "after", after);
        }
        return print_json(o, event);
    }
    Text line;
    line.appendf("%s %-7s %s name=", o.at, event_name(k.event), mac.text);
    append_terminal(line, name.c_str(), name.size());
    const auto port = [](const char *p) { return p != nullptr ? p : "-"; };
    switch (k.event) {
    case LanEvent::kChanged:
        line.appendf(" bridge_port %s -> %s", port(k.bridge_port_before), port(k.bridge_port));
        break;
    case LanEvent::kAddressAdded:
    case LanEvent::kAddressRemoved: line.appendf(" address=%s", address.text); break;
    default:
        line.appendf(" reason=%s bridge_port=%s", reason_name(k.presence.reason),
                     port(k.bridge_port));
        break;
    }
    return o.line(line);
}

// ------------------------------------------------------------ the watch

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
static_assert(is_parent(kTableDir, kHostTablePath) && is_parent(kStaParent, kStaInfoDir));
constexpr const char *kTableName = kHostTablePath + sizeof kTableDir;
constexpr const char *kStaName = kStaInfoDir + sizeof kStaParent;

constexpr uint32_t kDirEntries = IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

class Watch {
public:
    Watch(const Args &args, uint32_t stale_after, const HostsOptions &hosts)
    {
        out_.json = args.json();
        initial_ = args.has(kOptInitial);
        read_leases_ = args.has(kOptLeases);
        stale_after_ = stale_after;
        hosts_ = hosts;
    }
    int run(unsigned long count, unsigned long timeout);

private:
    void watch_table();
    void watch_agents();
    bool read_events();
    void settled();
    void reload_table();
    void rescan_agents(bool report);
    void report_agents(bool report);
    void check_stale(bool report);
    void open_kernel();
    bool take_kernel();
    void update_kernel();
    void kernel_dropped();

    Output out_;
    bool initial_ = false;
    bool read_leases_ = false;   // --leases: one lease read per settled change
    Array<DhcpClientEntry> leases_;
    hgw::UniqueFd fd_;
    int table_dir_wd_ = -1, table_wd_ = -1, sta_wd_ = -1, sta_parent_wd_ = -1;
    Snapshot snapshots_[2];
    int current_ = -1;          // the last table seen; -1: none yet
    AgentPresence agents_;
    // agents_dirty_: events to report; agents_rescan_: the directory to be
    // read again (it came back, or events were lost).
    bool table_dirty_ = false, agents_dirty_ = false, agents_rescan_ = false;
    bool refusal_told_ = false;
    uint32_t stale_after_ = kDefaultStaleAfter;
    int64_t stale_at_ms_ = -1; // the next agent's turn to stale, wall clock; -1: none
    bool stale_known_ = false; // every agent's deadline looked at once
    // The kernel's side: the hosts merged with the table's records as
    // devices, and the options of that merge.
    KernelWatch kernel_;
    HostsOptions hosts_;
    Array<LanDevInfo> devices_;
    Array<DhcpClientEntry> no_leases_;
    bool table_reloaded_ = false;
    bool ageing_told_ = false;
};

// The table's own watch sees changes made in place; the directory's sees it
// come, go or be replaced, and then the file's watch follows the new file.
void Watch::watch_table()
{
    const int wd = inotify_add_watch(fd_.get(), kHostTablePath, IN_MODIFY);
    if (table_wd_ >= 0 && wd != table_wd_)
        inotify_rm_watch(fd_.get(), table_wd_);
    table_wd_ = wd;
}

// The station info directory exists only on a controller, and may come
// later: until it does, its parent is watched for it.
void Watch::watch_agents()
{
    inotify_rm_watch(fd_.get(), sta_wd_);
    inotify_rm_watch(fd_.get(), sta_parent_wd_);
    // Not through a link: a link is refused, and its parent watched.
    sta_wd_ = inotify_add_watch(fd_.get(), kStaInfoDir,
                                kDirEntries | IN_MODIFY | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_DONT_FOLLOW);
    sta_parent_wd_ = sta_wd_ >= 0 ? -1
                                  : inotify_add_watch(fd_.get(), kStaParent,
                                                      IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
}

// Takes every queued event; true when one of them matters.
bool Watch::read_events()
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
                       agents_.touch(name, e->mask & (IN_MODIFY | IN_CREATE | IN_MOVED_TO))) {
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

void Watch::reload_table()
{
    const int next = current_ == 0 ? 1 : 0;
    if (g_stop || !load_snapshot(snapshots_[next]))
        return;   // tried again at the next change, against the last table seen
    const int before = current_;
    current_ = next;
    table_reloaded_ = true;
    if (read_leases_) {
        // This signals the DHCP server: once per settled change, and only
        // when asked for.
        fetch_leases(leases_);
        out_.leases = &leases_;
    }
    out_.stamp();
    if (before < 0) {
        // The first table seen is where the comparing starts.
        if (initial_)
            for (const Host &h : snapshots_[next].hosts())
                if (!h.shadowed && !host_event(out_, LanEvent::kPresent, nullptr, &h))
                    return;
        return;
    }
    diff_hosts(snapshots_[before], snapshots_[next],
               [&](LanEvent e, const Host *a, const Host *b) { return host_event(out_, e, a, b); });
}

// The agents whose files are in the directory now against those before:
// added, removed, and updated when written meanwhile. A missing directory
// holds none; one that cannot be read otherwise gives nothing.
void Watch::rescan_agents(bool report)
{
    switch (agents_.scan()) {
    case AgentPresence::Scan::kRead:
    case AgentPresence::Scan::kMissing: break;
    case AgentPresence::Scan::kRefused:
        // The receiver stores nothing there; said once, not at every look.
        if (!refusal_told_)
            note("station info directory %s refused: %s; no agents", kStaInfoDir,
                 agents_.problem());
        refusal_told_ = true;
        break;
    case AgentPresence::Scan::kFailed: return;
    }
    stale_known_ = false; // a whole look: every deadline again
    report_agents(report);
}

void Watch::report_agents(bool report)
{
    out_.stamp();
    agents_.settle([&](LanEvent e, const char *agent) {
        if (report && out_.code < 0)
            agent_event(out_, e, agent);
    });
    // The first look finds every deadline; later, a document just written
    // can only bring the next one forward, and a deadline that passes finds
    // the one after it, so an update costs no walk over every agent.
    if (!stale_known_) {
        stale_known_ = true;
        check_stale(report);
        return;
    }
    const int64_t written = agents_.settled_written_ms();
    if (written >= 0) {
        const int64_t at = written + static_cast<int64_t>(stale_after_) * 1000 + 1000;
        if (stale_at_ms_ < 0 || at < stale_at_ms_)
            stale_at_ms_ = at;
    }
}

// Agents that turned stale since the last look: an agent_updated line each.
void Watch::check_stale(bool report)
{
    stale_at_ms_ = agents_.check_stale(stale_after_, wall_clock_ms(), [&](const char *agent) {
        if (report && out_.code < 0) {
            out_.stamp();
            agent_event(out_, LanEvent::kAgentUpdated, agent, "stale");
        }
    });
}

// Subscribed before the kernel's tables are read, so that no change falls
// between the two.
void Watch::open_kernel()
{
    if (!kernel_.open())
        kernel_dropped();
}

void Watch::kernel_dropped()
{
    note("kernel tables cannot be read (%s); no active, inactive or address events",
         kernel_.problem());
}

bool Watch::take_kernel()
{
    if (kernel_.take_notifications())
        return true;
    if (!kernel_.on())
        kernel_dropped();
    return false;
}

// The table's hosts as the merge takes them: the device list's fields that
// the table gives, without the lease join (which would signal the server).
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

void Watch::update_kernel()
{
    if (!kernel_.on())
        return;
    if (table_reloaded_ || current_ < 0) {
        table_reloaded_ = false;
        if (current_ >= 0)
            devices_of(snapshots_[current_], devices_);
    }
    const Array<DhcpClientEntry> &leases = read_leases_ ? leases_ : no_leases_;
    // One time for the lines and for the changes they report.
    const int64_t now = hgw::wall_clock_ms();
    out_.stamp_at(now);
    const Snapshot *table = current_ >= 0 ? &snapshots_[current_] : nullptr;
    kernel_.update(devices_, leases, hosts_, now, [&](const KernelEvent &k) {
        return out_.code < 0 &&
               kernel_event(out_, k, table != nullptr ? table->find(k.host->mac) : nullptr);
    });
    if (!kernel_.on()) {
        kernel_dropped();
        return;
    }
    // The bridge forgets an entry at its ageing time: evidence cannot be
    // older than that, and a host would turn away at the bridge's delete.
    // Said once, when the LAN's bridge is known (it may come later).
    const uint32_t ageing =
        ageing_told_ ? 0 : bridge_ageing_s(kernel_.tables(), kernel_.view().lan_interfaces);
    if (ageing > 0) {
        ageing_told_ = true;
        if (hosts_.away_after_s > ageing)
            note("--away-after %u is longer than the bridge's ageing time (%u s): the bridge "
                 "forgets a quiet host before then",
                 hosts_.away_after_s, ageing);
    }
}

void Watch::settled()
{
    if (table_dirty_) {
        table_dirty_ = false;
        reload_table();
    }
    if ((table_reloaded_ || kernel_.pending()) && out_.code < 0)
        update_kernel();
    if (agents_rescan_ && out_.code < 0) {
        agents_rescan_ = agents_dirty_ = false;
        rescan_agents(true);
    } else if (agents_dirty_ && out_.code < 0) {
        agents_dirty_ = false;
        report_agents(true);
    }
}

int Watch::run(unsigned long count, unsigned long timeout)
{
    out_.count = count;
    fd_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd_)
        return fail(kNoData, "cannot watch for changes (inotify): %s", strerror(errno));
    table_dir_wd_ = inotify_add_watch(fd_.get(), kTableDir, kDirEntries);
    if (table_dir_wd_ < 0)
        return fail(kNoData, "cannot watch %s: %s", kTableDir, strerror(errno));
    watch_table();
    watch_agents();
    install_handlers();
    if (timeout > 0)
        arm_timer(static_cast<time_t>(timeout), 0);
    fflush(out());
    // Watched first, then read: a change in between is seen again. The
    // kernel's side likewise subscribes before it reads its tables.
    rescan_agents(false);
    reload_table();
    if (current_ < 0 && !g_stop)
        note("%s; waiting for it", host_table_problem().text);
    open_kernel();
    update_kernel();   // the kernel's first view, where its comparing starts

    int64_t first = 0, last = 0;
    bool pending = false;
    while (out_.code < 0 && !g_stop) {
        int wait = -1;
        long stale_wait = -1;
        if (stale_at_ms_ >= 0) {
            const int64_t left = stale_at_ms_ - wall_clock_ms();
            stale_wait = left > 0 ? static_cast<long>(left) : 0;
        }
        if (stale_wait == 0) {
            check_stale(true);
            continue;
        }
        // A host's evidence runs out: the bridge table read again, then
        // the view, before anything is said of it.
        long away_wait = -1;
        if (kernel_.away_deadline_ms() >= 0) {
            const int64_t left = kernel_.away_deadline_ms() - hgw::monotonic_ms();
            away_wait = left > 0 ? static_cast<long>(left) : 0;
        }
        if (away_wait == 0) {
            if (!kernel_.reread_fdb())
                kernel_dropped();
            else
                update_kernel();
            continue;
        }
        if (pending) {
            const int64_t deadline = first + kSettleCapMs < last + kSettleMs ? first + kSettleCapMs
                                                                              : last + kSettleMs;
            const int64_t left = deadline - hgw::monotonic_ms();
            if (left <= 0) {
                pending = false;
                settled();
                continue;
            }
            wait = static_cast<int>(left);
        }
        for (const long other : {stale_wait, away_wait})
            if (other > 0 && (wait < 0 || other < wait))
                wait = other > INT_MAX ? INT_MAX : static_cast<int>(other);
        pollfd p[2] = {{fd_.get(), POLLIN, 0}, {kernel_.fd(), POLLIN, 0}};
        const int r = poll(p, kernel_.on() ? 2 : 1, wait);
        if (r < 0 && errno != EINTR)
            return fail(kNoData, "cannot wait for changes: %s", strerror(errno));
        bool changed = r > 0 && (p[0].revents & POLLIN) != 0 && read_events();
        if (r > 0 && kernel_.on() && p[1].revents != 0)
            changed = take_kernel() || changed;
        if (changed) {
            last = hgw::monotonic_ms();
            if (!pending)
                first = last;
            pending = true;
        }
    }
    return out_.code >= 0 ? out_.code : kOk;
}

// A whole number from 1 on.
bool parse_count(const char *text, unsigned long &n)
{
    char *end = nullptr;
    errno = 0;
    n = strtoul(text, &end, 10);
    return text[0] >= '0' && text[0] <= '9' && *end == '\0' && errno == 0 && n > 0 &&
           n <= INT_MAX;
}

// --away-after SECONDS and --lan IFNAME..., as hosts takes them.
bool hosts_options(const Args &args, HostsOptions &options)
{
    if (!away_after(args, options.away_after_s))
        return false;
    if (args.has(kOptLan)) {
        options.lan = args.repeats;
        options.lan_count = args.repeat_count;
    }
    return true;
}

} // namespace

int cmd_watch(const Args &args)
{
    unsigned long count = 0, timeout = 0;
    for (const Option o : {kOptCount, kOptTimeout})
        if (args.has(o) && !parse_count(args.value(o), o == kOptCount ? count : timeout))
            return fail(kUsage, "watch: --%s wants a whole number from 1 on",
                        o == kOptCount ? "count" : "timeout");
    uint32_t stale;
    if (!stale_after(args, stale))
        return kUsage;
    HostsOptions hosts;
    if (!hosts_options(args, hosts))
        return kUsage;
    Watch watch(args, stale, hosts);
    return watch.run(count, timeout);
}

} // namespace hgwcli
