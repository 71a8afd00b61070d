// SPDX-License-Identifier: MIT
// vendor-data and store-vendor-data: the Multi-AP agent's document and the
// controller's storing of it, through the library's two halves.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "buffer.h"
#include "cli.h"
#include "common/unique_fd.h"
#include "format.h"
#include "hgwlan.h"
#include "json_out.h"
#include "run_files.h"
#include "stdout_redirect.h"

namespace hgwcli {
namespace {

// The longest path the receiver accepts for a station info file.
constexpr size_t kMaxStaInfoPath = 255;

// Why the library returned no document: it does not say.
int no_document()
{
    if (access(kHostTablePath, R_OK) != 0)
        return fail(kNoData, "%s", host_table_problem().text);
    // Ask once more, silently: the first call's lines went where they go.
    LanDevInfo one = {};
    int count = 0;
    int status;
    {
        LibraryCall call_guard(LibraryCall::kSilent);
        status = hgw_lan_get_wired_client_info(&one, 1, &count);
    }
    if (status != 0)
        return fail(kNoData, "%s", host_table_problem().text);
    if (count == 0)
        return fail(kNothing, "no wired client, so no vendor data document");
    return fail(kNoData, "the vendor data document could not be built (out of memory?)");
}

bool read_file(const char *path, Text &data)
{
    const hgw::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
    return fd && data.append_from(fd.get());
}

bool exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

// The four NUL-terminated strings; only the second (the agent) and the
// fourth (the JSON text) mean anything to the receiver.
struct Payload {
    Text bytes;
    Text agent;
    Text text;
};

int payload_from_stdin(Payload &payload)
{
    if (isatty(0))
        return fail(kUsage, "store-vendor-data reads a payload from standard input; give "
                            "--agent NAME with --text or --file, or pipe a payload in");
    Text data;
    if (!data.append_from(0))
        return fail(kNoData, "cannot read standard input: %s", strerror(errno));
    const char *p = data.c_str();
    const char *end = p + data.size();
    const char *strings[4];
    size_t lengths[4];
    for (int i = 0; i < 4; i++) {
        const char *nul = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
        if (nul == nullptr)
            return fail(kUsage,
                        "standard input holds %d of the four NUL-terminated strings of a vendor "
                        "data payload",
                        i);
        strings[i] = p;
        lengths[i] = static_cast<size_t>(nul - p);
        p = nul + 1;
    }
    payload.bytes.append(data.c_str(), static_cast<size_t>(p - data.c_str()));
    payload.agent.append(strings[1], lengths[1]);
    payload.text.append(strings[3], lengths[3]);
    return kOk;
}

int payload_from_options(const Args &args, Payload &payload)
{
    if (args.has(kOptText) == args.has(kOptFile))
        return fail(kUsage, "with --agent, give the JSON text with --text TEXT or --file PATH");
    Text text;
    if (args.has(kOptText)) {
        text.append(args.value(kOptText));
    } else {
        const char *path = args.value(kOptFile);
        const bool stdin_ = strcmp(path, "-") == 0;
        if (!(stdin_ ? text.append_from(0) : read_file(path, text))) {
            Text shown;
            append_terminal(shown, path, strlen(path));
            return fail(kUsage, "cannot read %s: %s", stdin_ ? "standard input" : shown.c_str(),
                        strerror(errno));
        }
        // A file's last line break is not part of the document.
        if (text.back() == '\n')
            text.shrink(text.size() - 1);
        if (text.back() == '\r')
            text.shrink(text.size() - 1);
    }
    if (memchr(text.c_str(), '\0', text.size()) != nullptr)
        return fail(kUsage, "the JSON text holds a NUL byte, which a payload cannot carry");
    payload.agent.append(args.value(kOptAgent));
    payload.text.append(text.c_str(), text.size());
    // Strings 1 and 3 are the sender's affair; left empty.
    payload.bytes.push('\0');
    payload.bytes.append(payload.agent.c_str(), payload.agent.size());
    payload.bytes.push('\0');
    payload.bytes.push('\0');
    payload.bytes.append(text.c_str(), text.size());
    payload.bytes.push('\0');
    return kOk;
}

int report_stored(const Args &args, const Payload &payload, const Text &path, size_t bytes)
{
    if (args.json()) {
        const Json document(cJSON_CreateObject());
        add_text(document.get(), "agent", payload.agent.c_str(), payload.agent.size());
        add_text(document.get(), "path", path.c_str(), path.size());
        add_number(document.get(), "bytes", static_cast<uint32_t>(bytes));
        return print_document(document.get());
    }
    Text shown;
    append_terminal(shown, path.c_str(), path.size());
    fprintf(out(), "stored in %s (%zu bytes)\n", shown.c_str(), bytes);
    return kOk;
}

} // namespace

int cmd_vendor_data(const Args &args)
{
    if (!args.has(kOptIp) || !args.has(kOptName))
        return fail(kUsage, "vendor-data needs --ip IP and --name NAME (see 'hgwlan vendor-data "
                            "--help')");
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

int cmd_store_vendor_data(const Args &args)
{
    Payload payload;
    int code;
    if (args.has(kOptAgent))
        code = payload_from_options(args, payload);
    else if (args.has(kOptText) || args.has(kOptFile))
        code = fail(kUsage, "--text and --file need --agent NAME");
    else
        code = payload_from_stdin(payload);
    if (code != kOk)
        return code;

    Text path;
    path.appendf("%s/%s.info", kStaInfoDir, payload.agent.c_str());
    const bool slash = strchr(payload.agent.c_str(), '/') != nullptr;
    const bool refused = slash || path.size() > kMaxStaInfoPath;
    const bool existed = !refused && exists(path.c_str());
    {
        LibraryCall call_guard;
        map_process_topo_response_vendor_data(payload.bytes.c_str());
    }
    Text agent, shown;
    append_terminal(agent, payload.agent.c_str(), payload.agent.size());
    append_terminal(shown, path.c_str(), path.size());
    if (refused)
        return fail(kUsage, "agent name '%s' %s: no station info file was written or removed",
                    agent.c_str(), slash ? "contains '/'" : "is too long (222 characters at most)");

    // What became of the file says what the receiver made of the text, by
    // its own rule of what is JSON.
    Text stored;
    if (read_file(path.c_str(), stored) && stored.size() == payload.text.size() + 1 &&
        stored.back() == '\n' && memcmp(stored.c_str(), payload.text.c_str(), payload.text.size()) == 0)
        return report_stored(args, payload, path, stored.size());
    if (!exists(kStaInfoDir))
        return fail(kNoData, "no station info directory %s (the controller creates it); nothing "
                             "was stored",
                    kStaInfoDir);
    if (!exists(path.c_str())) {
        if (existed)
            return fail(kNothing, "the text is not JSON, so %s was removed", shown.c_str());
        return fail(kNothing, "the text is not JSON, so nothing was stored (there is no %s)",
                    shown.c_str());
    }
    return fail(kNoData, "could not store the text in %s", shown.c_str());
}

} // namespace hgwcli
