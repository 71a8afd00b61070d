// SPDX-License-Identifier: MIT
#include "vendor_exchange.h"

#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "hgwlan.h"
#include "stdout_redirect.h"

namespace hgwcli {

int split_payload(const Text &data, Payload &payload)
{
    const char *p = data.c_str();
    const char *end = p + data.size();
    const char *strings[4];
    size_t lengths[4];
    for (int i = 0; i < 4; i++) {
        const char *nul = static_cast<const char *>(memchr(p, '\0', static_cast<size_t>(end - p)));
        if (nul == nullptr)
            return i;
        strings[i] = p;
        lengths[i] = static_cast<size_t>(nul - p);
        p = nul + 1;
    }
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

Stored stored_outcome(const char *path, const Text &text, bool existed, size_t &bytes)
{
    Text stored;
    if (read_file(path, stored) && stored.size() == text.size() + 1 && stored.back() == '\n' &&
        memcmp(stored.c_str(), text.c_str(), text.size()) == 0) {
        bytes = stored.size();
        return Stored::kStored;
    }
    if (!exists(hgw::kStaInfoDir))
        return Stored::kNoDirectory;
    if (!exists(path))
        return existed ? Stored::kRemoved : Stored::kNothing;
    return Stored::kFailed;
}

NoDocument why_no_document()
{
    if (access(hgw::kHostTablePath, R_OK) != 0)
        return NoDocument::kNoTable;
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

} // namespace hgwcli
