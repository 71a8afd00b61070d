// devices, wired, l2, leases, lease MAC: the LAN views of the library, as a
// table for people or one JSON document for scripts.
#include <algorithm>
#include <string>
#include <vector>

#include "cli.h"
#include "fields.h"
#include "hgwlan.h"
#include "json_out.h"
#include "mac.h"
#include "run_files.h"
#include "stdout_redirect.h"
#include "table.h"

namespace hgwcli {
namespace {

constexpr int kFirstCapacity = 16;
constexpr int kMaxCapacity = 65536;

// Calls a list function with a capacity that holds every record: the file's
// size gives the first guess, and a full array means the file grew meanwhile.
template <typename Record, typename Call>
int fetch_all(std::vector<Record> &records, long hint, Call call)
{
    int capacity = static_cast<int>(std::clamp<long>(hint + 1, kFirstCapacity, kMaxCapacity));
    for (;;) {
        records.assign(static_cast<size_t>(capacity), Record{});
        int count = 0;
        int status;
        {
            LibraryCall call_guard;
            status = call(records.data(), capacity, &count);
        }
        if (status != 0)
            return status;
        if (count < capacity || capacity == kMaxCapacity) {
            records.resize(static_cast<size_t>(std::clamp(count, 0, capacity)));
            return 0;
        }
        capacity = std::min(capacity * 2, kMaxCapacity);
    }
}

long host_hint()
{
    return records_in(kHostTablePath, sizeof(LanNetInfoEntry));
}

// Leases come from the server: a missing one leaves every expiry at 0.
void note_lease_source()
{
    const DhcpServer server = dhcp_server();
    if (server.state == DhcpServer::kNoPidFile || server.state == DhcpServer::kNoPid)
        note("no DHCP server running, so no lease expiry is shown");
    else if (server.state == DhcpServer::kEnded)
        note("the DHCP server (pid %d) has ended; lease expiry comes from its last lease file",
             server.pid);
}

// {"<key>": [...]} of one object per record.
template <typename Record>
int print_list(const char *key, const std::vector<Record> &records,
                   cJSON *(*to_json)(const Record &))
{
    cJSON *items = cJSON_CreateArray();
    for (const Record &r : records)
        cJSON_AddItemToArray(items, to_json(r));
    return print_document(list_document(key, items).get());
}

int show_devices(const Args &args, const std::vector<LanDevInfo> &devices, bool wired_only)
{
    if (args.json)
        return print_list(wired_only ? "wired" : "devices", devices, device_json);
    if (devices.empty()) {
        fputs(wired_only ? "no wired clients\n" : "no devices in the LAN host table\n", out());
        return kOk;
    }
    std::vector<Table::Column> columns = {{"NAME"}, {"IP"}, {"MAC"}};
    if (!wired_only)
        columns.push_back({"LINK"});
    for (Table::Column c : std::vector<Table::Column>{{"IFACE"},
                                                      {"PORT", true},
                                                      {"LEASE", true},
                                                      {"CONNECTED", true},
                                                      {"TX", true},
                                                      {"RX", true}})
        columns.push_back(c);
    Table table(columns);
    int wired = 0;
    for (const auto &d : devices) {
        std::vector<std::string> row = {printable(field_text(d.dev_name)), ipv4_text(d.ip_addr),
                                        format_mac(d.mac)};
        if (!wired_only)
            row.emplace_back(d.conn_type == 1 ? "wired" : "wireless");
        wired += d.conn_type == 1;
        row.push_back(printable(field_text(d.conn_ifname)));
        row.push_back(std::to_string(d.port));
        row.push_back(number_or_dash(d.lease_expires));
        row.push_back(std::to_string(d.conn_time));
        row.push_back(std::to_string(d.cur_tx_rate));
        row.push_back(std::to_string(d.cur_rx_rate));
        table.add(row);
    }
    table.print(out());
    const int n = static_cast<int>(devices.size());
    if (wired_only)
        fprintf(out(), "%d wired client%s\n", n, n == 1 ? "" : "s");
    else
        fprintf(out(), "%d device%s: %d wired, %d wireless\n", n, n == 1 ? "" : "s", wired,
                n - wired);
    return kOk;
}

int device_view(const Args &args, bool wired_only)
{
    std::vector<LanDevInfo> devices;
    const int status = fetch_all(devices, host_hint(), [&](LanDevInfo *list, int cap, int *n) {
        return wired_only ? hgw_lan_get_wired_client_info(list, cap, n)
                          : hgw_lan_get_lan_dev_info(list, cap, n);
    });
    if (status != 0)
        return fail(kNoData, "%s", host_table_problem().c_str());
    note_lease_source();
    return show_devices(args, devices, wired_only);
}

void add_lease_row(Table &table, const DhcpClientEntry &lease)
{
    const std::string name = printable(field_text(lease.host_name));
    table.add({format_mac(lease.mac), ipv4_text(lease.ip_addr), std::to_string(lease.expires),
               name.empty() ? "-" : name});
}

Table lease_table()
{
    return Table({{"MAC"}, {"IP"}, {"EXPIRES", true}, {"HOST NAME"}});
}

} // namespace

int cmd_devices(const Args &args)
{
    return device_view(args, false);
}

int cmd_wired(const Args &args)
{
    return device_view(args, true);
}

int cmd_l2(const Args &args)
{
    std::vector<L2Entry> entries;
    // The flag is the caller's own value, printed only when the table is
    // missing; 0 says nothing.
    const int status = fetch_all(entries, host_hint(), [](L2Entry *list, int cap, int *n) {
        return hgw_ethernet_get_l2_list(list, cap, n, 0);
    });
    if (status != 0)
        return fail(kNoData, "%s", host_table_problem().c_str());
    if (args.json)
        return print_list("l2", entries, l2_json);
    if (entries.empty()) {
        fputs("no hosts in the LAN host table\n", out());
        return kOk;
    }
    Table table({{"PORT", true}, {"MAC"}, {"IFACE"}});
    for (const auto &e : entries)
        table.add({std::to_string(e.port), format_mac(e.mac), printable(field_text(e.ifname))});
    table.print(out());
    return kOk;
}

int cmd_leases(const Args &args)
{
    std::vector<DhcpClientEntry> slots;
    const int status =
        fetch_all(slots, records_in(kLeasePath, kLeaseRecordSize), [](DhcpClientEntry *list, int cap, int *n) {
            return hgw_lan_get_dhcp_client_list(list, cap, n);
        });
    std::vector<DhcpClientEntry> leases;
    if (status != 0) {
        // The library says -1 for "no server" and for "no leases" alike.
        const LeaseProblem problem = lease_problem();
        if (problem.kind != LeaseProblem::kNoLeases)
            return fail(kNoData, "%s", problem.message.c_str());
    } else {
        // A slot whose expiry is 0 holds no lease.
        for (const auto &s : slots)
            if (s.expires != 0)
                leases.push_back(s);
        if (dhcp_server().state == DhcpServer::kEnded)
            note("the DHCP server has ended; these leases come from its last lease file");
    }
    if (args.json)
        return print_list("leases", leases, lease_json);
    if (leases.empty()) {
        fputs("no leases\n", out());
        return kOk;
    }
    Table table = lease_table();
    for (const auto &l : leases)
        add_lease_row(table, l);
    table.print(out());
    return kOk;
}

int cmd_lease(const Args &args)
{
    if (args.operands.size() != 1)
        return fail(kUsage, "lease needs a MAC address (see 'hgwlan lease --help')");
    DhcpClientEntry lease = {};
    if (!parse_mac(args.operands[0], lease.mac))
        return fail(kUsage,
                    "'%s' is not a MAC address (aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or "
                    "aabbccddeeff)",
                    printable(args.operands[0]).c_str());
    int status;
    {
        LibraryCall call_guard;
        status = hgw_get_dhcp_info_by_mac(lease.mac, &lease);
    }
    if (status != 0) {
        // The lookup says -1 for "no server" and for "no such lease" alike.
        const LeaseProblem problem = lease_problem();
        if (problem.kind == LeaseProblem::kMissing)
            return fail(kNoData, "%s", problem.message.c_str());
        return fail(kNothing, "no lease for %s", format_mac(lease.mac).c_str());
    }
    if (args.json)
        return print_document(Json(lease_json(lease)).get());
    Table table = lease_table();
    add_lease_row(table, lease);
    table.print(out());
    return kOk;
}

} // namespace hgwcli
