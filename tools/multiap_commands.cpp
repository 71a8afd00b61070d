// vendor-data and store-vendor-data: the Multi-AP agent's document and the
// controller's storing of it, through the library's two halves.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "cli.h"
#include "hgwlan.h"
#include "json_out.h"
#include "run_files.h"
#include "stdout_redirect.h"
#include "table.h"

namespace hgwcli {
namespace {

// The longest path the receiver accepts for a station info file.
constexpr size_t kMaxStaInfoPath = 255;

// Why the library returned no document: it does not say.
int no_document()
{
    if (access(kHostTablePath, R_OK) != 0)
        return fail(kNoData, "%s", host_table_problem().c_str());
    // Ask once more, quietly: its lines were shown already.
    LanDevInfo one = {};
    int count = 0;
    int status;
    {
        LibraryCall call_guard(true);
        status = hgw_lan_get_wired_client_info(&one, 1, &count);
    }
    if (status != 0)
        return fail(kNoData, "%s", host_table_problem().c_str());
    if (count == 0)
        return fail(kNothing, "no wired client, so no vendor data document");
    return fail(kNoData, "the vendor data document could not be built (out of memory?)");
}

bool read_all(int fd, std::string &data)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.append(buffer, static_cast<size_t>(n));
    }
}

bool read_file(const std::string &path, std::string &data)
{
    FILE *f = fopen(path.c_str(), "re");
    if (f == nullptr)
        return false;
    const bool ok = read_all(fileno(f), data);
    fclose(f);
    return ok;
}

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The four NUL-terminated strings; only the second (the agent) and the
// fourth (the JSON text) mean anything to the receiver.
struct Payload {
    std::string bytes;
    std::string agent;
    std::string text;
};

int payload_from_stdin(Payload &payload)
{
    if (isatty(0))
        return fail(kUsage, "store-vendor-data reads a payload from standard input; give "
                            "--agent NAME with --text or --file, or pipe a payload in");
    std::string data;
    if (!read_all(0, data))
        return fail(kNoData, "cannot read standard input: %s", strerror(errno));
    std::string strings[4];
    size_t at = 0;
    for (int i = 0; i < 4; i++) {
        const size_t end = data.find('\0', at);
        if (end == std::string::npos)
            return fail(kUsage,
                        "standard input holds %d of the four NUL-terminated strings of a vendor "
                        "data payload",
                        i);
        strings[i] = data.substr(at, end - at);
        at = end + 1;
    }
    payload.bytes = data.substr(0, at);
    payload.agent = strings[1];
    payload.text = strings[3];
    return kOk;
}

int payload_from_options(const Args &args, Payload &payload)
{
    if (args.has("--text") == args.has("--file"))
        return fail(kUsage, "with --agent, give the JSON text with --text TEXT or --file PATH");
    std::string text;
    if (args.has("--text")) {
        text = args.get("--text");
    } else {
        const std::string &path = args.get("--file");
        if (!(path == "-" ? read_all(0, text) : read_file(path, text)))
            return fail(kUsage, "cannot read %s: %s", path == "-" ? "standard input" : path.c_str(),
                        strerror(errno));
        // A file's last line break is not part of the document.
        if (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
    }
    if (text.find('\0') != std::string::npos)
        return fail(kUsage, "the JSON text holds a NUL byte, which a payload cannot carry");
    payload.agent = args.get("--agent");
    payload.text = text;
    // Strings 1 and 3 are the sender's affair; left empty.
    payload.bytes = std::string(1, '\0') + payload.agent + '\0' + '\0' + text + '\0';
    return kOk;
}

int report_stored(const Args &args, const std::string &agent, const std::string &path,
                  size_t bytes)
{
    if (args.json) {
        Json document(cJSON_CreateObject());
        cJSON_AddItemToObject(document.get(), "agent", cJSON_CreateString(agent.c_str()));
        cJSON_AddItemToObject(document.get(), "path", cJSON_CreateString(path.c_str()));
        cJSON_AddItemToObject(document.get(), "bytes",
                              cJSON_CreateNumber(static_cast<double>(bytes)));
        return print_document(document.get());
    }
    fprintf(out(), "stored in %s (%zu bytes)\n", printable(path).c_str(), bytes);
    return kOk;
}

} // namespace

int cmd_vendor_data(const Args &args)
{
    if (!args.has("--ip") || !args.has("--name"))
        return fail(kUsage, "vendor-data needs --ip IP and --name NAME (see 'hgwlan vendor-data "
                            "--help')");
    char *document;
    {
        LibraryCall call_guard;
        document = map_fill_topo_response_vendor_data(args.get("--ip").c_str(),
                                                      args.get("--name").c_str());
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
    if (args.has("--agent"))
        code = payload_from_options(args, payload);
    else if (args.has("--text") || args.has("--file"))
        code = fail(kUsage, "--text and --file need --agent NAME");
    else
        code = payload_from_stdin(payload);
    if (code != kOk)
        return code;

    const std::string path = std::string(kStaInfoDir) + "/" + payload.agent + ".info";
    const bool refused =
        payload.agent.find('/') != std::string::npos || path.size() > kMaxStaInfoPath;
    const bool existed = !refused && exists(path);
    {
        LibraryCall call_guard;
        map_process_topo_response_vendor_data(payload.bytes.data());
    }
    const std::string agent = printable(payload.agent);
    if (refused)
        return fail(kUsage, "agent name '%s' %s: no station info file was written or removed",
                    agent.c_str(),
                    payload.agent.find('/') != std::string::npos
                        ? "contains '/'"
                        : "is too long (222 characters at most)");

    Json parsed(cJSON_Parse(payload.text.c_str()));
    if (parsed == nullptr) {
        if (exists(path))
            return fail(kNoData, "the text is not JSON, but %s could not be removed",
                        printable(path).c_str());
        if (existed)
            return fail(kNothing, "the text is not JSON, so %s was removed",
                        printable(path).c_str());
        return fail(kNothing, "the text is not JSON, so nothing was stored (there is no %s)",
                    printable(path).c_str());
    }
    std::string stored;
    if (read_file(path, stored) && stored == payload.text + "\n")
        return report_stored(args, payload.agent, path, stored.size());
    if (!exists(kStaInfoDir))
        return fail(kNoData, "no station info directory %s (the controller creates it); nothing "
                             "was stored",
                    kStaInfoDir);
    return fail(kNoData, "could not store the text in %s", printable(path).c_str());
}

} // namespace hgwcli
