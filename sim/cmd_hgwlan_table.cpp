// hgwlan-table: the simulated router's LAN host table writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host_table_writer.h"
#include "lan_config.h"
#include "sandbox_check.h"

namespace {

constexpr char kUsage[] =
    "usage: hgwlan-table [--hold-ms N] CONFIG\n"
    "\n"
    "Writes the host lines of the LAN config file CONFIG to /var/lannetinfo as\n"
    "LanNetInfoEntry records, changing the table in place under an exclusive\n"
    "record lock over the whole file (lease lines are for udhcpd and ignored).\n"
    "\n"
    "  --hold-ms N   keep the lock N milliseconds before writing, as a slow\n"
    "                writer would: a reader that comes meanwhile waits, then\n"
    "                reads the new hosts\n"
    "  --help        show this text\n"
    "\n"
    "Exit status: 0 written, 1 bad config or file error, 2 usage error.\n";

int usage_error(const char *why)
{
    fprintf(stderr, "hgwlan-table: %s\n%s", why, kUsage);
    return 2;
}

bool parse_ms(const char *text, int &out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > 3600 * 1000)
        return false;
    out = static_cast<int>(v);
    return true;
}

void announce_hold(int hold_ms)
{
    if (hold_ms > 0) {
        printf("hgwlan-table: holding the lock on %s for %d ms\n", hgw::sim::kHostTablePath, hold_ms);
        fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int hold_ms = 0;
    const char *config = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(kUsage, stdout);
            return 0;
        }
        if (strcmp(arg, "--hold-ms") == 0) {
            if (!parse_ms(i + 1 < argc ? argv[++i] : nullptr, hold_ms))
                return usage_error("--hold-ms wants a number of milliseconds (0 to 3600000)");
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error((std::string("unknown option ") + arg).c_str());
        } else if (config != nullptr) {
            return usage_error("only one CONFIG");
        } else {
            config = arg;
        }
    }
    if (config == nullptr)
        return usage_error("no CONFIG given");

    hgw::sim::require_sandbox("hgwlan-table");

    hgw::sim::LanConfig lan;
    std::string error;
    if (!hgw::sim::load_lan_config(config, lan, error)) {
        fprintf(stderr, "hgwlan-table: %s: %s\n", config, error.c_str());
        return 1;
    }
    if (!hgw::sim::rewrite_host_table(lan.hosts, hold_ms, error, hgw::sim::kHostTablePath,
                                      announce_hold)) {
        fprintf(stderr, "hgwlan-table: %s\n", error.c_str());
        return 1;
    }
    printf("hgwlan-table: %zu hosts written to %s\n", lan.hosts.size(), hgw::sim::kHostTablePath);
    return 0;
}
