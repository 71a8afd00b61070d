// SPDX-License-Identifier: MIT
// devices, device MAC, wired, l2, leases, lease MAC: the LAN views of the
// library, as a table for people or one JSON document for scripts.
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "common/mac_text.h"
#include "format.h"
#include "hgwlan.h"
#include "json_out.h"
#include "host_snapshot.h"
#include "lan_lists.h"
#include "lookup.h"
#include "presence.h"
#include "run_file_checks.h"
#include "table.h"

namespace hgwcli {
namespace {

// The lease the library joins to a device, or null.
const DhcpClientEntry *lease_of(const Array<DhcpClientEntry> &slots, const unsigned char *mac)
{
    // lease_slot gives a negative number when the MAC has no lease among the records it searches,
    // so the sign is tested before the cast to size_t. The pointer returned leads into slots and
    // lasts only while that array is unchanged.
    const long at = lease_slot(slots, mac);
    return at >= 0 ? &slots[static_cast<size_t>(at)] : nullptr;
}

} // namespace

// A table whose size is not a whole number of records: a warning that says
// how many bytes the library ignores.
void note_partial_host_record()
{
    const long stray = stray_host_table_bytes();
    if (stray != 0)
        note("the LAN host table %s ends in %ld stray byte%s, not a whole %ld-byte record; "
             "they are ignored",
             kHostTablePath, stray, stray == 1 ? "" : "s", kHostRecordSize);
}

// The DHCP server as it is now, in the envelope too.
DhcpServer server_state()
{
    // Besides returning the state, this stores it in the global envelope. Commands therefore call
    // it before they print a result or fail, or the JSON document would lack "dhcp_server".
    const DhcpServer server = dhcp_server();
    g_envelope.add("dhcp_server", dhcp_server_json(server));
    return server;
}

// Where the leases come from, when it is not a running server.
void note_lease_source(const DhcpServer &server, bool have_leases, size_t records)
{
    // A stopped server is the warning that matters, whether or not its old file could be read.
    // With a running server, only a failed lease read is looked into, and kNoLeases passes without
    // a word, since a server that has given out nothing is normal.
    if (server.state != DhcpServer::kRunning) {
        const Reason state = server_state_text(server);
        if (have_leases)
            note("the DHCP server is not running (%s); lease expiry comes from its last lease "
                 "file",
                 state.text);
        else
            note("the DHCP server is not running (%s)%s, so no lease expiry is shown", state.text,
                 server.pid > 0 ? " and no lease file" : "");
    } else if (!have_leases) {
        const LeaseProblem problem = lease_problem();
        if (problem.kind != LeaseProblem::kNoLeases)
            note("%s, so no lease expiry is shown", problem.message.text);
    }
    // Checked apart from the server's state, as it concerns the join and not the source. With 200
    // records and a limit of 128, the last 72 are not joined to devices.
    if (records > static_cast<size_t>(kLeaseLookupLimit))
        note("the lease file holds %zu records; leases beyond record %d are not joined to "
             "devices",
             records, kLeaseLookupLimit);
}

namespace {

// The leases commands' own note: where their leases came from.
void note_stale_leases(const DhcpServer &server)
{
    if (server.state != DhcpServer::kRunning)
        note("the DHCP server is not running (%s); these leases come from its last lease file",
             server_state_text(server).text);
}

// A time the router keeps, read as seconds: a duration, or raw.
void time_cell(Table &table, uint32_t seconds, bool raw)
{
    table.cell(raw ? number_text(seconds).text : duration_text(seconds).text);
}

// What is left of a lease: a duration (raw seconds), "expired" or
// "infinite"; "-" for none.
void expires_cell(Table &table, const DhcpClientEntry *lease, const LeaseClock &clock, bool raw)
{
    if (lease == nullptr) {
        table.cell("-");
        return;
    }
    // lease_time sorts the raw expiry against the clock. expires_in is used for kActive only; the
    // other states are shown as words, also with --seconds.
    const LeaseTime t = lease_time(lease->expires, clock);
    if (t.state == LeaseTime::kActive)
        time_cell(table, t.expires_in, raw);
    else
        table.cell(lease_state_text(t.state));
}

// The three commands that share device_view: it decides which records are fetched and kept,
// whether the LINK column appears, which summary is printed, and whether an empty result is a
// failure.
enum class View { kDevices, kWired, kOne };

// The columns have to match the cells of device_row in number and order: eleven, or ten for
// kWired, where both functions leave LINK out by the same test. A column added here needs its cell
// there.
void device_columns(Table &table, View view)
{
    table.column("NAME");
    table.column("HOST NAME");
    table.column("IP");
    table.column("MAC");
    if (view != View::kWired)
        table.column("LINK");
    table.column("IFACE");
    table.column("PORT", true);
    table.column("EXPIRES IN", true);
    table.column("CONNECTED", true);
    table.column("TX RATE", true);
    table.column("RX RATE", true);
}

void device_row(Table &table, View view, const LanDevInfo &d, const DhcpClientEntry *lease,
                const LeaseClock &clock, bool raw)
{
    Text name;
    // The lease can lend its host name to NAME when the table has no useful one, so the same text
    // may stand in NAME and HOST NAME. lease may be null, which the cells below and expires_cell
    // show as "-".
    best_name(d.dev_name, d.mac, lease, name);
    table.router_cell(name.c_str(), name.size());
    // Names that came from outside go through router_cell with a length from field_len, since a
    // fixed-size field is read by its length and not as an ordinary string.
    if (lease != nullptr && lease->host_name[0] != '\0')
        table.router_cell(lease->host_name, field_len(lease->host_name));
    else
        table.cell("-");
    table.cell(ipv4_text(d.ip_addr).text);
    table.cell(hgw::mac_colon_lower(d.mac).text);
    if (view != View::kWired)
        table.cell(d.conn_type == 1 ? "wired" : "wireless");
    table.router_cell(d.conn_ifname, field_len(d.conn_ifname));
    table.cell(number_text(d.port).text);
    expires_cell(table, lease, clock, raw);
    time_cell(table, d.conn_time, raw);
    table.cell(number_text(d.cur_tx_rate).text);
    table.cell(number_text(d.cur_rx_rate).text);
}

// The filters add up: a device has to pass each one given. conn_type 1 is wired and every other
// value counts as wireless, the same split device_row and the summary use.
bool wanted(const Args &args, const LanDevInfo &d)
{
    if (args.has(kOptWired) && d.conn_type != 1)
        return false;
    if (args.has(kOptWireless) && d.conn_type == 1)
        return false;
    if (args.has(kOptIface) &&
        strncmp(d.conn_ifname, args.value(kOptIface), sizeof d.conn_ifname) != 0)
        return false;
    return true;
}

// Why a device list shows nothing: the note instead of rows.
Text why_none(const Args &args, View view, const Array<LanDevInfo> &all)
{
    // The caller builds this text even when there are rows, and print_table uses it only without
    // them. The interface is blamed only if no host at all is on it; with --wired --ifname br0 and
    // only wireless hosts on br0, the answer is "no devices match".
    Text why;
    if (view == View::kWired) {
        why.append("no wired clients");
    } else if (all.empty()) {
        why.append("no devices in the LAN host table");
    } else if (args.has(kOptIface)) {
        const char *iface = args.value(kOptIface);
        bool anyone = false;
        for (const LanDevInfo &d : all)
            anyone = anyone || strncmp(d.conn_ifname, iface, sizeof d.conn_ifname) == 0;
        if (!anyone) {
            why.append("no host on interface ");
            append_terminal(why, iface, strlen(iface));
        }
    }
    if (why.empty())
        why.append("no devices match");
    return why;
}

Text shown_operand(const char *operand)
{
    Text shown;
    append_terminal(shown, operand, strlen(operand));
    return shown;
}

int show_devices(const Args &args, View view, const Array<LanDevInfo> &all,
                 const Array<DhcpClientEntry> &leases, const LeaseClock &clock)
{
    // operands[0] is read only for kOne, the view whose command requires an operand. shown keeps
    // pointers into all, so nothing is copied and all has to outlive it.
    const Lookup key = view == View::kOne ? lookup_of(args.operands[0]) : Lookup{};
    Array<const LanDevInfo *> shown;
    for (const LanDevInfo &d : all) {
        // For kWired, wanted() lets everything through, because that command accepts none of the
        // three filters; the choice of wired devices was made in fetch_devices.
        if (view == View::kOne ? device_matches(key, d, lease_of(leases, d.mac)) : wanted(args, d))
            shown.push(&d);
        // A MAC names its first record only.
        if (view == View::kOne && key.kind == Lookup::kMac && !shown.empty())
            break;
    }
    // Asking for one device and finding none is a failure with kNothing. An empty list from the
    // other two views is a valid answer: it goes on to print an empty result and returns kOk.
    if (view == View::kOne && shown.empty())
        return fail_as(kNothing, "no_such_device", "no device %s in the LAN host table",
                       shown_operand(args.operands[0]).c_str());

    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const LanDevInfo *d : shown)
            cJSON_AddItemToArray(items, device_json(*d, lease_of(leases, d->mac), clock));
        return print_result(items);
    }
    Table table;
    device_columns(table, view);
    size_t wired = 0;
    for (const LanDevInfo *d : shown) {
        device_row(table, view, *d, lease_of(leases, d->mac), clock, args.seconds());
        // The comparison adds 1 for a wired device. Of five devices with two wired the summary
        // reads "5 devices: 2 wired, 3 wireless", the last figure by subtraction; kOne gets no
        // summary.
        wired += d->conn_type == 1;
    }
    const size_t n = shown.size();
    if (view == View::kWired)
        table.summary("%zu wired client%s", n, n == 1 ? "" : "s");
    else if (view == View::kDevices)
        table.summary("%zu device%s: %zu wired, %zu wireless", n, n == 1 ? "" : "s", wired,
                      n - wired);
    return print_table(args, table, why_none(args, view, all).c_str());
}


// Reads the host table first, as without it there is nothing to show and the command fails. Leases
// only add to the rows, so a failed lease read leaves an empty array, a note in most cases, and a
// normal exit.
int device_view(const Args &args, View view)
{
    Array<LanDevInfo> devices;
    const int status = fetch_devices(devices, view == View::kWired);
    if (status != 0)
        return host_table_failure();
    note_partial_host_record();
    Array<DhcpClientEntry> leases;
    const bool have_leases = fetch_leases(leases) == 0;
    // The clock starts from the time run() put in the envelope, cut to whole seconds, so the lease
    // times and the JSON document refer to the same moment.
    const LeaseClock clock = lease_clock(hgw::split_ms(g_envelope.at_ms).s);
    note_lease_source(server_state(), have_leases, leases.size());
    return show_devices(args, view, devices, leases, clock);
}

void lease_columns(Table &table)
{
    table.column("MAC");
    table.column("IP");
    table.column("EXPIRES IN", true);
    table.column("HOST NAME");
}

// The shared end of leases and lease. The array holds pointers into the caller's slots. An empty
// one gives an empty JSON list, or the "no leases" note, with kOk; cmd_lease therefore deals with
// a missing lease before it calls this.
int leases_result(const Args &args, const Array<const DhcpClientEntry *> &leases,
                  const LeaseClock &clock)
{
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const DhcpClientEntry *l : leases)
            cJSON_AddItemToArray(items, lease_json(*l, clock));
        return print_result(items);
    }
    Table table;
    lease_columns(table);
    for (const DhcpClientEntry *l : leases) {
        table.cell(hgw::mac_colon_lower(l->mac).text);
        table.cell(ipv4_text(l->ip_addr).text);
        expires_cell(table, l, clock, args.seconds());
        if (l->host_name[0] != '\0')
            table.router_cell(l->host_name, field_len(l->host_name));
        else
            table.cell("-");
    }
    return print_table(args, table, "no leases");
}

// The leases of a name or an address: every match, the table's names
// (from one read of the table, which never signals the server) included.
void leases_named(const Lookup &key, const Array<DhcpClientEntry> &slots,
                  Array<const DhcpClientEntry *> &found)
{
    Snapshot table;
    // The host table is read only for a name, as an address can be matched from the lease alone.
    // If it cannot be read, have_table stays false and names are still compared with the lease's
    // own host name.
    const bool have_table = key.kind == Lookup::kName && load_snapshot(table);
    for (const DhcpClientEntry &s : slots) {
        if (!hgw::carries_lease(s.expires, s.mac))
            continue;
        const Host *host = have_table ? table.find(s.mac) : nullptr;
        if (lease_matches(key, s, host != nullptr ? &host->name : nullptr))
            found.push(&s);
    }
}

} // namespace

int host_table_failure()
{
    // Asks for the reason after a fetch has failed. Its code goes into the JSON error and its text
    // to standard error; callers return the result as their exit code.
    const Message problem = host_table_problem();
    return fail_as(kNoData, problem.code, "%s", problem.text);
}

int cmd_devices(const Args &args)
{
    return device_view(args, View::kDevices);
}

int cmd_device(const Args &args)
{
    return device_view(args, View::kOne);
}

int cmd_wired(const Args &args)
{
    return device_view(args, View::kWired);
}

int cmd_l2(const Args &args)
{
    Array<L2Entry> entries;
    if (fetch_l2(entries) != 0)
        return host_table_failure();
    note_partial_host_record();
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const L2Entry &e : entries)
            cJSON_AddItemToArray(items, l2_json(e));
        return print_result(items);
    }
    Table table;
    table.column("PORT", true);
    table.column("MAC");
    table.column("IFACE");
    for (const L2Entry &e : entries) {
        table.cell(number_text(e.port).text);
        table.cell(hgw::mac_colon_lower(e.mac).text);
        table.router_cell(e.ifname, field_len(e.ifname));
    }
    return print_table(args, table, "no hosts in the LAN host table");
}

int cmd_leases(const Args &args)
{
    Array<DhcpClientEntry> slots;
    const bool read = fetch_leases(slots) == 0;
    const LeaseClock clock = lease_clock(hgw::split_ms(g_envelope.at_ms).s);
    const DhcpServer server = server_state();
    if (!read) {
        // The library says -1 for "no server" and for "no leases" alike.
        const LeaseProblem problem = lease_problem();
        // Only kNoLeases falls through. slots then gives no leases, and the command prints an
        // empty list with kOk, so a script can tell an idle server from one that cannot be read.
        if (problem.kind != LeaseProblem::kNoLeases)
            return fail_as(kNoData, problem.message.code, "%s", problem.message.text);
    } else {
        note_stale_leases(server);
    }
    // The library leaves a slot without a lease zero.
    Array<const DhcpClientEntry *> leases;
    for (const DhcpClientEntry &s : slots)
        if (hgw::carries_lease(s.expires, s.mac))
            leases.push(&s);
    return leases_result(args, leases, clock);
}

int cmd_lease(const Args &args)
{
    const Lookup key = lookup_of(args.operands[0]);
    const Text shown = shown_operand(args.operands[0]);
    Array<DhcpClientEntry> slots;
    const bool read = fetch_leases(slots) == 0;
    const LeaseClock clock = lease_clock(hgw::split_ms(g_envelope.at_ms).s);
    const DhcpServer server = server_state();
    if (!read) {
        // The library says -1 for "no server" and for "no leases" alike.
        const LeaseProblem problem = lease_problem();
        if (problem.kind == LeaseProblem::kMissing)
            return fail_as(kNoData, problem.message.code, "%s", problem.message.text);
        return fail_as(kNothing, "no_such_lease", "no lease for %s", shown.c_str());
    }
    note_stale_leases(server);
    Array<const DhcpClientEntry *> found;
    // A name or an address may fit several leases and shows them all, from every record. A MAC
    // goes on below and yields one lease at most.
    if (key.kind != Lookup::kMac) {
        leases_named(key, slots, found);
        if (found.empty())
            return fail_as(kNothing, "no_such_lease", "no lease for %s", shown.c_str());
        return leases_result(args, found, clock);
    }
    const hgw::MacText name = hgw::mac_colon_lower(key.mac);
    // Both searches are made so that a miss can be explained. For a lease at index 130, lease_slot
    // gives a negative number while this finds 130; without --all the message then names record
    // 131, counted from one, and with --all that lease is shown.
    const long anywhere = lease_slot_anywhere(slots, key.mac);
    const long at = args.has(kOptAll) ? anywhere : lease_slot(slots, key.mac);
    if (at < 0) {
        if (anywhere >= 0)
            return fail_as(kNothing, "no_such_lease",
                           "no lease for %s in the first %d lease records; record %ld holds one "
                           "(--all searches every record)",
                           name.text, kLeaseLookupLimit, anywhere + 1);
        return fail_as(kNothing, "no_such_lease", "no lease for %s", name.text);
    }
    found.push(&slots[static_cast<size_t>(at)]);
    return leases_result(args, found, clock);
}

} // namespace hgwcli
