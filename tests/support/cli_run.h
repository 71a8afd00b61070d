// SPDX-License-Identifier: MIT
// Runs the hgwlan command of the build tree as a program, for the tests of
// its commands: exit code, standard output and standard error kept apart,
// and helpers to read its JSON documents.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <cjson/cJSON.h>

namespace hgw::test::cli {

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// A path of this process under /tmp, for what.
std::string temp_path(const char *what);

// Runs build/tools/hgwlan (through the emulator when cross-built) with args
// and the given standard input. kill_after_s > 0: SIGALRM ends it after that
// long (exit 142), for cases that once hung.
Result hgwlan(const std::vector<std::string> &args, const std::string &input = "",
              unsigned kill_after_s = 0);

// In a forked child: runs argv[0] with argv; exit 127 when it cannot.
[[noreturn]] void exec_argv(std::vector<std::string> &argv);

// The command line and all it gave, for a failure message.
std::string describe(const std::vector<std::string> &args, const Result &r);

struct JsonDelete {
    void operator()(cJSON *j) const { cJSON_Delete(j); }
};
using Json = std::unique_ptr<cJSON, JsonDelete>;

// Standard output as exactly one JSON document followed by `after` (a test
// failure otherwise).
Json one_document(const std::string &out, const char *after = "\n");
std::string text_of(const cJSON *object, const char *key);
// -1 when the member is no number.
double number_of(const cJSON *object, const char *key);
std::vector<std::string> keys_of(const cJSON *object);
std::string printed(const cJSON *item);
// An RFC 3339 UTC time with milliseconds, as every time of the documents.
bool is_time(const std::string &text);
// The member key, expected to be an array.
const cJSON *array_of(const cJSON *doc, const char *key);
// Standard output of a failure: nothing, or under --json the envelope with
// a null result and the error's code.
void expect_failure_out(const std::vector<std::string> &args, const Result &r, const char *code);

} // namespace hgw::test::cli
