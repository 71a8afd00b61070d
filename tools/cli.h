// SPDX-License-Identifier: MIT
// What the subcommands share: exit codes, the parsed command line, the place
// where the command's own output goes, and its one-line messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <cjson/cJSON.h>

#include "envelope.h"
#include "stdout_redirect.h"
#include "table.h"

namespace hgwcli {

enum Exit : int {
    kOk = 0,
    kNoData = 1,      // the router's data could not be read
    kUsage = 2,       // bad command line
    kNothing = 3,     // read fine, but nothing to show
};

// Every option of every command, in the order the help lists them (the
// table kOptions in main.cpp, indexed by these). The first ones are taken
// by every command; each command names the others it takes
// (Command::options in main.cpp).
enum Option : unsigned {
    kOptJson,
    kOptQuiet,
    kOptVerbose,
    kOptHelp,
    kCommonOptions,   // the options above are every command's
    kOptSeconds = kCommonOptions,
    kOptNoHeader,
    kOptTsv,
    kSharedOptions,   // these too may come before the command; not every command takes them
    kOptWired = kSharedOptions,
    kOptWireless,
    kOptIface,
    kOptAll,
    kOptIp,
    kOptName,
    kOptAgent,
    kOptText,
    kOptFile,
    kOptDot,
    kOptInitial,
    kOptCount,
    kOptTimeout,
    kOptStaleAfter,
    kOptLeases,
    kOptAwayAfter,
    kOptLan,
    kOptTr181,
    kOptPerHost,
    kOptOutput,
    kOptionCount
};

constexpr unsigned bit(Option o)
{
    return 1u << o;
}

// One subcommand's command line after parsing.
struct Args {
    static constexpr size_t kMaxOperands = 2;
    // The values of a repeatable option (--lan), in order.
    static constexpr size_t kMaxRepeats = 32;

    unsigned given = 0;                          // bit(Option) of each given
    const char *values[kOptionCount] = {};       // of those that take one
    const char *operands[kMaxOperands] = {};
    size_t operand_count = 0;
    const char *repeats[kMaxRepeats] = {};
    size_t repeat_count = 0;

    bool has(Option o) const { return (given & bit(o)) != 0; }
    const char *value(Option o) const { return values[o]; }
    bool json() const { return has(kOptJson); }
    // Durations as raw seconds.
    bool seconds() const { return has(kOptSeconds); }
    TableMode table_mode() const { return {has(kOptTsv), !has(kOptNoHeader)}; }
};

// The command's standard output is out(), the descriptor 1 it was started
// with, kept apart from the library's diagnostic lines (stdout_redirect.h).

// --quiet: no warnings on standard error (--verbose, which adds the
// library's own lines there, is show_library_lines).
extern bool g_quiet;

// The --json envelope of the command being run (its member is null for a
// command that has none: vendor-data, watch).
extern Envelope g_envelope;
extern bool g_json;

// "hgwlan: <message>" on standard error, also under --quiet: the one line
// of a failure. Returns code for chaining.
int fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// The same for a failure of exit 1 or 3, which under --json also prints
// the envelope with a null result and {"code": error, "message"}.
int fail_as(int code, const char *error, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
// A warning line on standard error that does not end the command (none
// under --quiet), and in the envelope's warnings.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The document, indented, and a newline on the command's output: kOk, or
// kNoData (reported) when it could not be printed.
int print_document(const cJSON *document);
// The table on the command's output as --tsv and --no-header say; for a
// table without rows, nothing there and the note empty on standard error
// instead (unless --quiet). kOk.
int print_table(const Args &args, const Table &table, const char *empty);
// The result (taken) in the command's envelope, printed so.
int print_result(cJSON *result);
// The same for a result too long for a tree: write appends its JSON text
// (as json_text indents a member of the envelope) to out, and may write
// what out holds to f as it goes.
int print_result_written(void (*write)(const void *arg, Text &out, FILE *f), const void *arg);

// --stale-after SECONDS, or the default; false (reported) for a bad value.
bool stale_after(const Args &args, uint32_t &seconds);
// --away-after SECONDS (at least 1), or the default 180; false (reported)
// for a bad value.
bool away_after(const Args &args, uint32_t &seconds);

// What the LAN commands share: the table's failure (exit 1, with the
// envelope under --json), the warning for a table of stray bytes, the DHCP
// server's state (into the envelope too) and where the leases came from.
int host_table_failure();
void note_partial_host_record();
DhcpServer server_state();
void note_lease_source(const DhcpServer &server, bool have_leases, size_t records);

int cmd_devices(const Args &args);
int cmd_device(const Args &args);
int cmd_wired(const Args &args);
int cmd_l2(const Args &args);
int cmd_leases(const Args &args);
int cmd_lease(const Args &args);
int cmd_vendor_data(const Args &args);
int cmd_store_vendor_data(const Args &args);
int cmd_agents(const Args &args);
int cmd_agent(const Args &args);
int cmd_mesh(const Args &args);
int cmd_watch(const Args &args);
int cmd_hosts(const Args &args);
int cmd_metrics(const Args &args);
int cmd_rpcd(const Args &args);

// Runs command as `hgwlan COMMAND --json [OPERAND]` would (operand may be
// null), printing its document: the RPC daemon's calls.
int run_as_json(const char *command, const char *operand);

} // namespace hgwcli
