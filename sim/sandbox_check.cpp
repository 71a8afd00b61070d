// SPDX-License-Identifier: MIT
#include "sandbox_check.h"

#include <cstdio>
#include <cstdlib>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace hgw::sim {

// Takes two signs together as proof of the sandbox, a tmpfs under /var and a marker file in it;
// require_sandbox ends the process with status 2 when either check fails.
bool in_sandbox() noexcept
{
    struct statfs fs;
    return statfs("/var", &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
           access("/var/.hgwlan-sandbox", F_OK) == 0;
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
