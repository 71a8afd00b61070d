// SPDX-License-Identifier: MIT
// hgwlan: the router's LAN as libhgwlan sees it. Parses the command line
// with getopt_long, runs one subcommand and turns its result into the exit
// code. The help is made from the tables below, so every command and option
// is described in one place.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <getopt.h>

#include "cli.h"
#include "common/run_files.h"
#include "format.h"
#include "json_out.h"
#include "stdout_redirect.h"
#include "vendor_exchange.h"

namespace hgwcli {

// Set by run() from the options, and read by note(): it silences the line on standard error, while
// the warning still goes into the envelope.
bool g_quiet = false;
// Makes fail_as() print an error document besides its line. It is still false while run() checks
// the command line, so usage errors found there give text only.
bool g_json = false;
// The one envelope of this process. run() sets the member and the time, commands add warnings and
// extra members as they go, and the print functions turn it into the document at the end.
Envelope g_envelope;

namespace {

// One row describes an option for both getopt_long and the help, so the two cannot drift apart. A
// non-null value means that the option requires an argument.
struct OptionInfo {
    Option option;
    const char *name;
    char short_name;     // 0: none
    const char *value;   // the value's name; null: takes none
    const char *help;
    bool repeatable = false; // each value kept (Args::repeats)
};

// A row's position must equal its Option value, as the code looks rows up by index. A new option
// goes in at the same place here and in the enum; the assertion below stops the build otherwise.
constexpr OptionInfo kOptions[] = {
    {kOptJson, "json", 0, nullptr, "one JSON document on standard output instead of a table"},
    {kOptQuiet, "quiet", 'q', nullptr,
     "no warnings: only the result, or the one line of a failure"},
    {kOptVerbose, "verbose", 'v', nullptr,
     "the library's own diagnostic lines too, on standard error"},
    {kOptHelp, "help", 'h', nullptr, "this text"},
    {kOptSeconds, "seconds", 0, nullptr, "lease expiry, connected time and age as raw seconds"},
    {kOptNoHeader, "no-header", 'H', nullptr, "no title line and no summary line"},
    {kOptTsv, "tsv", 0, nullptr, "tab-separated fields, no alignment and no summary"},
    {kOptWired, "wired", 0, nullptr, "only the wired devices"},
    {kOptWireless, "wireless", 0, nullptr, "only the wireless devices"},
    {kOptIface, "ifname", 0, "IFNAME", "only the devices on that interface (--iface also)"},
    {kOptAll, "all", 0, nullptr, "search every lease record, not only the first 128"},
    {kOptIp, "ip", 0, "IP", "the agent's IP address, as the document gives it"},
    {kOptName, "name", 0, "NAME", "the agent's device name"},
    {kOptAgent, "agent", 0, "NAME", "build the payload for this agent"},
    {kOptText, "text", 0, "JSON", "the payload's text"},
    {kOptFile, "file", 0, "PATH", "the payload's text from a file (- for standard input)"},
    {kOptDot, "dot", 0, nullptr, "a Graphviz graph instead of a table"},
    {kOptInitial, "initial", 0, nullptr, "first a present line for each host of the table"},
    {kOptCount, "count", 0, "N", "end after N lines"},
    {kOptTimeout, "timeout", 0, "S", "end after S seconds"},
    {kOptStaleAfter, "stale-after", 0, "SECONDS",
     "an agent whose file is older is stale (default 180)"},
    {kOptLeases, "leases", 0, nullptr,
     "names from the DHCP leases too (signals the server once per change)"},
    {kOptAwayAfter, "away-after", 0, "SECONDS",
     "a host whose last frame is older is away (default 180)"},
    {kOptLan, "lan", 0, "IFNAME",
     "a LAN interface, instead of the bridges the table names (repeatable)", true},
    {kOptTr181, "tr181", 0, nullptr, "in the TR-181 data model's names (Device.Hosts.)"},
    {kOptPerHost, "per-host", 0, nullptr, "a series per host too"},
    {kOptOutput, "output", 0, "FILE", "into FILE, replaced whole"},
};

// The table is indexed by the options, in their order.
static_assert([] {
    // Compares every row's option with its index and then the length with kOptionCount, so a
    // swapped, missing or surplus row is caught while compiling.
    for (unsigned o = 0; o < sizeof kOptions / sizeof kOptions[0]; o++)
        if (kOptions[o].option != o)
            return false;
    return sizeof kOptions / sizeof kOptions[0] == kOptionCount;
}());

// What a command prints when it takes a shared option, for the message to
// a command that does not.
const char *needed_for(Option o)
{
    return o == kOptSeconds ? "duration" : "table";
}

// A command's own text for an option, where the common one would mislead.
const struct {
    const char *command;
    Option option;
    const char *help;
} kOptionHelpOf[] = {
    {"watch", kOptJson, "one JSON object per line instead of a text line"},
};

// Options that a command line may not hold together.
const struct {
    // run() checks the pairs after both passes over the command line, so --json before the command
    // and --tsv after it still meet.
    Option a, b;
} kExclusive[] = {
    {kOptWired, kOptWireless},
    {kOptJson, kOptDot},
    {kOptJson, kOptTsv},
    {kOptJson, kOptNoHeader},
    {kOptDot, kOptTsv},
    {kOptDot, kOptNoHeader},
};

// The texts below say these figures in words.
static_assert(hgw::kLeaseLookupLimit == 128);
static_assert(kMaxAgentName == 222);

// The value getopt_long returns for a long option: above every character.
constexpr int kLongBase = 256;

// One subcommand: what it accepts, how it is described and the function that runs it. With a null
// member, as for watch, fail_as() prints no error document even under --json.
struct Command {
    const char *name;
    int (*run)(const Args &);
    const char *operand;    // the one operand it needs, for messages; null: none
    const char *member;     // its result's member in the --json envelope; null: none
    unsigned options;       // besides the common ones
    const char *synopsis;   // after the name, in the help
    const char *summary;
    const char *help;
    // Takes up to Args::kMaxOperands operands and checks them itself.
    bool more_operands = false;
};

// The shared options of the commands that print a table, and of those
// whose table holds durations.
constexpr unsigned kTableOptions = bit(kOptNoHeader) | bit(kOptTsv);
// For tables that show times. l2 has none and takes kTableOptions alone, so --seconds is refused
// there with the message that the command prints no duration.
constexpr unsigned kTimeTable = bit(kOptSeconds) | kTableOptions;

// The source for dispatch and for the help alike: a command added here is found by find_command
// and listed by print_help without further changes. options holds only what the command takes
// beyond the common options; a shared option missing from it is refused by run().
const Command kCommands[] = {
    {"devices", cmd_devices, nullptr, "devices",
     kTimeTable | bit(kOptWired) | bit(kOptWireless) | bit(kOptIface),
     "[--wired|--wireless] [--ifname IFNAME]",
     "every host of the LAN host table, joined with its lease",
     "Every host of the LAN host table in table order, joined with the DHCP lease\n"
     "of the same MAC: NAME (the table's name; without one, or \"unknown\", the\n"
     "lease's host name, else the MAC as 00-1A-2B-3C-4D-5E), HOST NAME (the name\n"
     "the client gave its lease; - for none), IP, MAC, LINK (wired or wireless),\n"
     "IFACE, PORT, EXPIRES IN (what is left of the lease: a duration, expired or\n"
     "infinite; - for no lease), CONNECTED, and TX RATE and RX RATE as the router\n"
     "keeps them. Times are read as seconds and shown as Nd HH:MM:SS, or HH:MM:SS\n"
     "under a day; a lease's expires counts from when the server wrote its file.\n"
     "Leases are joined by the library's rule (hgwlan(1)).\n"
     "\n"
     "--json: see docs/json/devices.schema.json.\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"device", cmd_device, "a MAC, an address or a name", "devices", kTimeTable, "MAC|IP|NAME",
     "one device of the LAN host table, by MAC, address or name",
     "The devices that a MAC (its first host of the table), an IPv4 address or a\n"
     "name (the table's or the lease's host name, ASCII case folded) names, as\n"
     "'hgwlan devices' shows them; a MAC is tried first.\n"
     "\n"
     "--json: see docs/json/devices.schema.json.\n"
     "Exit 1 when the LAN host table cannot be read, 3 when no host matches.\n"},
    {"wired", cmd_wired, nullptr, "wired", kTimeTable, "", "the wired clients",
     "The wired clients: the devices of 'hgwlan devices' attached by wire, in table\n"
     "order. An empty list is not an error.\n"
     "\n"
     "--json: see docs/json/wired.schema.json.\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"l2", cmd_l2, nullptr, "l2", kTableOptions, "", "port, MAC and interface of every host",
     "The L2 view: port, MAC and interface of every host of the LAN host table,\n"
     "wired or not, in table order.\n"
     "\n"
     "--json: see docs/json/l2.schema.json.\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"leases", cmd_leases, nullptr, "leases", kTimeTable, "", "every lease of the DHCP server",
     "Every lease of the DHCP server, in the order of its lease file: MAC, IP,\n"
     "EXPIRES IN and the host name the client gave. The server is asked to write\n"
     "its leases out first. A running server without leases gives an empty list.\n"
     "\n"
     "--json: see docs/json/leases.schema.json.\n"
     "Exit 1 when no DHCP server runs or its lease file cannot be read.\n"},
    {"lease", cmd_lease, "a MAC, an address or a name", "leases", kTimeTable | bit(kOptAll),
     "[--all] MAC|IP|NAME", "the lease of a MAC, an address or a host name",
     "The lease of one MAC: the earliest of the first 128 lease records, as the\n"
     "library looks it up; with --all, the earliest of every record. An IPv4\n"
     "address or a name (a lease's host name or the table's name of its MAC, ASCII\n"
     "case folded) gives every lease that matches.\n"
     "\n"
     "--json: see docs/json/leases.schema.json.\n"
     "Exit 1 when no DHCP server runs or its lease file cannot be read, 3 when\n"
     "nothing matches (also when a MAC's only lease lies beyond record 128 and\n"
     "--all is not given: the message says so).\n"},
    {"hosts", cmd_hosts, nullptr, "hosts",
     kTimeTable | bit(kOptAwayAfter) | bit(kOptLan) | bit(kOptTr181),
     "[--away-after SECONDS] [--lan IFNAME]... [--tr181]",
     "every host the table, the leases or the kernel knows, and if it is there",
     "One row per MAC from the LAN host table, the DHCP leases and the kernel's\n"
     "neighbours and bridge entries (netlink), the table's hosts first: NAME, IP,\n"
     "IPV6 (the address, or how many), MAC, IFACE, BRIDGE PORT, ACTIVE, SEEN and\n"
     "SOURCES. ACTIVE is yes with a bridge entry younger than --away-after or a\n"
     "REACHABLE neighbour, no without (STALE counts for nothing), - without kernel\n"
     "data; no packet is sent. The LAN is the table's interfaces and bridges, or\n"
     "br-lan; --lan replaces it. hgwlan(1) states the whole rule.\n"
     "\n"
     "--json: see docs/json/hosts.schema.json (--tr181: tr181.schema.json).\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"metrics", cmd_metrics, nullptr, nullptr,
     bit(kOptAwayAfter) | bit(kOptLan) | bit(kOptPerHost) | bit(kOptOutput),
     "[--per-host] [--output FILE] [--away-after SECONDS] [--lan IFNAME]...",
     "the hosts and the agents as Prometheus metrics",
     "Hosts by medium and agents, as Prometheus text; --output renames a new file\n"
     "over FILE. Exit 1 when the LAN host table cannot be read or FILE not written.\n"},
    {"rpcd", cmd_rpcd, "list, or call and a METHOD", nullptr, 0, "list | call METHOD",
     "the plugin of the router's RPC daemon (ubus object hgwlan)",
     "call: a JSON object of arguments on standard input, then what the method's\n"
     "command prints with --json, and its exit code; bad calls exit 2.\n",
     true},
    {"vendor-data", cmd_vendor_data, nullptr, nullptr, bit(kOptIp) | bit(kOptName), "--ip IP --name NAME",
     "the Multi-AP agent's vendor data document (JSON)",
     "The vendor data document that this router, as a Multi-AP agent, attaches to\n"
     "its topology response: compact JSON with \"DeviceName\" (NAME), \"IpAddr\" (IP)\n"
     "and \"Devices\", one object per wired client. Printed exactly as the library\n"
     "returns it, followed by a line break. IP is a dotted IPv4 address; NAME is\n"
     "taken as it is.\n"
     "\n"
     "Exit 1 when the LAN host table cannot be read, 3 when there is no wired\n"
     "client (and so no document).\n"},
    {"store-vendor-data", cmd_store_vendor_data, nullptr, "stored",
     bit(kOptAgent) | bit(kOptText) | bit(kOptFile), "[--agent NAME --text JSON|--file PATH]",
     "the controller's side: store a vendor data payload",
     "The Multi-AP controller's side: hands a vendor data payload to the library's\n"
     "receiver, which stores the JSON text in\n"
     HGW_STA_INFO_DIR "/NAME" HGW_STA_INFO_SUFFIX ", or removes that file when the text is\n"
     "not JSON; then says what became of the file. A payload is four NUL-terminated\n"
     "strings, read from standard input: unused, the agent name, unused, the JSON\n"
     "text. With --agent, the command builds it; a file's final line break is\n"
     "dropped. A --file must be a regular file; the text or payload is 16 MiB at\n"
     "most. hgwlan(1) shows the payload round trip.\n"
     "\n"
     "--json: see docs/json/stored.schema.json.\n"
     "Exit 1 when the file could not be written or read back, or the input not\n"
     "read, 2 for a malformed payload or an agent name the receiver refuses ('/'\n"
     "in it, or too long), 3 when the text was not JSON (the file removed).\n"},
    {"agents", cmd_agents, nullptr, "agents", kTimeTable | bit(kOptStaleAfter),
     "[--stale-after SECONDS]", "the agents whose documents the controller stored",
     "One row per file " HGW_STA_INFO_DIR "/AGENT" HGW_STA_INFO_SUFFIX ": AGENT, DEVICE, IP,\n"
     "CLIENTS, AGE and STATE (ok, not_json, not_a_document, empty, busy,\n"
     "unreadable, too_large (over 16 MiB or 200,000 JSON values), or stale when\n"
     "last written more than --stale-after seconds ago; see hgwlan(1)), each file\n"
     "read whole under a shared lock.\n"
     "--json: see docs/json/agents.schema.json.\n"
     "Exit 1 when there is no station info directory, or one the receiver refuses\n"
     "(a link, or owned by another user than this one or root).\n"},
    {"agent", cmd_agent, "an agent NAME", "agent", kTimeTable | bit(kOptStaleAfter),
     "NAME [--stale-after SECONDS]", "the wired clients behind one agent",
     "The wired clients that agent NAME reported: NAME, IP, MAC, IFACE, CONNECTED,\n"
     "TX RATE and RX RATE; a stale agent's with a warning.\n"
     "--json: see docs/json/agent.schema.json.\n"
     "Exit 1 when its file is not ok, 3 when there is no such agent.\n"},
    {"mesh", cmd_mesh, nullptr, "mesh", kTimeTable | bit(kOptDot) | bit(kOptStaleAfter),
     "[--dot] [--stale-after SECONDS]", "every wired client of the whole mesh",
     "This router's wired clients, as \"(this router)\", then every agent's: AGENT,\n"
     "the columns of 'hgwlan agent', DUP (the MAC is behind another agent too) and\n"
     "STALE (its agent is stale). An agent named like \"(this router)\" is shown\n"
     "quoted, with a warning.\n"
     "--json: see docs/json/mesh.schema.json.\n"
     "--dot: for 'hgwlan mesh --dot | dot -Tsvg > mesh.svg'.\n"
     "Exit 1 when the LAN host table cannot be read, or the station info directory\n"
     "is one the receiver refuses.\n"},
    {"watch", cmd_watch, nullptr, nullptr,
     bit(kOptInitial) | bit(kOptCount) | bit(kOptTimeout) | bit(kOptStaleAfter) |
         bit(kOptLeases) | bit(kOptAwayAfter) | bit(kOptLan),
     "[--initial] [--count N] [--timeout S] [--stale-after SECONDS] [--leases] "
     "[--away-after SECONDS] [--lan IFNAME]...",
     "the LAN live: who joins, leaves, changes, comes or goes",
     "A line per change of the LAN host table, by MAC (a MAC's first record\n"
     "counts): joined, left, changed (IP, name, interface, port or medium, old ->\n"
     "new); and agent_added, agent_updated, agent_removed for station info files\n"
     "(agent_updated with state=stale when an agent's file turns --stale-after\n"
     "seconds old, at that moment).\n"
     "From the kernel's neighbour and bridge notifications, per host of the table,\n"
     "the leases or the kernel: active at the first evidence (fdb_seen,\n"
     "neigh_reachable), inactive when its last frame is --away-after seconds old\n"
     "(not_seen), at once when every neighbour entry failed (neigh_failed) or the\n"
     "bridge deleted its entry (fdb_removed); address_added, address_removed for\n"
     "the kernel's IPv4 and IPv6 addresses of a host; changed for a new bridge\n"
     "port. hgwlan(1) states the whole rule; no packet is sent.\n"
     "Read with get_lan_net_info once changes settle (50 ms, at most 500 ms); a\n"
     "table not read gives no lines. Names are the table's or the MAC; with\n"
     "--leases, a lease's host name names a host the table leaves nameless (one\n"
     "lease read, which signals the server, per settled change). Each line starts\n"
     "with the local time, and is flushed.\n"
     "Exit 0 at --count lines, --timeout seconds, SIGINT, SIGTERM or a closed pipe.\n"
     "\n"
     "--json: one JSON object per line, see docs/json/watch.schema.json.\n"
     "Exit 1 when the table's directory cannot be watched, 2 for a bad --count,\n"
     "--timeout or --away-after.\n"},
};

const char kIntro[] =
    "The LAN of this router as libhgwlan sees it, read afresh from the run-time\n"
    "files: the LAN host table " HGW_HOST_TABLE_PATH ", the DHCP server " HGW_DHCP_SERVER_NAME "\n"
    "(" HGW_SERVER_PID_PATH ", " HGW_LEASE_PATH ") and the controller's station\n"
    "info files in " HGW_STA_INFO_DIR ".\n";

const char kOutro[] =
    "A MAC is written aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, in\n"
    "either case; --iface is the earlier name of --ifname. Standard output carries\n"
    "only the result. A failure is one line on standard error; warnings (a partial\n"
    "table record, leases not joined, a DHCP server that is not running) are lines\n"
    "there too, unless --quiet. A table with no rows prints nothing on standard\n"
    "output and a note on standard error instead (unless --quiet), with exit 0.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the router's data could not be read (one line says what is missing)\n"
    "  2  usage error\n"
    "  3  nothing to show (no such device, lease or agent; no wired client; a\n"
    "     stored text that was not JSON, its file removed)\n"
    "With an exit code other than 0, standard output stays empty, but for --json:\n"
    "exit 1 and 3 print the envelope with its \"error\" (docs/json/; hgwlan(1) lists\n"
    "the codes).\n";

// An option's line of the help; command: the command whose help it is, or
// null.
void print_option(FILE *f, Option o, const char *command = nullptr)
{
    // Indexing by the option's value relies on the order that the static_assert on kOptions
    // enforces.
    const OptionInfo &info = kOptions[o];
    const char *help = info.help;
    // The command's own wording replaces the common one only in that command's help. In the
    // general help command is null, and every option keeps its common text.
    for (const auto &own : kOptionHelpOf)
        if (command != nullptr && own.option == o && strcmp(own.command, command) == 0)
            help = own.help;
    char text[48];
    // Options without a short form line up after "-x, ".
    snprintf(text, sizeof text, "%c%c%c --%s%s%s", info.short_name ? '-' : ' ',
             info.short_name ? info.short_name : ' ', info.short_name ? ',' : ' ', info.name,
             info.value ? " " : "", info.value ? info.value : "");
    // The width pads and does not cut. "    --ifname IFNAME" has 19 characters and gets three
    // spaces more; "    --stale-after SECONDS" has 25 and pushes its description to the right.
    fprintf(f, "  %-22s %s\n", text, help);
}

// The stream is a parameter because the same text is the result of --help, on standard output, and
// the answer to a missing command, on standard error.
void print_help(FILE *f)
{
    fputs("Usage: hgwlan [OPTIONS] COMMAND [OPTIONS] [MAC]\n"
          "       hgwlan COMMAND --help | hgwlan --help | hgwlan --version\n\n",
          f);
    fputs(kIntro, f);
    fputs("\nCommands:\n", f);
    for (const Command &c : kCommands) {
        char head[160];
        snprintf(head, sizeof head, "%s%s%s", c.name, c.synopsis[0] ? " " : "", c.synopsis);
        // A head of up to 20 characters shares its line with the summary: "device MAC|IP|NAME" has
        // 18 and fits. "lease [--all] MAC|IP|NAME" has 25, so its summary goes on the next line,
        // in the same column.
        if (strlen(head) <= 20)
            fprintf(f, "  %-20s %s\n", head, c.summary);
        else
            fprintf(f, "  %s\n  %-20s %s\n", head, "", c.summary);
    }
    fputs("\nOptions of every command:\n", f);
    // The help counts on the order of the Option values: first those below kCommonOptions, then
    // the shared ones up to kSharedOptions, then the options that belong to single commands.
    for (unsigned o = 0; o < kCommonOptions; o++)
        print_option(f, static_cast<Option>(o));
    fprintf(f, "  %-22s %s\n", "    --version", "the version (before a command)");
    fputs("\nOptions of the commands that print a table (before or after the command):\n", f);
    for (unsigned o = kCommonOptions; o < kSharedOptions; o++) {
        print_option(f, static_cast<Option>(o));
        const char *sep = "";
        fprintf(f, "  %-22s (not taken by", "");
        // Lists the commands whose mask lacks the option, the same test by which run() refuses it,
        // so the help and the refusal agree. sep is empty for the first name and a comma after
        // that.
        for (const Command &c : kCommands)
            if ((c.options & bit(static_cast<Option>(o))) == 0) {
                fprintf(f, "%s %s", sep, c.name);
                sep = ",";
            }
        fputs(")\n", f);
    }
    fputs("\n", f);
    fputs(kOutro, f);
}

void print_command_help(FILE *f, const Command &c)
{
    fprintf(f, "Usage: hgwlan %s [OPTIONS]%s%s\n\n%s", c.name, c.synopsis[0] ? " " : "",
            c.synopsis, c.help);
    fputs("\nOptions:\n", f);
    // Starts after the common options, so these are the ones this command takes in particular; the
    // common ones follow in the second loop. Passing the name lets print_option pick the command's
    // own wording.
    for (unsigned o = kCommonOptions; o < kOptionCount; o++)
        if ((c.options & bit(static_cast<Option>(o))) != 0)
            print_option(f, static_cast<Option>(o), c.name);
    for (unsigned o = 0; o < kCommonOptions; o++)
        print_option(f, static_cast<Option>(o), c.name);
}

// Only the full name matches; abbreviations are not accepted. Returns a pointer into the constant
// table, or null for an unknown name.
const Command *find_command(const char *name)
{
    for (const Command &c : kCommands)
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// "hgwlan: <message>" on standard error. Messages repeat operands, names
// and paths from outside: made safe here, once for all of them.
void report(const char *format, va_list ap)
{
    Text message, line;
    message.vappendf(format, ap);
    line.append("hgwlan: ");
    // The whole message is made fit for a terminal after formatting, so operands inside it are
    // covered as well. The line break is added afterwards, or it would be treated as part of the
    // message.
    append_terminal(line, message.c_str(), message.size());
    line.push('\n');
    fputs(line.c_str(), stderr);
}

// The first code after those of the options. With 27 options these run from 256 to 282, which
// leaves 283 for --version, a long option that has no Option value.
constexpr int kVersion = kLongBase + kOptionCount;

// getopt_long's tables for the options in mask (and --version at the top).
struct OptionTables {
    // Room for one entry per option and three more: the iface alias, version and the zero entry
    // that ends the list.
    struct option longs[kOptionCount + 3];
    char shorts[2 * kOptionCount + 2];
};

// Offers getopt_long only the options in mask, so one that belongs to another command comes back
// as unknown without a check here.
void make_tables(unsigned mask, bool top, OptionTables &t)
{
    size_t n = 0, s = 0;
    // A leading '+' stops at the command; ':' reports a missing value apart.
    if (top)
        t.shorts[s++] = '+';
    t.shorts[s++] = ':';
    for (unsigned o = 0; o < kOptionCount; o++) {
        if ((mask & bit(static_cast<Option>(o))) == 0)
            continue;
        const OptionInfo &info = kOptions[o];
        // The code returned is kLongBase plus the option's index, so --json gives 256 and --wired
        // 263, and no long option can be taken for a letter. The null flag pointer makes
        // getopt_long return that code instead of storing it.
        t.longs[n++] = {info.name, info.value ? required_argument : no_argument, nullptr,
                        static_cast<int>(kLongBase + o)};
        if (info.short_name)
            t.shorts[s++] = info.short_name;
        // The interface filter's earlier name.
        if (o == kOptIface)
            t.longs[n++] = {"iface", required_argument, nullptr, static_cast<int>(kLongBase + o)};
    }
    // Added for the first pass only, so --version counts before the command and is an unknown
    // option after it.
    if (top)
        t.longs[n++] = {"version", no_argument, nullptr, kVersion};
    // getopt_long finds the end of the long options by this entry of zeros; it has no count to go
    // by.
    t.longs[n] = {nullptr, 0, nullptr, 0};
    t.shorts[s] = '\0';
}

// Accepts both kinds of code getopt_long can give. 256 is subtracted down to option 0, while 'q'
// is looked up among the short names. An unknown letter gives kOptionCount, which is no valid
// index into kOptions.
Option option_of(int value)
{
    if (value >= kLongBase)
        return static_cast<Option>(value - kLongBase);
    for (unsigned o = 0; o < kOptionCount; o++)
        if (kOptions[o].short_name == value)
            return static_cast<Option>(o);
    return kOptionCount;
}

// One pass of getopt_long over argv (argv[0] is the program or the
// command's name) into args. where names the command for messages ("" at
// the top). Returns -1 to go on, or the exit code.
int parse_options(int argc, char **argv, unsigned mask, bool top, const char *where,
                  const char *help_hint, Args &args)
{
    OptionTables t;
    make_tables(mask, top, t);
    optind = 0;   // a fresh scan, also for the second pass
    opterr = 0;   // the messages below say it in our words
    for (;;) {
        const int c = getopt_long(argc, argv, t.shorts, t.longs, nullptr);
        // All options of this pass are taken in. The -1 tells run() to go on, and cannot be
        // mistaken for an exit code, as run() treats 0 and above as final. optind is left at the
        // first argument that is not an option.
        if (c == -1)
            return -1;
        if (c == kVersion) {
            fprintf(out(), "hgwlan %s\n", HGWLAN_VERSION);
            return kOk;
        }
        // The leading ':' in the short options makes a missing value arrive here and not as '?'.
        // optopt then holds the option's code, a letter or a long code, and option_of handles
        // both.
        if (c == ':') {
            const Option o = option_of(optopt);
            return fail(kUsage, "%s--%s needs a value (see '%s')", where, kOptions[o].name,
                        help_hint);
        }
        if (c == '?') {
            // A known long option that was given a value it does not take, such as --json=x:
            // optopt holds its code. For an unknown short option optopt holds the letter, and for
            // an unknown long one it is 0, which leaves the last case.
            if (optopt >= kLongBase)
                return fail(kUsage, "%s--%s takes no value (see '%s')", where,
                            kOptions[option_of(optopt)].name, help_hint);
            if (optopt != 0)
                return fail(kUsage, "%sunknown option '-%c' (see '%s')", where, optopt,
                            help_hint);
            // With optopt 0 the argument itself has to be quoted, and optind has already moved
            // past it. Only the part before '=' is shown: "--foo=bar" is reported as '--foo'.
            const char *arg = argv[optind - 1];
            const char *eq = strchr(arg, '=');
            return fail(kUsage, "%sunknown option '%.*s' (see '%s')", where,
                        static_cast<int>(eq ? eq - arg : static_cast<long>(strlen(arg))), arg,
                        help_hint);
        }
        const Option o = option_of(c);
        if (kOptions[o].repeatable) {
            // Tested before the store, so the array is never written past its end and the user is
            // told of the limit instead of losing a value.
            if (args.repeat_count == Args::kMaxRepeats)
                return fail(kUsage, "%s--%s at most %zu times", where, kOptions[o].name,
                            Args::kMaxRepeats);
            args.repeats[args.repeat_count++] = optarg;
        }
        args.given |= bit(o);
        // optarg points into the command line, so nothing is copied. A later use of the same
        // option replaces the earlier value, also one from the first pass; an option without an
        // argument stores null, and given tells that it was there.
        args.values[o] = optarg;
    }
}

// Two passes fill the same args: one up to the command, with the options any command might share,
// and one after it, with the command's own added. The checks that need both come next, then the
// globals are set, and the command runs last.
int run(int argc, char **argv)
{
    Args args;
    // Before the command come the options that some commands share; the
    // command then says whether it takes them.
    const unsigned common = bit(kSharedOptions) - 1;
    int code = parse_options(argc, argv, common, true, "", "hgwlan --help", args);
    // Zero and above end the program here: kOk after --version, or kUsage after a message.
    if (code >= 0)
        return code;
    if (args.has(kOptHelp)) {
        print_help(out());
        return kOk;
    }
    const int at = optind;
    // No command at all is a usage error, so the help goes to standard error and standard output
    // stays empty. An explicit --help was dealt with above and succeeds.
    if (at >= argc) {
        print_help(stderr);
        return kUsage;
    }
    const Command *command = find_command(argv[at]);
    if (command == nullptr)
        return fail(kUsage, "unknown command '%s' (see 'hgwlan --help')", argv[at]);

    char where[32], hint[48];
    snprintf(where, sizeof where, "%s: ", command->name);
    snprintf(hint, sizeof hint, "hgwlan %s --help", command->name);
    // The command's name takes the place of argv[0] in this pass, so optind afterwards counts from
    // the command and not from the start of the line.
    code = parse_options(argc - at, argv + at, common | command->options, false, where, hint,
                         args);
    if (code >= 0)
        return code;
    // Asked before the operands are checked, so 'hgwlan lease --help' works without naming a
    // lease.
    if (args.has(kOptHelp)) {
        print_command_help(out(), *command);
        return kOk;
    }
    // Both offsets are needed. For "hgwlan -q lease --all NAME", at is 2 and optind is 2 within
    // the second pass, so the operands begin at argv[4], and given is 5 - 2 - 2 = 1.
    char **operands = argv + at + optind;
    const size_t given = static_cast<size_t>(argc - at - optind);
    const size_t wanted = command->operand != nullptr ? 1 : 0;
    // A command takes no operand, or exactly one, unless more_operands is set. Then run() checks
    // only the lower and the upper limit, and the command judges the rest itself.
    const size_t most = command->more_operands ? Args::kMaxOperands : wanted;
    // This check also keeps the loop below inside args.operands. operands[most] is the first one
    // too many, and the one the message quotes.
    if (given > most)
        return fail(kUsage, "%sunexpected '%s' (see '%s')", where, operands[most], hint);
    if (given < wanted)
        return fail(kUsage, "%s needs %s (see '%s')", command->name, command->operand,
                    hint);
    for (size_t i = 0; i < given; i++)
        args.operands[i] = operands[i];
    args.operand_count = given;
    if (args.has(kOptQuiet) && args.has(kOptVerbose))
        return fail(kUsage, "--quiet and --verbose exclude each other");
    // Shared options were accepted in both passes because they may stand before the command, when
    // it is not yet known. Those the command cannot honour are refused here instead of being
    // ignored.
    for (unsigned o = kCommonOptions; o < kSharedOptions; o++) {
        const Option shared = static_cast<Option>(o);
        if (args.has(shared) && (command->options & bit(shared)) == 0)
            return fail(kUsage, "%s--%s: this command prints no %s (see '%s')", where,
                        kOptions[o].name, needed_for(shared), hint);
    }
    for (const auto &pair : kExclusive)
        if (args.has(pair.a) && args.has(pair.b))
            return fail(kUsage, "%s--%s and --%s exclude each other", where,
                        kOptions[pair.a].name, kOptions[pair.b].name);
    // From here on, warnings and failures follow the options. The globals have to be set before
    // the command runs, since note(), fail_as() and the lease clock read them.
    g_quiet = args.has(kOptQuiet);
    g_json = args.json();
    g_envelope.member = command->member;
    g_envelope.at_ms = wall_clock_ms();
    show_library_lines(args.has(kOptVerbose));
    return command->run(args);
}

} // namespace

// Runs a command inside this process as if --json had been given, for a caller that has no command
// line to parse. None of run()'s checks apply, so name has to be one of kCommands and operand has
// to be there if that command needs it; null stands for no operand.
int run_as_json(const char *name, const char *operand)
{
    const Command *command = find_command(name);
    Args args;
    args.given = bit(kOptJson);
    if (operand != nullptr) {
        args.operands[0] = operand;
        args.operand_count = 1;
    }
    g_json = true;
    // Replaces the member of the command that is already running, so that the result appears under
    // the name of the one called.
    g_envelope.member = command->member;
    return command->run(args);
}

// Hands its code back so that a caller can report and leave in a single return statement. It
// writes text only; fail_as() is the one that adds the JSON error.
int fail(int code, const char *format, ...)
{
    fflush(stdout);
    va_list ap;
    va_start(ap, format);
    report(format, ap);
    va_end(ap);
    return code;
}

int fail_as(int code, const char *error, const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    // Formatted once into a buffer because the text is needed twice, on standard error and in the
    // document. Anything beyond 1023 characters is cut off.
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // Passed through "%s", since the finished text may hold a percent sign from an operand, which
    // must not be read as a format.
    fail(code, "%s", line);
    // Commands without a member, such as vendor-data or metrics, have no envelope to print, so
    // their failures stay on standard error.
    if (g_json && g_envelope.member != nullptr) {
        const Json document(g_envelope.make(nullptr, error, line));
        print_document(document.get());
    }
    return code;
}

void note(const char *format, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    // The warning is recorded before g_quiet is looked at, so --quiet --json still carries it in
    // the document. Notes have to come before the result is printed, because the envelope is
    // turned into text at that point.
    g_envelope.warn(line);
    // The line is printed as it was formatted, without the treatment report() gives. Callers pass
    // outside text through append_terminal first, as note_kernel does with --lan names.
    if (!g_quiet)
        fprintf(stderr, "hgwlan: %s\n", line);
}

// An empty table is a success: the reason goes out as a note, so --quiet silences it, and the exit
// code stays kOk.
int print_table(const Args &args, const Table &table, const char *empty)
{
    if (table.rows() == 0)
        note("%s", empty);
    table.print(out(), args.table_mode());
    return kOk;
}

int print_document(const cJSON *document)
{
    Text text;
    // The null test comes first so that callers can pass on the envelope's result unchecked. The
    // text is finished before any of it is written, so a failure here leaves no half document on
    // standard output.
    if (document == nullptr || !json_text(document, true, text))
        return fail(kNoData, "out of memory for the JSON document");
    fputs(text.c_str(), out());
    fputc('\n', out());
    return kOk;
}

int print_result(cJSON *result)
{
    // Json frees the whole document when this function returns, on success and on failure alike.
    const Json document(g_envelope.make(result));
    return print_document(document.get());
}

// For results written row by row instead of being built as a cJSON tree. The envelope is made with
// a placeholder and split there: text holds what comes before it, write adds the rows, and tail
// closes the document.
int print_result_written(void (*write)(const void *arg, Text &out, FILE *f), const void *arg)
{
    Text text, tail;
    {
        // The inner block frees the cJSON tree before write starts, as text and tail hold all that
        // is still needed of it.
        const Json document(g_envelope.make(json_slot()));
        if (document.get() == nullptr ||
            !json_text_split(document.get(), g_envelope.member, text, tail))
            return fail(kNoData, "out of memory for the JSON document");
    }
    // write gets the buffer and the stream. Whatever it leaves in text is followed by the tail and
    // the line break, so the closing part comes last.
    write(arg, text, out());
    text.append(tail.c_str(), tail.size());
    text.push('\n');
    fwrite(text.c_str(), 1, text.size(), out());
    return kOk;
}

} // namespace hgwcli

int main(int argc, char **argv)
{
    using namespace hgwcli;
    // Has to come before run(), because everything printed as a result goes to out().
    if (!init_output()) {
        fprintf(stderr, "hgwlan: standard output is not open\n");
        return kNoData;
    }
    const int code = run(argc, argv);
    // A full disk or a closed pipe behind standard output is a failure too.
    if (fflush(out()) != 0 || ferror(out())) {
        fprintf(stderr, "hgwlan: cannot write standard output: %s\n", strerror(errno));
        // A failed write turns success into kNoData, but an earlier failure keeps its own code,
        // which says more about what went wrong.
        return code == kOk ? kNoData : code;
    }
    return code;
}
