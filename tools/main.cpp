// hgwlan: the router's LAN as libhgwlan sees it. Parses the command line,
// runs one subcommand and turns its result into the exit code.
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

const char kUsageText[] =
    "Usage: hgwlan [--json] COMMAND [OPTIONS]\n"
    "       hgwlan COMMAND --help | hgwlan --help | hgwlan --version\n"
    "\n"
    "The LAN of this router as libhgwlan sees it, read afresh from the run-time\n"
    "files: the LAN host table /var/lannetinfo, the DHCP server udhcpd\n"
    "(/var/run/udhcpd.pid, /var/udhcpd/udhcpd.leases) and the controller's station\n"
    "info files in /var/tmp/map_agent_sta_info.\n"
    "\n"
    "Commands:\n"
    "  devices            every host of the LAN host table, joined with its lease\n"
    "  wired              the wired clients among them\n"
    "  l2                 port, MAC and interface of every host\n"
    "  leases             every lease of the DHCP server\n"
    "  lease MAC          the lease of one MAC address\n"
    "  vendor-data --ip IP --name NAME\n"
    "                     the Multi-AP agent's vendor data document (JSON)\n"
    "  store-vendor-data  the controller's side: store a vendor data payload from\n"
    "                     standard input, or one built with --agent NAME and\n"
    "                     --text JSON or --file PATH\n"
    "\n"
    "Options:\n"
    "  --json             one JSON document on standard output instead of a table\n"
    "  -h, --help         this text; after a command, that command's help\n"
    "  --version          the version\n"
    "\n"
    "A MAC is written aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, in\n"
    "either case. Standard output carries only what hgwlan prints; the library's\n"
    "own diagnostic lines, and every error, go to standard error.\n"
    "\n"
    "Exit codes:\n"
    "  0  success\n"
    "  1  the router's data could not be read; one line on standard error says what\n"
    "     is missing (the LAN host table, the DHCP server, a readable lease file,\n"
    "     the station info directory)\n"
    "  2  usage error\n"
    "  3  nothing to show: no lease for that MAC; no wired client, so no vendor data\n"
    "     document; a stored text that was not JSON, so the agent's station info\n"
    "     file was removed\n"
    "With an exit code other than 0, standard output stays empty.\n";

struct Command {
    const char *name;
    int (*run)(const Args &);
    size_t operands;                // how many it takes, at most
    const char *value_options[3];   // options that take a value
    const char *help;
};

const Command kCommands[] = {
    {"devices", cmd_devices, 0, {},
     "Usage: hgwlan devices [--json]\n"
     "\n"
     "Every host of the LAN host table in table order, joined with the DHCP lease\n"
     "of the same MAC: name (the host name, or the MAC as 00-1A-2B-3C-4D-5E when the\n"
     "table has none or \"unknown\"), IP, MAC, wired or wireless, interface, port,\n"
     "lease expiry (- for no lease), connection time and the current TX and RX\n"
     "rates, in the units the router keeps them in.\n"
     "\n"
     "--json: {\"devices\": [{\"name\", \"ip\", \"mac\", \"wired\", \"ifname\", \"port\",\n"
     "        \"lease_expires\", \"conn_time\", \"tx_rate\", \"rx_rate\"}, ...]}\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"wired", cmd_wired, 0, {},
     "Usage: hgwlan wired [--json]\n"
     "\n"
     "The wired clients: the devices of 'hgwlan devices' attached by wire, in table\n"
     "order. An empty list is not an error.\n"
     "\n"
     "--json: {\"wired\": [...]} with the objects of 'hgwlan devices --json'.\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"l2", cmd_l2, 0, {},
     "Usage: hgwlan l2 [--json]\n"
     "\n"
     "The L2 view: port, MAC and interface of every host of the LAN host table,\n"
     "wired or not, in table order.\n"
     "\n"
     "--json: {\"l2\": [{\"port\", \"mac\", \"ifname\"}, ...]}\n"
     "Exit 1 when the LAN host table cannot be read.\n"},
    {"leases", cmd_leases, 0, {},
     "Usage: hgwlan leases [--json]\n"
     "\n"
     "Every lease of the DHCP server, in the order of its lease file: MAC, IP,\n"
     "expiry and the host name the client gave. The server is asked to write its\n"
     "leases out first. A running server without leases prints \"no leases\".\n"
     "\n"
     "--json: {\"leases\": [{\"mac\", \"ip\", \"expires\", \"host_name\"}, ...]}\n"
     "Exit 1 when no DHCP server runs or its lease file cannot be read.\n"},
    {"lease", cmd_lease, 1, {},
     "Usage: hgwlan lease [--json] MAC\n"
     "\n"
     "The lease of one MAC (the earliest of the first 128 lease records).\n"
     "MAC: aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff or aabbccddeeff, either case.\n"
     "\n"
     "--json: {\"mac\", \"ip\", \"expires\", \"host_name\"}\n"
     "Exit 1 when no DHCP server runs or its lease file cannot be read, 2 for a\n"
     "malformed MAC, 3 when that MAC has no lease.\n"},
    {"vendor-data", cmd_vendor_data, 0, {"--ip", "--name"},
     "Usage: hgwlan vendor-data --ip IP --name NAME\n"
     "\n"
     "The vendor data document that this router, as a Multi-AP agent, attaches to\n"
     "its topology response: compact JSON with \"DeviceName\" (NAME), \"IpAddr\" (IP)\n"
     "and \"Devices\", one object per wired client. Printed exactly as the library\n"
     "returns it, followed by a line break. IP and NAME are taken as they are.\n"
     "\n"
     "Exit 1 when the LAN host table cannot be read, 3 when there is no wired\n"
     "client (and so no document).\n"},
    {"store-vendor-data", cmd_store_vendor_data, 0, {"--agent", "--text", "--file"},
     "Usage: hgwlan store-vendor-data [--json] < PAYLOAD\n"
     "       hgwlan store-vendor-data [--json] --agent NAME --text JSON\n"
     "       hgwlan store-vendor-data [--json] --agent NAME --file PATH   (- for stdin)\n"
     "\n"
     "The Multi-AP controller's side: hands a vendor data payload to the library's\n"
     "receiver, which stores the JSON text in\n"
     "/var/tmp/map_agent_sta_info/NAME.info, or removes that file when the text is\n"
     "not JSON; then says what became of the file. A payload is four NUL-terminated\n"
     "strings: unused, the agent name, unused, the JSON text. With --agent, the\n"
     "tool builds it; a file's final line break is dropped.\n"
     "\n"
     "Example, the payload round trip:\n"
     "  { printf '\\0agent-1\\0\\0'; hgwlan vendor-data --ip 192.168.1.1 --name ap \\\n"
     "      | tr -d '\\n'; printf '\\0'; } | hgwlan store-vendor-data\n"
     "\n"
     "--json: {\"agent\", \"path\", \"bytes\"} of the stored file.\n"
     "Exit 1 when the file could not be written (no station info directory),\n"
     "2 for a malformed payload or an agent name the receiver refuses ('/' in it,\n"
     "or longer than 222 characters), 3 when the text was not JSON (the agent's\n"
     "file removed).\n"},
};

const Command *find_command(const char *name)
{
    for (const Command &c : kCommands)
        if (strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

// "hgwlan: <message>" on standard error.
void report(const char *format, va_list ap)
{
    fputs("hgwlan: ", stderr);
    vfprintf(stderr, format, ap);
    fputc('\n', stderr);
}

bool takes_value(const Command &c, const std::string &option)
{
    for (const char *o : c.value_options)
        if (o != nullptr && option == o)
            return true;
    return false;
}

bool is_help(const char *arg)
{
    return strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0;
}

int run(int argc, char **argv)
{
    Args args;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        if (is_help(argv[i])) {
            fputs(kUsageText, out());
            return kOk;
        }
        if (strcmp(argv[i], "--version") == 0) {
            fprintf(out(), "hgwlan %s\n", HGWLAN_VERSION);
            return kOk;
        }
        if (strcmp(argv[i], "--json") != 0)
            return fail(kUsage, "unknown option '%s' (see 'hgwlan --help')", argv[i]);
        args.json = true;
    }
    if (i == argc) {
        fputs(kUsageText, stderr);
        return kUsage;
    }
    const Command *command = find_command(argv[i]);
    if (command == nullptr)
        return fail(kUsage, "unknown command '%s' (see 'hgwlan --help')", argv[i]);

    bool options_end = false;
    for (i++; i < argc; i++) {
        const std::string arg = argv[i];
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            args.operands.push_back(arg);
        } else if (arg == "--") {
            options_end = true;
        } else if (is_help(argv[i])) {
            fputs(command->help, out());
            return kOk;
        } else if (arg == "--json") {
            args.json = true;
        } else {
            const size_t eq = arg.find('=');
            const std::string name = arg.substr(0, eq);
            if (!takes_value(*command, name))
                return fail(kUsage, "%s: unknown option '%s' (see 'hgwlan %s --help')",
                            command->name, name.c_str(), command->name);
            if (eq != std::string::npos) {
                args.options[name] = arg.substr(eq + 1);
            } else if (i + 1 < argc) {
                args.options[name] = argv[++i];
            } else {
                return fail(kUsage, "%s: %s needs a value", command->name, name.c_str());
            }
        }
    }
    if (args.operands.size() > command->operands)
        return fail(kUsage, "%s: unexpected '%s' (see 'hgwlan %s --help')", command->name,
                    args.operands[command->operands].c_str(), command->name);
    return command->run(args);
}

} // namespace

int fail(int code, const char *format, ...)
{
    fflush(stdout);
    va_list ap;
    va_start(ap, format);
    report(format, ap);
    va_end(ap);
    return code;
}

void note(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    report(format, ap);
    va_end(ap);
}

} // namespace hgwcli

int main(int argc, char **argv)
{
    using namespace hgwcli;
    if (!init_output()) {
        fprintf(stderr, "hgwlan: standard output is not open\n");
        return kNoData;
    }
    const int code = run(argc, argv);
    // A full disk or a closed pipe behind standard output is a failure too.
    if (fflush(out()) != 0 || ferror(out())) {
        fprintf(stderr, "hgwlan: cannot write standard output: %s\n", strerror(errno));
        return code == kOk ? kNoData : code;
    }
    return code;
}
