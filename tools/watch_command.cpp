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

#include <poll.h>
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
#include "lan_watch.h"
#include "lan_events.h"
#include "lan_lists.h"
#include "presence.h"
#include "mesh.h"
#include "run_file_checks.h"
#include "station_info.h"

namespace hgwcli {
namespace {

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
    if (o.json)
        return print_json(o, host_event_json(e, before, after, o.lease_of(h.mac), o.at));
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
    if (o.json)
        return print_json(o, agent_event_json(e, agent, state, o.at));
    Text line;
    line.appendf("%s %s ", o.at, event_name(e));
    append_terminal(line, agent, strlen(agent));
    if (state != nullptr)
        line.appendf(" state=%s", state);
    return o.line(line);
}

// A host event of the kernel's side: the host's best name and MAC as the
// table's events carry them, its bridge port and presence, and the address
// or the port before for the events that have one.
bool kernel_event(Output &o, const KernelEvent &k, const Host *table_host)
{
    const LanHost &h = *k.host;
    if (o.json)
        return print_json(o, kernel_event_json(k, table_host, o.lease_of(h.mac), o.at));
    const hgw::MacText mac = hgw::mac_colon_lower(h.mac);
    Text name;
    best_name(table_host != nullptr ? table_host->name : kNoTableName, h.mac, o.lease_of(h.mac), name);
    const AddressText address = k.address != nullptr ? address_text(*k.address) : AddressText{};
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
    void settled();
    void reload_table();
    void rescan_agents(bool report);
    void report_agents(bool report);
    void check_stale(bool report);
    void open_kernel();
    void update_kernel();
    void kernel_dropped();

    Output out_;
    bool initial_ = false;
    bool read_leases_ = false;   // --leases: one lease read per settled change
    Array<DhcpClientEntry> leases_;
    LanWatch lan_;
    Snapshot snapshots_[2];
    int current_ = -1;          // the last table seen; -1: none yet
    AgentPresence agents_;
    bool refusal_told_ = false;
    uint32_t stale_after_ = kDefaultStaleAfter;
    int64_t stale_at_ms_ = -1; // the next agent's turn to stale, wall clock; -1: none
    bool stale_known_ = false; // every agent's deadline looked at once
    // The kernel's side: the hosts merged with the table's records as
    // devices, and the options of that merge.
    KernelWatch &kernel_ = lan_.kernel();
    HostsOptions hosts_;
    Array<LanDevInfo> devices_;
    Array<DhcpClientEntry> no_leases_;
    bool table_reloaded_ = false;
    bool ageing_told_ = false;
};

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
    if (!lan_.open_kernel())
        kernel_dropped();
}

void Watch::kernel_dropped()
{
    note("kernel tables cannot be read (%s); no active, inactive or address events",
         kernel_.problem());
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
    if (lan_.take_table_dirty())
        reload_table();
    if ((table_reloaded_ || kernel_.pending()) && out_.code < 0)
        update_kernel();
    if (lan_.agents_rescan() && out_.code < 0) {
        lan_.clear_agents();
        rescan_agents(true);
    } else if (lan_.agents_dirty() && out_.code < 0) {
        lan_.take_agents_dirty();
        report_agents(true);
    }
}

int Watch::run(unsigned long count, unsigned long timeout)
{
    out_.count = count;
    switch (lan_.open()) {
    case LanWatch::OpenFailure::kNone: break;
    case LanWatch::OpenFailure::kInotify:
        return fail(kNoData, "cannot watch for changes (inotify): %s", strerror(errno));
    case LanWatch::OpenFailure::kTableDir:
        return fail(kNoData, "cannot watch /var: %s", strerror(errno));
    }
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
        if (lan_.away_deadline_ms() >= 0) {
            const int64_t left = lan_.away_deadline_ms() - hgw::monotonic_ms();
            away_wait = left > 0 ? static_cast<long>(left) : 0;
        }
        if (away_wait == 0) {
            if (!kernel_.reread_fdb())
                kernel_dropped();
            else
                update_kernel();
            continue;
        }
        const int64_t settle_at = lan_.settle_deadline_ms();
        if (settle_at >= 0) {
            const int64_t left = settle_at - hgw::monotonic_ms();
            if (left <= 0) {
                lan_.settle_done();
                settled();
                continue;
            }
            wait = static_cast<int>(left);
        }
        for (const long other : {stale_wait, away_wait})
            if (other > 0 && (wait < 0 || other < wait))
                wait = other > INT_MAX ? INT_MAX : static_cast<int>(other);
        pollfd p[LanWatch::kMaxFds];
        const size_t n = lan_.fds(p);
        const int r = poll(p, n, wait);
        if (r < 0 && errno != EINTR)
            return fail(kNoData, "cannot wait for changes: %s", strerror(errno));
        if (r > 0) {
            lan_.ready(p, n, agents_, hgw::monotonic_ms());
            if (lan_.take_kernel_dropped())
                kernel_dropped();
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
