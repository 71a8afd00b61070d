// SPDX-License-Identifier: MIT
// vendor-data and store-vendor-data: the Multi-AP agent's document and the
// controller's storing of it, through the library's two halves.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <unistd.h>

#include "buffer.h"
#include "cli.h"
#include "format.h"
#include "hgwlan.h"
#include "json_out.h"
#include "run_file_checks.h"
#include "vendor_exchange.h"

namespace hgwcli {
namespace {

// Why the library returned no document: it does not say.
int no_document()
{
    switch (why_no_document()) {
    case NoDocument::kNoTable: return fail(kNoData, "%s", host_table_problem().text);
    case NoDocument::kNoWiredClient:
        return fail(kNothing, "no wired client, so no vendor data document");
    case NoDocument::kUnknown: break;
    }
    return fail(kNoData, "the vendor data document could not be built (out of memory?)");
}

// Fills payload from the piped bytes and returns kOk, or the code of the failure it reported.
// Whether the text in it is JSON is not examined here.
int payload_from_stdin(Payload &payload)
{
    // Tested before the read, since a read from a terminal would sit waiting for someone to type.
    if (isatty(0))
        return fail(kUsage, "store-vendor-data reads a payload from standard input; give "
                            "--agent NAME with --text or --file, or pipe a payload in");
    Text data;
    const char *problem = nullptr;
    if (!read_stdin(data, problem))
        return fail_as(kNoData, "stdin_unreadable", "cannot read standard input: %s", problem);
    const int found = split_payload(data, payload);
    if (found < 4)
        return fail(kUsage,
                    "standard input holds %d of the four NUL-terminated strings of a vendor "
                    "data payload",
                    found);
    return kOk;
}

// Builds the same kind of payload as payload_from_stdin, but from --agent and a text. The caller
// has already made sure that --agent is there and that --text and --file are not both given.
int payload_from_options(const Args &args, Payload &payload)
{
    if (!args.has(kOptText) && !args.has(kOptFile))
        return fail(kUsage, "with --agent, give the JSON text with --text TEXT or --file PATH");
    Text text;
    if (args.has(kOptText)) {
        text.append(args.value(kOptText));
    } else {
        // A path of "-" takes the text from standard input, so a JSON text can be piped in without
        // being a whole payload.
        const char *path = args.value(kOptFile);
        const bool stdin_ = strcmp(path, "-") == 0;
        const char *problem = nullptr;
        if (!(stdin_ ? read_stdin(text, problem) : read_regular_file(path, text, problem)))
            return fail_as(kNoData, stdin_ ? "stdin_unreadable" : "file_unreadable",
                           "cannot read %s: %s", stdin_ ? "standard input" : path, problem);
        // A file's last line break is not part of the document.
        if (text.back() == '\n')
            text.shrink(text.size() - 1);
        // Runs after the line feed is gone, so a CRLF ending goes completely: {}\r\n becomes {}\r
        // and then {}. Just one line break is removed; a blank line before it stays.
        if (text.back() == '\r')
            text.shrink(text.size() - 1);
    }
    // The payload's strings end at their NUL, so one inside the text would cut it off there. The
    // search runs over size() bytes because strlen would stop at the very byte it looks for.
    if (memchr(text.c_str(), '\0', text.size()) != nullptr)
        return fail(kUsage, "the JSON text holds a NUL byte, which a payload cannot carry");
    build_payload(args.value(kOptAgent), text, payload);
    return kOk;
}

int report_stored(const Args &args, const Payload &payload, const char *path, size_t bytes)
{
    if (args.json()) {
        cJSON *stored = cJSON_CreateObject();
        add_text(stored, "agent", payload.agent.c_str(), payload.agent.size());
        add_text(stored, "path", path);
        add_number(stored, "bytes", static_cast<uint32_t>(bytes));
        return print_result(stored);
    }
    // The path is derived from the agent name, so it passes through append_terminal before it is
    // shown; the JSON branch hands it over unaltered.
    Text shown;
    append_terminal(shown, path, strlen(path));
    fprintf(out(), "stored in %s (%zu bytes)\n", shown.c_str(), bytes);
    return kOk;
}

} // namespace

int cmd_vendor_data(const Args &args)
{
    if (!args.has(kOptIp) || !args.has(kOptName))
        return fail(kUsage, "vendor-data needs --ip IP and --name NAME (see 'hgwlan vendor-data "
                            "--help')");
    // The document carries the address as given, so it must be one.
    in_addr address;
    if (inet_pton(AF_INET, args.value(kOptIp), &address) != 1) {
        Text shown;
        append_terminal(shown, args.value(kOptIp), strlen(args.value(kOptIp)));
        return fail(kUsage, "vendor-data: --ip '%s' is not an IPv4 address (such as 192.168.1.1)",
                    shown.c_str());
    }
    char *document;
    {
        LibraryCall call_guard;
        document = map_fill_topo_response_vendor_data(args.value(kOptIp), args.value(kOptName));
    }
    if (document == nullptr)
        return no_document();
    // Exactly as the library returned it; the line break ends the line only.
    fputs(document, out());
    fputc('\n', out());
    cJSON_free(document);
    return kOk;
}

// The library call gives no result to check, so success is inferred from the file: its existence
// is noted before the call, and stored_outcome gets that and the payload text once the call is
// over.
int cmd_store_vendor_data(const Args &args)
{
    Payload payload;
    int code;
    // The order matters: both texts together are refused even with --agent, and a text without
    // --agent is refused instead of falling through to standard input with the option ignored.
    if (args.has(kOptText) && args.has(kOptFile))
        code = fail(kUsage, "store-vendor-data: both --text and --file were given; the text "
                            "comes from one of them");
    else if (args.has(kOptAgent))
        code = payload_from_options(args, payload);
    else if (args.has(kOptText) || args.has(kOptFile))
        code = fail(kUsage, "--text and --file need --agent NAME");
    else
        code = payload_from_stdin(payload);
    if (code != kOk)
        return code;

    const StationFile file = station_file_of(payload.agent.c_str());
    // Must be taken before the library call, which can create or remove the file; afterwards
    // kRemoved and kNothing could not be told apart.
    const bool existed = !file.refused && exists(file.path);
    {
        LibraryCall call_guard;
        map_process_topo_response_vendor_data(payload.bytes.c_str());
    }
    Text agent, shown;
    append_terminal(agent, payload.agent.c_str(), payload.agent.size());
    append_terminal(shown, file.path, strlen(file.path));
    // Tested ahead of refused, whose message blames the length, so that a name with a slash gets
    // the right reason.
    if (file.slash)
        return fail(kUsage, "agent name '%s' contains '/': no station info file was written or "
                            "removed",
                    agent.c_str());
    if (file.refused)
        return fail(kUsage, "agent name '%s' is too long (%zu characters at most): no station "
                            "info file was written or removed",
                    agent.c_str(), kMaxAgentName);

    // What became of the file says what the receiver made of the text, by
    // its own rule of what is JSON.
    size_t bytes = 0;
    const char *problem = nullptr;
    switch (stored_outcome(file, payload.text, existed, bytes, problem)) {
    case Stored::kStored: return report_stored(args, payload, file.path, bytes);
    case Stored::kNoDirectory:
        return fail_as(kNoData, "no_station_info_dir",
                       "no station info directory %s (the controller creates it); nothing "
                       "was stored",
                    kStaInfoDir);
    case Stored::kRemoved:
        return fail_as(kNothing, "not_json", "the text is not JSON, so %s was removed",
                       shown.c_str());
    case Stored::kNothing:
        return fail_as(kNothing, "not_json",
                       "the text is not JSON, so nothing was stored (there is no %s)",
                    shown.c_str());
    case Stored::kFailed: break;
    }
    // problem stays null when stored_outcome has no cause to give, and a null must not reach the
    // %s.
    if (problem != nullptr)
        return fail_as(kNoData, "store_failed", "could not store the text in %s (%s)", shown.c_str(), problem);
    return fail_as(kNoData, "store_failed", "could not store the text in %s", shown.c_str());
}

} // namespace hgwcli
