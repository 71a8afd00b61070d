// The controller's side of the vendor data: one station info file per agent,
// holding the JSON text that agent sent last.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/locks.h"
#include "common/unique_fd.h"
#include "hgwlan.h"
#include "multiap/json_tree.h"

namespace hgw {
namespace {

constexpr char kStaInfoPathFormat[] = "/var/tmp/map_agent_sta_info/%s.info";
constexpr size_t kPathSize = 256;

bool write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Runs under the exclusive lock, so that no reader or second writer ever
// sees a mix of the old and the new text. The descriptor is fresh from
// open(), so writing starts at offset 0.
bool replace_content(int fd, const char *text)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return false;
    // A device or a pipe given as the path cannot be truncated: it is
    // written as it is.
    const bool regular = S_ISREG(st.st_mode);
    if (regular && ftruncate(fd, 0) != 0)
        return false;
    if (write_all(fd, text, strlen(text)) && write_all(fd, "\n", 1))
        return true;
    // A cut text may still parse ("12" of "123") and pass for the agent's
    // data; an empty file does not.
    if (regular) {
        while (ftruncate(fd, 0) != 0 && errno == EINTR) {
        }
    }
    return false;
}

} // namespace
} // namespace hgw

extern "C" int map_write_sta_info_to_file(const char *path, const char *text)
{
    if (path == nullptr || text == nullptr)
        return -1;
    // No O_TRUNC: the old content may only go once the lock is held, or a
    // second writer would cut the text of the one holding it.
    hgw::UniqueFd fd(open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!fd) {
        printf("Error opening %s!\n", path);
        return -1;
    }
    bool stored;
    {
        hgw::FlockGuard lock;
        if (!lock.lock_exclusive(fd.get()))
            return -1;
        stored = hgw::replace_content(fd.get(), text);
    } // unlocked here, before the close
    // close() may report a late write error; the descriptor is gone either way.
    if (::close(fd.release()) != 0)
        stored = false;
    return stored ? 0 : -1;
}

extern "C" int map_process_topo_response_vendor_data(const char *payload)
{
    if (payload == nullptr)
        return 0;
    // Four NUL-terminated strings back to back; only the second (the agent's
    // name) and the fourth (its JSON text) are used. The payload is only
    // read, so the strings are used where they lie.
    const char *agent = payload + strlen(payload) + 1;
    const char *third = agent + strlen(agent) + 1;
    const char *json = third + strlen(third) + 1;

    if (strchr(agent, '/') != nullptr)
        return 0;
    // A name too long for the whole path would be stored under a cut name
    // that no reader looks for: refused like a name with a '/'.
    char path[hgw::kPathSize];
    const int len = snprintf(path, sizeof path, hgw::kStaInfoPathFormat, agent);
    if (len < 0 || static_cast<size_t>(len) >= sizeof path)
        return 0;

    // The tree only validates the text; the file gets the text as received.
    const hgw::JsonPtr tree(cJSON_Parse(json));
    if (!tree)
        unlink(path);
    else
        map_write_sta_info_to_file(path, json);
    return 0;
}
