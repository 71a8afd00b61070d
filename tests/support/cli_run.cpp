// SPDX-License-Identifier: MIT
#include "support/cli_run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace hgw::test::cli {

// The pid keeps test programs that run at the same time apart. Within one process the same word
// gives the same path, so each run of hgwlan() reuses its three files.
std::string temp_path(const char *what)
{
    return std::string("/tmp/hgwlan-cli-") + std::to_string(getpid()) + "-" + what;
}

// Runs build/tools/hgwlan (through the emulator when cross-built) with args
// and the given standard input; standard output and error kept apart.
Result hgwlan(const std::vector<std::string> &args, const std::string &input,
              unsigned kill_after_s)
{
    std::vector<std::string> argv = hgw::test::program_command("tools/hgwlan");
    argv.insert(argv.end(), args.begin(), args.end());
    // Files rather than pipes: the parent reads nothing until the child has ended, and a child
    // with much output would block on a full pipe.
    const std::string in_path = temp_path("in"), out_path = temp_path("out"),
                      err_path = temp_path("err");
    write_file(in_path, input);
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int in = open(in_path.c_str(), O_RDONLY);
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // 126 tells a failed redirection from the 127 of exec_argv, where the program itself could
        // not be started.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(126);
        // 0 sets no alarm. Otherwise SIGALRM, number 14, ends the program and is reported below as
        // 128 + 14 = 142.
        alarm(kill_after_s); // kept across exec
        exec_argv(argv);
    }
    Result r;
    int status = 0;
    // A signal may interrupt the wait; without the retry the status would be read before the child
    // had ended.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Read only after the child is gone, so both texts are complete.
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    remove_file(in_path);
    remove_file(out_path);
    remove_file(err_path);
    EXPECT_NE(r.code, 127) << "could not run " << argv[0];
    return r;
}

void exec_argv(std::vector<std::string> &argv)
{
    // The pointers lead into argv's own strings, so argv must stay unchanged until execv() has
    // taken them.
    std::vector<char *> cargv;
    for (auto &a : argv)
        cargv.push_back(a.data());
    // execv() finds the end of the list by this null pointer.
    cargv.push_back(nullptr);
    execv(cargv[0], cargv.data());
    // Reached only when execv() failed. _exit() leaves out the exit handlers and the stdio buffers
    // copied from the parent.
    _exit(127);
}

std::string describe(const std::vector<std::string> &args, const Result &r)
{
    std::string s = "hgwlan";
    // The quotes keep an empty argument, or one with spaces, visible in the message.
    for (const auto &a : args)
        s += " '" + a + "'";
    return s + "\n--- exit " + std::to_string(r.code) + "\n--- stdout:\n" + r.out +
           "--- stderr:\n" + r.err;
}

Json one_document(const std::string &out, const char *after)
{
    const char *end = nullptr;
    // The last argument, 0, lets the parser accept text after the document and end point to it.
    // That rest must equal after: "{}\n{}\n" leaves "\n{}\n" and fails against "\n".
    Json doc(cJSON_ParseWithOpts(out.c_str(), &end, 0));
    EXPECT_NE(doc, nullptr) << "not JSON: " << out;
    if (doc != nullptr) {
        EXPECT_STREQ(end, after) << "more than one document: " << out;
    }
    return doc;
}

// A null object, a missing member and a member of another type all give the marker text. Lookups
// can thus be chained without null checks, and a comparison with the expected text fails instead
// of crashing.
std::string text_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : "<not a string>";
}

double number_of(const cJSON *object, const char *key)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? item->valuedouble : -1;
}

// Keys come in document order, repeated ones included; a null object gives an empty list. The
// argument must not be an array, whose elements have no key to read.
std::vector<std::string> keys_of(const cJSON *object)
{
    std::vector<std::string> keys;
    for (const cJSON *item = object != nullptr ? object->child : nullptr; item != nullptr;
         item = item->next)
        keys.push_back(item->string);
    return keys;
}

bool is_time(const std::string &text)
{
    // By hand: std::regex draws a false maybe-uninitialized warning from g++ 12
    // under the sanitizers.
    static const std::string form = "dddd-dd-ddTdd:dd:dd.dddZ";
    // Equal lengths, 24 characters, also keep the loop below within text.
    if (text.size() != form.size())
        return false;
    // A 'd' in the form stands for any digit and every other character for itself. Only the shape
    // is tested: a month of 13 passes.
    for (size_t i = 0; i < form.size(); i++)
        if (form[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != form[i])
            return false;
    return true;
}

std::string printed(const cJSON *item)
{
    char *text = cJSON_PrintUnformatted(item);
    const std::string s = text != nullptr ? text : "<not printed>";
    // The printed text is the caller's to release, through cJSON's own free function to match its
    // allocator.
    cJSON_free(text);
    return s;
}

// The pointer belongs to doc and is valid only while doc lives. A failed expectation does not stop
// the caller, which may then receive null.
const cJSON *array_of(const cJSON *doc, const char *key)
{
    const cJSON *array = cJSON_GetObjectItemCaseSensitive(doc, key);
    EXPECT_TRUE(cJSON_IsArray(array)) << key;
    return array;
}

void expect_failure_out(const std::vector<std::string> &args, const Result &r, const char *code)
{
    // The form of the output is judged from the arguments of the run: without "--json" standard
    // output must be empty.
    if (std::find(args.begin(), args.end(), "--json") == args.end()) {
        EXPECT_EQ(r.out, "") << describe(args, r);
        return;
    }
    Json doc = one_document(r.out);
    // A fatal assertion returns from this function alone, so the caller's test goes on; it keeps
    // the lookups below from a null document.
    ASSERT_NE(doc, nullptr) << describe(args, r);
    const cJSON *error = cJSON_GetObjectItemCaseSensitive(doc.get(), "error");
    EXPECT_EQ(text_of(error, "code"), code) << describe(args, r);
    EXPECT_NE(text_of(error, "message"), "<not a string>");
    // The result's member is the one after "at", null.
    const cJSON *result = cJSON_GetObjectItemCaseSensitive(doc.get(), "at")->next;
    EXPECT_TRUE(cJSON_IsNull(result)) << describe(args, r);
}

} // namespace hgw::test::cli
