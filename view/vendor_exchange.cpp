// SPDX-License-Identifier: MIT
#include "vendor_exchange.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/open_file.h"
#include "hgwlan.h"
#include "stdout_redirect.h"

namespace hgwcli {

// Packs and unpacks the vendor payload, and works out from files and one library query how an
// exchange ended. An agent name first becomes a StationFile; its path is then looked up below the
// station directory and the contents compared with the text sent. File reads share read_opened,
// which applies one size limit. Failures come back as a result value, with the reason in problem
// where there is one.
int split_payload(const Text &data, Payload &payload)
{
    const char *p = data.c_str();
    const char *end = p + data.size();
    const char *strings[4];
    size_t lengths[4];
    for (int i = 0; i < 4; i++) {
        // With nothing left the length is 0 and memchr finds nothing, so a missing last NUL ends
        // here with the payload untouched.
        const char *nul = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
        if (nul == nullptr)
            return i;
        strings[i] = p;
        lengths[i] = static_cast<size_t>(nul - p);
        p = nul + 1;
    }
    // Runs through the fourth NUL. For agent "ap" and text "{}" that is 1 + 3 + 1 + 3 = 8 bytes;
    // later bytes are dropped.
    payload.bytes.append(data.c_str(), static_cast<size_t>(p - data.c_str()));
    payload.agent.append(strings[1], lengths[1]);
    payload.text.append(strings[3], lengths[3]);
    return 4;
}

void build_payload(const char *agent, const Text &text, Payload &payload)
{
    payload.agent.append(agent);
    payload.text.append(text.c_str(), text.size());
    payload.bytes.push('\0');
    payload.bytes.append(payload.agent.c_str(), payload.agent.size());
    payload.bytes.push('\0');
    payload.bytes.push('\0');
    payload.bytes.append(text.c_str(), text.size());
    payload.bytes.push('\0');
}

StationFile station_file_of(const char *agent)
{
    StationFile file;
    file.slash = strchr(agent, '/') != nullptr;
    file.refused = !hgw::sta_info_path(agent, file.path);
    return file;
}

namespace {

// The whole of an opened file, up to kMaxPayloadText bytes.
bool read_opened(const hgw::OpenedFile &file, Text &data, const char *&problem)
{
    problem = file.reason();
    if (!file)
        return false;
    if (!data.append_from(file.fd.get(), kMaxPayloadText)) {
        problem = strerror(errno);
        return false;
    }
    // Set even when the result is true, so problem means something only after false.
    problem = "too large";
    return data.size() <= kMaxPayloadText;
}

} // namespace

Stored stored_outcome(const StationFile &file, const Text &text, bool existed, size_t &bytes,
                      const char *&problem)
{
    // Read back below the directory's descriptor and never through a link,
    // so that a FIFO, a device or a link planted at the agent's name can
    // neither hang the command nor feed it without end.
    problem = nullptr;
    const hgw::OpenedFile dir = open_station_directory();
    if (!dir) {
        // Only a directory that does not exist gets its own answer; one that cannot be opened for
        // another reason is a failure.
        if (dir.refusal == hgw::Refusal::kOpen && dir.error == ENOENT)
            return Stored::kNoDirectory;
        problem = dir.reason();
        return Stored::kFailed;
    }
    hgw::OpenRules rules;
    rules.follow_link = false;
    rules.max_size = static_cast<off_t>(kMaxPayloadText);
    // sizeof counts the NUL of the directory string, which makes up for the slash after it, so the
    // name passed on is relative to dir.
    const hgw::OpenedFile opened =
        hgw::open_verified_at(dir.fd.get(), file.path + sizeof hgw::kStaInfoDir, rules);
    if (opened.refusal == hgw::Refusal::kOpen && opened.error == ENOENT)
        return existed ? Stored::kRemoved : Stored::kNothing;
    Text stored;
    if (!read_opened(opened, stored, problem))
        return Stored::kFailed;
    // The size is compared first, which keeps memcmp inside both buffers: a text of 2 bytes needs
    // a file of 3, the newline included.
    if (stored.size() == text.size() + 1 && stored.back() == '\n' &&
        memcmp(stored.c_str(), text.c_str(), text.size()) == 0) {
        bytes = stored.size();
        return Stored::kStored;
    }
    // The file was read but holds something else, so there is no read error to report.
    problem = nullptr;
    return Stored::kFailed;
}

NoDocument why_no_document()
{
    if (access(hgw::kHostTablePath, R_OK) != 0)
        return NoDocument::kNoTable;
    // Room for one client is enough: only whether the count is zero matters.
    LanDevInfo one = {};
    int count = 0;
    int status;
    {
        LibraryCall call_guard(LibraryCall::kSilent);
        status = hgw_lan_get_wired_client_info(&one, 1, &count);
    }
    if (status != 0)
        return NoDocument::kNoTable;
    return count == 0 ? NoDocument::kNoWiredClient : NoDocument::kUnknown;
}

bool read_regular_file(const char *path, Text &data, const char *&problem)
{
    // Non-blocking and regular only: a FIFO or a device is refused at once.
    hgw::OpenRules rules;
    rules.max_size = static_cast<off_t>(kMaxPayloadText);
    // The opened file is a temporary that lives until read_opened returns, so its descriptor stays
    // open for the whole read.
    return read_opened(hgw::open_verified(path, rules), data, problem);
}

bool read_stdin(Text &data, const char *&problem)
{
    static_assert(kMaxPayloadText == 16 * 1024 * 1024, "the message says so");
    if (!data.append_from(0, kMaxPayloadText)) {
        problem = strerror(errno);
        return false;
    }
    problem = "more than 16 MiB";
    return data.size() <= kMaxPayloadText;
}

bool exists(const char *path)
{
    struct stat st;
    // lstat looks at the link itself, not its target. Any error, not just a missing name, gives
    // false.
    return lstat(path, &st) == 0;
}

} // namespace hgwcli
