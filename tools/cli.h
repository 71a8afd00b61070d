// What the subcommands share: exit codes, parsed arguments, the place where
// the tool's own output goes and the one-line failure report.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace hgwcli {

enum Exit : int {
    kOk = 0,
    kNoData = 1,      // the router's data could not be read
    kUsage = 2,       // bad command line
    kNothing = 3,     // read fine, but nothing to show
};

// One subcommand's command line after parsing.
struct Args {
    bool json = false;
    std::map<std::string, std::string> options;  // "--ip" -> "192.168.1.1"
    std::vector<std::string> operands;

    bool has(const char *option) const { return options.count(option) != 0; }
    const std::string &get(const char *option) const { return options.at(option); }
};

// The tool's standard output: the descriptor 1 it was started with, kept
// apart from the library's diagnostic lines (see stdout_redirect.h).
FILE *out();

// Writes "hgwlan: <message>" on standard error; returns code for chaining.
int fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A line on standard error that does not end the command.
void note(const char *format, ...) __attribute__((format(printf, 1, 2)));

int cmd_devices(const Args &args);
int cmd_wired(const Args &args);
int cmd_l2(const Args &args);
int cmd_leases(const Args &args);
int cmd_lease(const Args &args);
int cmd_vendor_data(const Args &args);
int cmd_store_vendor_data(const Args &args);

} // namespace hgwcli
