// SPDX-License-Identifier: MIT
// hosts: every host the table, the leases or the kernel knows, one row per
// MAC, and whether it is there now; --tr181 in the data model's names.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "format.h"
#include "host_record.h"
#include "host_view.h"
#include "json_out.h"
#include "kernel_lan.h"
#include "lan_hosts.h"
#include "lan_lists.h"
#include "netlink.h"
#include "side_task.h"
#include "stdout_redirect.h"
#include "tr181.h"

namespace hgwcli {
namespace {

constexpr uint32_t kDefaultAwayAfter = 180;
// How each warning of no kernel data ends.
constexpr char kPresenceUnknown[] = "whether a host is active is unknown";

// The kernel's tables could not be read: which dump, and why.
void note_unreadable(const KernelRead &read)
{
    // The order of the rows decides which dump is named. The loop returns at the first one that is
    // not kOk, so a failed links dump hides a failed neighbour dump and the user reads one
    // warning, not three.
    const struct {
        const char *table;
        const nl::DumpResult *result;
    } dumps[] = {
        {"links", &read.links},
        {"neighbour table", &read.neighbours},
        {"bridge forwarding database", &read.fdb},
    };
    for (const auto &d : dumps) {
        if (d.result->state == nl::DumpState::kOk)
            continue;
        const char *why = d.result->state == nl::DumpState::kResync
                              ? "it kept overflowing the socket"
                              : nl::reason_text(d.result->reason);
        const int error = d.result->error;
        // The error text joins the reason only when there is an error number. With error 1 on
        // Linux the brackets hold the reason, a colon and "Operation not permitted"; with 0 they
        // hold the reason alone.
        note("no kernel data: the kernel's %s could not be read (%s%s%s); %s", d.table, why,
             error != 0 ? ": " : "", error != 0 ? strerror(error) : "", kPresenceUnknown);
        return;
    }
}

void note_no_lan(const HostsOptions &options)
{
    if (options.lan_count > 0)
        note("no kernel data: none of the --lan interfaces exists; %s", kPresenceUnknown);
    else
        note("no kernel data: no LAN interface (no interface the LAN host table names, and "
             "no br-lan); %s",
             kPresenceUnknown);
}

// What the kernel read says beyond no_kernel_data: dumps cut at the cap,
// --lan names that are not there, an --away-after the bridge outlives.
void note_kernel(const KernelRead &read, const KernelTables &kernel, const LanView &view,
                 const HostsOptions &options)
{
    // Cut dumps are told before the check of view.problem below, because a table can be cut
    // whether or not the merge found a LAN interface.
    const struct {
        const char *table;
        bool cut;
    } cuts[] = {
        {"links", read.links.cut},
        {"neighbour table", read.neighbours.cut},
        {"bridge forwarding database", read.fdb.cut},
    };
    for (const auto &c : cuts)
        if (c.cut)
            note("the kernel's %s holds more than %zu entries; the rest were not read", c.table,
                 nl::kMaxDumpEntries);
    // With a problem set, read_host_view has already given its one warning for no kernel data, so
    // the notes on --lan names and on ageing would only repeat or confuse it.
    if (view.problem != KernelProblem::kNone)
        return;
    for (size_t i = 0; i < options.lan_count; i++) {
        bool found = false;
        for (const nl::LinkEntry &l : kernel.links)
            found = found || strcmp(l.name, options.lan[i]) == 0;
        if (!found) {
            Text name;
            append_terminal(name, options.lan[i], strlen(options.lan[i]));
            note("--lan %s: no such interface", name.c_str());
        }
    }
    const uint32_t ageing = bridge_ageing_s(kernel, view.lan_interfaces);
    // An ageing time of 0 skips the comparison. With ageing at 300, --away-after 600 is warned
    // about and 300 is not, since only a longer time outlasts the bridge entry.
    if (ageing != 0 && options.away_after_s > ageing)
        note("--away-after %u is longer than the bridge's ageing time (%u s): the bridge "
             "forgets a quiet host before then",
             options.away_after_s, ageing);
}

int print_hosts(const Args &args, const HostContext &c)
{
    const LanView &view = *c.view;
    if (args.json()) {
        // The lambda captures nothing, so that it converts to the plain function pointer
        // print_result_written takes; the context travels beside it as a void pointer and is cast
        // back inside.
        return print_result_written(
            [](const void *context, Text &text, FILE *f) {
                hosts_json_text(*static_cast<const HostContext *>(context), text, f);
            },
            &c);
    }
    Table table;
    host_columns(table);
    size_t active = 0;
    for (const LanHost &h : view.hosts) {
        host_row(table, c, h, args.seconds());
        // The comparison adds 1 or 0. A host counts as active only for kYes, so a state of no or
        // unknown stays out of the sum.
        active += h.active == Active::kYes;
    }
    const size_t n = view.hosts.size();
    if (view.problem != KernelProblem::kNone)
        table.summary("%zu host%s, presence unknown", n, n == 1 ? "" : "s");
    else
        table.summary("%zu host%s: %zu active", n, n == 1 ? "" : "s", active);
    return print_table(args, table, "no hosts");
}

int print_tr181(const Args &args, const HostContext &c)
{
    Tr181Input in{c.view, c.devices, c.leases};
    if (args.json())
        return print_result(tr181_object(in));
    Text lines;
    tr181_lines(in, lines);
    fputs(lines.c_str(), out());
    return kOk;
}

} // namespace

// Sets the default before looking at the option, so seconds has a value on every path. A false
// return means the message is already out, and the caller only has to return kUsage.
bool away_after(const Args &args, uint32_t &seconds)
{
    seconds = kDefaultAwayAfter;
    if (!args.has(kOptAwayAfter))
        return true;
    const char *text = args.value(kOptAwayAfter);
    char *end = nullptr;
    errno = 0;
    const unsigned long n = strtoul(text, &end, 10);
    // The first-character test refuses what strtoul would accept: blanks, a sign, a leading zero.
    // It also refuses an empty value. *end refuses "180s", and the last test refuses 4294967296
    // where unsigned long has 64 bits; where it has 32, errno does.
    if (text[0] < '1' || text[0] > '9' || *end != '\0' || errno != 0 || n > 0xffffffffUL) {
        fail(kUsage, "--away-after wants a whole number of seconds, at least 1");
        return false;
    }
    seconds = static_cast<uint32_t>(n);
    return true;
}

// r.context ends up holding pointers to r's own view, devices, leases and kernel, so r has to stay
// in place, uncopied, for as long as the context is used. The --lan values come from args and must
// last as long too.
int read_host_view(const Args &args, HostViewRead &r)
{
    HostsOptions &options = r.options;
    if (!away_after(args, options.away_after_s))
        return kUsage;
    options.lan = args.repeats;
    options.lan_count = args.repeat_count;

    // The three sources are read at once: two of them mostly wait (the
    // DHCP server is given its pause twice, and the kernel fills its dumps),
    // and none needs another.
    int devices = 0, leases = 0;
    KernelRead read;
    {
        // Declared before the two tasks, so it is destroyed after them. The fetches inside it are
        // told kInside because this object already stands around them. The tasks write leases and
        // read by reference, so both are declared outside the block and looked at only once it has
        // closed.
        LibraryCall around_both;
        auto read_leases = [&r, &leases] { leases = fetch_leases(r.leases, LibraryCall::kInside); };
        auto read_the_kernel = [&r, &read] { read = read_kernel(r.kernel); };
        SideTask lease_task(read_leases);
        SideTask kernel_task(read_the_kernel);
        devices = fetch_devices(r.devices, false, LibraryCall::kInside);
    }
    // Only the host table is essential. Failed leases become have_leases false, and an unusable
    // kernel read becomes a null pointer to merge_hosts; both still give a view and kOk.
    if (devices != 0)
        return host_table_failure();
    note_partial_host_record();
    const bool have_leases = leases == 0;
    const LeaseClock clock = lease_clock(hgw::split_ms(g_envelope.at_ms).s);
    note_lease_source(server_state(), have_leases, r.leases.size());

    merge_hosts(r.devices, r.leases, read.usable ? &r.kernel : nullptr, options, r.view);
    // One warning for no kernel data, saying which.
    if (r.view.problem == KernelProblem::kUnreadable)
        note_unreadable(read);
    else if (r.view.problem == KernelProblem::kNoLanInterface)
        note_no_lan(options);
    if (read.usable)
        note_kernel(read, r.kernel, r.view, options);

    // The kernel's ages count back from when its tables were read.
    r.context = HostContext{&r.view, &r.devices, &r.leases, read.usable ? &r.kernel : nullptr,
                            clock, wall_clock_ms()};
    return kOk;
}

int cmd_hosts(const Args &args)
{
    // Replaces the member name that run() took from the command table, before any read can fail,
    // so that a result or an error document is made with the member of this form.
    if (args.has(kOptTr181))
        g_envelope.member = "parameters";
    HostViewRead r;
    const int code = read_host_view(args, r);
    if (code != kOk)
        return code;
    return args.has(kOptTr181) ? print_tr181(args, r.context) : print_hosts(args, r.context);
}

} // namespace hgwcli
