// SPDX-License-Identifier: MIT
#include "netns.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace hgw::test {
namespace {

// Moves the calling process into its own network namespace, runs shell commands, which inherit it,
// and searches the JSON they print. Commands run before the move see the old network. The helper
// writes its text in one call, because the kernel accepts an id map only once.
bool write_proc(const char *path, const char *text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text, strlen(text)) == static_cast<ssize_t>(strlen(text));
    close(fd);
    return ok;
}

} // namespace

std::string own_network_namespace()
{
    if (unshare(CLONE_NEWNET) == 0)
        return "";
    // Kept because the second unshare overwrites errno, and the message reports both failures.
    const int first = errno;
    // Both ids are read before the switch: in a new user namespace without maps they show as the
    // overflow id.
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return std::string("no network namespace: ") + strerror(first) +
               ", and no user namespace: " + strerror(errno);
    char map[64];
    snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
    bool ok = write_proc("/proc/self/uid_map", map);
    // Without privilege in the parent namespace, the kernel refuses gid_map until setgroups is
    // denied.
    ok = ok && write_proc("/proc/self/setgroups", "deny");
    snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
    ok = ok && write_proc("/proc/self/gid_map", map);
    return ok ? "" : "the user namespace's id maps could not be written";
}

std::string shell(const std::string &command, int *status)
{
    std::string out;
    fflush(nullptr);
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        if (status != nullptr)
            *status = -1;
        return out;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    const int s = pclose(p);
    if (status != nullptr)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

bool has_word(const cJSON *o, const char *key, const char *word)
{
    const cJSON *a = cJSON_GetObjectItemCaseSensitive(o, key);
    const cJSON *w;
    cJSON_ArrayForEach(w, a)
    {
        if (cJSON_IsString(w) && strcmp(w->valuestring, word) == 0)
            return true;
    }
    // cJSON's lookup and type checks accept null, so a missing key ends here as false.
    return cJSON_IsString(a) && strcmp(a->valuestring, word) == 0;
}

} // namespace hgw::test
