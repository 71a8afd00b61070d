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
#include "lan_lists.h"
#include "run_file_checks.h"
#include "table.h"

namespace hgwcli {
namespace {

// The lease the library joins to a device, or null.
const DhcpClientEntry *lease_of(const Array<DhcpClientEntry> &slots, const unsigned char *mac)
{
    const long at = lease_slot(slots, mac);
    return at >= 0 ? &slots[static_cast<size_t>(at)] : nullptr;
}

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

// Where the leases come from, when it is not a running server.
void note_lease_source(bool have_leases, size_t records)
{
    const DhcpServer server = dhcp_server();
    switch (server.state) {
    case DhcpServer::kNoPidFile:
    case DhcpServer::kNoPid:
        note("no DHCP server running, so no lease expiry is shown");
        break;
    case DhcpServer::kEnded:
    case DhcpServer::kNotServer:
        if (have_leases)
            note("no DHCP server running (%s); lease expiry comes from its last lease file",
                 server_gone(server).text);
        else
            note("no DHCP server running (%s) and no lease file, so no lease expiry is shown",
                 server_gone(server).text);
        break;
    case DhcpServer::kRunning:
        if (!have_leases) {
            const LeaseProblem problem = lease_problem();
            if (problem.kind != LeaseProblem::kNoLeases)
                note("%s, so no lease expiry is shown", problem.message.text);
        }
        break;
    }
    if (records > static_cast<size_t>(kLeaseLookupLimit))
        note("the lease file holds %zu records; leases beyond record %d are not joined to "
             "devices",
             records, kLeaseLookupLimit);
}

// The leases command's own note: where its leases came from.
void note_stale_leases()
{
    const DhcpServer server = dhcp_server();
    if (server.state == DhcpServer::kEnded || server.state == DhcpServer::kNotServer)
        note("no DHCP server running (%s); these leases come from its last lease file",
             server_gone(server).text);
}

int bad_mac(const char *operand)
{
    Text shown;
    append_terminal(shown, operand, strlen(operand));
    return fail(kUsage,
                "'%s' is not a MAC address (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or "
                "aabbccddeeff)",
                shown.c_str());
}

// A time the router keeps, read as seconds: a duration, or raw.
void time_cell(Table &table, uint32_t seconds, bool raw)
{
    table.cell(raw ? number_text(seconds).text : duration_text(seconds).text);
}

enum class View { kDevices, kWired, kOne };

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
    table.column("LEASE", true);
    table.column("CONNECTED", true);
    table.column("TX RATE", true);
    table.column("RX RATE", true);
}

void device_row(Table &table, View view, const LanDevInfo &d, const DhcpClientEntry *lease,
                bool raw)
{
    table.router_cell(d.dev_name, field_len(d.dev_name));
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
    if (d.lease_expires == 0)
        table.cell("-");
    else
        time_cell(table, d.lease_expires, raw);
    time_cell(table, d.conn_time, raw);
    table.cell(number_text(d.cur_tx_rate).text);
    table.cell(number_text(d.cur_rx_rate).text);
}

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

int show_devices(const Args &args, View view, const Array<LanDevInfo> &all,
                 const Array<DhcpClientEntry> &leases)
{
    unsigned char mac[hgw::kMacBytes] = {};
    if (view == View::kOne && !hgw::parse_mac(args.operands[0], mac))
        return kUsage;   // checked before
    Array<const LanDevInfo *> shown;
    for (const LanDevInfo &d : all) {
        if (view == View::kOne ? memcmp(d.mac, mac, hgw::kMacBytes) == 0 : wanted(args, d))
            shown.push(&d);
        if (view == View::kOne && !shown.empty())
            break;
    }
    if (view == View::kOne && shown.empty())
        return fail(kNothing, "no device with MAC %s in the LAN host table",
                    hgw::mac_colon_lower(mac).text);

    if (args.json()) {
        if (view == View::kOne) {
            const Json device(device_json(*shown[0], lease_of(leases, shown[0]->mac)));
            return print_document(device.get());
        }
        cJSON *items = cJSON_CreateArray();
        for (const LanDevInfo *d : shown)
            cJSON_AddItemToArray(items, device_json(*d, lease_of(leases, d->mac)));
        const Json document(list_document(view == View::kWired ? "wired" : "devices", items));
        return print_document(document.get());
    }
    Table table;
    device_columns(table, view);
    size_t wired = 0;
    for (const LanDevInfo *d : shown) {
        device_row(table, view, *d, lease_of(leases, d->mac), args.seconds());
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

int device_view(const Args &args, View view)
{
    unsigned char mac[hgw::kMacBytes];
    if (view == View::kOne && !hgw::parse_mac(args.operands[0], mac))
        return bad_mac(args.operands[0]);
    Array<LanDevInfo> devices;
    const int status = fetch_devices(devices, view == View::kWired);
    if (status != 0)
        return fail(kNoData, "%s", host_table_problem().text);
    note_partial_host_record();
    Array<DhcpClientEntry> leases;
    const bool have_leases = fetch_leases(leases) == 0;
    note_lease_source(have_leases, leases.size());
    return show_devices(args, view, devices, leases);
}

void lease_columns(Table &table)
{
    table.column("MAC");
    table.column("IP");
    table.column("EXPIRES", true);
    table.column("HOST NAME");
}

void lease_row(Table &table, const DhcpClientEntry &lease, bool raw)
{
    table.cell(hgw::mac_colon_lower(lease.mac).text);
    table.cell(ipv4_text(lease.ip_addr).text);
    time_cell(table, lease.expires, raw);
    if (lease.host_name[0] != '\0')
        table.router_cell(lease.host_name, field_len(lease.host_name));
    else
        table.cell("-");
}

} // namespace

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
        return fail(kNoData, "%s", host_table_problem().text);
    note_partial_host_record();
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const L2Entry &e : entries)
            cJSON_AddItemToArray(items, l2_json(e));
        const Json document(list_document("l2", items));
        return print_document(document.get());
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
    if (fetch_leases(slots) != 0) {
        // The library says -1 for "no server" and for "no leases" alike.
        const LeaseProblem problem = lease_problem();
        if (problem.kind != LeaseProblem::kNoLeases)
            return fail(kNoData, "%s", problem.message.text);
    } else {
        note_stale_leases();
    }
    // The library leaves a slot without a lease zero.
    Array<const DhcpClientEntry *> leases;
    for (const DhcpClientEntry &s : slots)
        if (hgw::carries_lease(s.expires, s.mac))
            leases.push(&s);
    if (args.json()) {
        cJSON *items = cJSON_CreateArray();
        for (const DhcpClientEntry *l : leases)
            cJSON_AddItemToArray(items, lease_json(*l));
        const Json document(list_document("leases", items));
        return print_document(document.get());
    }
    Table table;
    lease_columns(table);
    for (const DhcpClientEntry *l : leases)
        lease_row(table, *l, args.seconds());
    return print_table(args, table, "no leases");
}

int cmd_lease(const Args &args)
{
    unsigned char mac[hgw::kMacBytes];
    if (!hgw::parse_mac(args.operands[0], mac))
        return bad_mac(args.operands[0]);
    const hgw::MacText name = hgw::mac_colon_lower(mac);
    Array<DhcpClientEntry> slots;
    if (fetch_leases(slots) != 0) {
        // The library says -1 for "no server" and for "no leases" alike.
        const LeaseProblem problem = lease_problem();
        if (problem.kind == LeaseProblem::kMissing)
            return fail(kNoData, "%s", problem.message.text);
        return fail(kNothing, "no lease for %s", name.text);
    }
    note_stale_leases();
    const bool all = args.has(kOptAll);
    const long anywhere = lease_slot_anywhere(slots, mac);
    const long at = all ? anywhere : lease_slot(slots, mac);
    if (at < 0) {
        if (anywhere >= 0)
            return fail(kNothing,
                        "no lease for %s in the first %d lease records; record %ld holds one "
                        "(--all searches every record)",
                        name.text, kLeaseLookupLimit, anywhere + 1);
        return fail(kNothing, "no lease for %s", name.text);
    }
    const DhcpClientEntry *lease = &slots[static_cast<size_t>(at)];
    if (args.json()) {
        const Json document(lease_json(*lease));
        return print_document(document.get());
    }
    Table table;
    lease_columns(table);
    lease_row(table, *lease, args.seconds());
    return print_table(args, table, "");
}

} // namespace hgwcli
