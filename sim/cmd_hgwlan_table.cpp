// SPDX-License-Identifier: MIT
// hgwlan-table: the simulated router's LAN host table writer.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "common/clock.h"
#include "host_table_writer.h"
#include "lan_config.h"
#include "lan_script.h"
#include "sandbox_check.h"

namespace {

// A printf format: the table's path is its one argument.
constexpr char kUsage[] =
    "usage: hgwlan-table [--hold-ms N] CONFIG\n"
    "       hgwlan-table [--hold-ms N] [--repeat] --script SCRIPT [CONFIG]\n"
    "\n"
    "Writes the host lines of the LAN config file CONFIG to %s as\n"
    "LanNetInfoEntry records, changing the table in place under an exclusive\n"
    "record lock over the whole file (lease lines are for udhcpd and ignored).\n"
    "Run again with a second config, it changes the table in place to that one.\n"
    "\n"
    "  --hold-ms N      keep the lock N milliseconds before writing, as a slow\n"
    "                   writer would: a reader that comes meanwhile waits, then\n"
    "                   reads the new hosts\n"
    "  --script SCRIPT  then change the table step by step, each step in place\n"
    "                   under the lock, one step a line:\n"
    "                     join mac=M [host keys]   a host joins (at the end)\n"
    "                     leave mac=M              the host of MAC M leaves\n"
    "                     move mac=M KEY=VALUE...  it changes, e.g. ifname=wl1\n"
    "                     sleep MS                 a pause of MS milliseconds\n"
    "                   (host keys as in CONFIG; '#' starts a comment)\n"
    "  --repeat         run the script again and again, until stopped\n"
    "  --help           show this text\n"
    "\n"
    "Exit status: 0 written, 1 bad config or script or file error, 2 usage error.\n";

// Prints the reason and then the whole help text on stderr, and hands back exit status 2 so that
// main can return the call itself. kUsage serves as the printf format, so a literal percent sign
// added to it must be doubled.
int usage_error(const char *why)
{
    fprintf(stderr, "hgwlan-table: %s\n", why);
    fprintf(stderr, kUsage, hgw::sim::kHostTablePath);
    return 2;
}

// Accepts whole milliseconds from 0 to 3600000, one hour. A null text, which main passes when
// --hold-ms comes last, fails like a bad number. out changes only on success.
bool parse_ms(const char *text, int &out)
{
    // strtol by itself would skip leading blanks and take a sign. Asking for a digit first turns
    // away " 5", "+5" and "-5", so v cannot be negative below.
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text, &end, 10);
    // "250" ends at the terminator and passes; "250ms" stops at the m and is refused.
    if (errno != 0 || *end != '\0' || v > 3600 * 1000)
        return false;
    out = static_cast<int>(v);
    return true;
}

void announce_hold(int hold_ms)
{
    if (hold_ms > 0) {
        printf("hgwlan-table: holding the lock on %s for %d ms\n", hgw::sim::kHostTablePath, hold_ms);
        // Output to a pipe or file is buffered, so without the flush the line could appear only
        // after the hold had ended.
        fflush(stdout);
    }
}

// Each step of the script in turn, in place under the writer's lock; once,
// or again and again.
bool run_script(const std::vector<hgw::sim::LanStep> &steps, int hold_ms, bool repeat,
                std::string &error)
{
    // An empty script ends after one pass even with repeat, as it would otherwise spin without a
    // pause. Other repeated scripts go on until a step fails or a signal ends the process.
    do {
        for (const hgw::sim::LanStep &step : steps) {
            if (step.kind == hgw::sim::LanStep::kSleep) {
                // No writer exists at this point, so the pause leaves the table free for others to
                // lock.
                hgw::pause_ms(step.ms);
                continue;
            }
            // Each step gets its own writer, whose destructor releases the lock at the end of the
            // turn. Reading and writing under that one lock keeps changes that other lock holders
            // made between steps.
            hgw::sim::HostTableWriter writer;
            std::vector<LanNetInfoEntry> hosts;
            if (!writer.lock(error) || !writer.read(hosts, error))
                return false;
            announce_hold(hold_ms);
            if (hold_ms > 0)
                hgw::pause_ms(hold_ms);
            hgw::sim::apply_lan_step(step, hosts);
            if (!writer.write(hosts, error))
                return false;
        }
    } while (repeat && !steps.empty());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    int hold_ms = 0;
    const char *config = nullptr;
    const char *script = nullptr;
    bool repeat = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            printf(kUsage, hgw::sim::kHostTablePath);
            return 0;
        }
        if (strcmp(arg, "--hold-ms") == 0) {
            // The next argument is taken as the value whatever it looks like, so "--hold-ms
            // --repeat" fails here and does not set repeat.
            if (!parse_ms(i + 1 < argc ? argv[++i] : nullptr, hold_ms))
                return usage_error("--hold-ms wants a number of milliseconds (0 to 3600000)");
        } else if (strcmp(arg, "--script") == 0) {
            if (i + 1 >= argc)
                return usage_error("--script wants a file");
            script = argv[++i];
        } else if (strcmp(arg, "--repeat") == 0) {
            // The test below lets a lone "-" through, to be taken as the CONFIG name.
            repeat = true;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            return usage_error((std::string("unknown option ") + arg).c_str());
        } else if (config != nullptr) {
            return usage_error("only one CONFIG");
        } else {
            config = arg;
        }
    }
    if (config == nullptr && script == nullptr)
        return usage_error("no CONFIG given");
    if (repeat && script == nullptr)
        return usage_error("--repeat goes with --script");

    // Comes after the argument checks, so --help and usage errors are answered before it, and
    // before any file is read or written.
    hgw::sim::require_sandbox("hgwlan-table");

    std::string error;
    std::vector<hgw::sim::LanStep> steps;
    // The script is loaded before CONFIG is written, so a script that does not load leaves the
    // table untouched.
    if (script != nullptr && !hgw::sim::load_lan_script(script, steps, error)) {
        fprintf(stderr, "hgwlan-table: %s: %s\n", script, error.c_str());
        return 1;
    }
    if (config != nullptr) {
        hgw::sim::LanConfig lan;
        if (!hgw::sim::load_lan_config(config, lan, error)) {
            fprintf(stderr, "hgwlan-table: %s: %s\n", config, error.c_str());
            return 1;
        }
        // announce_hold runs once the lock is held and before the pause, so its line tells a
        // waiting test that readers will now block.
        if (!hgw::sim::rewrite_host_table(lan.hosts, hold_ms, error, hgw::sim::kHostTablePath,
                                          announce_hold)) {
            fprintf(stderr, "hgwlan-table: %s\n", error.c_str());
            return 1;
        }
        printf("hgwlan-table: %zu hosts written to %s\n", lan.hosts.size(),
               hgw::sim::kHostTablePath);
    }
    if (script != nullptr) {
        // A repeated script may be ended by a signal, which would lose the line above if it were
        // still buffered.
        fflush(stdout);
        if (!run_script(steps, hold_ms, repeat, error)) {
            fprintf(stderr, "hgwlan-table: %s\n", error.c_str());
            return 1;
        }
        // The count is the script's length, sleep steps included.
        printf("hgwlan-table: %zu steps of %s applied to %s\n", steps.size(), script,
               hgw::sim::kHostTablePath);
    }
    return 0;
}
