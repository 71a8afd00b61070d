// SPDX-License-Identifier: MIT
#include "support/json_schema.h"

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

namespace hgw::test {

// Joins the source directory from the environment and each NAME=FILE into one shell command, runs
// it through popen and appends what it prints to said. Arguments go in unquoted, so paths must
// hold no spaces or shell characters.
int check_schemas(const std::vector<std::string> &name_files, std::string &said)
{
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    if (source == nullptr) {
        said = "HGWLAN_SOURCE_DIR is not set: no schemas to check against";
        return -1;
    }
    std::string command = std::string("/usr/bin/python3 ") + source +
                          "/tests/checks/json_schema.py " + source + "/docs/json";
    for (const std::string &f : name_files)
        command += " " + f;
    // The checker's standard error joins the pipe too, so said also holds its error messages.
    command += " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        said.append(buf, n);
    const int status = pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace hgw::test
