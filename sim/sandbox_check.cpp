// SPDX-License-Identifier: MIT
#include "sandbox_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace hgw::sim {

// Decides from the state of the system whether this process may act as part of the simulation. The
// /var test needs both a tmpfs and the marker file, since a machine's own /var can be a tmpfs too.
// The network test builds on it and also compares namespace links, because a private /var says
// nothing about the network.
bool in_sandbox() noexcept
{
    struct statfs fs;
    return statfs("/var", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
           access("/var/.hgwlan-sandbox", F_OK) == 0;
}

namespace {

std::string namespace_of(const char *path)
{
    char link[64];
    // readlink adds no terminator, so the length it returns bounds the string.
    const ssize_t n = readlink(path, link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

} // namespace

bool in_sandbox_network(std::string &why)
{
    const std::string self = namespace_of("/proc/self/ns/net");
    const char *outer = getenv("HGWLAN_OUTER_NETNS");
    if (self.empty()) {
        why = "this process's network namespace cannot be read";
        return false;
    }
    if (!in_sandbox() || outer == nullptr || *outer == '\0') {
        why = "not inside the sandbox (scripts/sandbox), whose network namespace is its own";
        return false;
    }
    // An unreadable PID 1 link gives an empty string, which cannot match because self is not empty
    // here.
    if (self == outer || self == namespace_of("/proc/1/ns/net")) {
        why = "in the machine's own network namespace (" + self + "), not one the sandbox made";
        return false;
    }
    return true;
}

void require_sandbox(const char *program) noexcept
{
    if (in_sandbox())
        return;
    fprintf(stderr, "%s: not inside the test sandbox; refusing to touch the real /var "
                    "(run it through scripts/sandbox, as ctest does)\n",
            program);
    exit(2);
}

} // namespace hgw::sim
