// SPDX-License-Identifier: MIT
#include "vendor_payload.h"

#include "common/run_files.h"

namespace hgw::sim {

// Joins strings for the vendor data exchange without touching any file; the agent's name goes into
// the path unchanged, slashes included.
std::string sta_info_path(const std::string &agent)
{
    return std::string(hgw::kStaInfoDir) + "/" + agent + hgw::kStaInfoSuffix;
}

std::string vendor_payload(const std::string &first, const std::string &agent,
                           const std::string &third, const std::string &json)
{
    std::string payload;
    for (const std::string *s : {&first, &agent, &third, &json}) {
        payload += *s;
        // Appended as a char, since the literal "\0" would add nothing. An empty string still
        // takes one byte.
        payload += '\0';
    }
    return payload;
}

} // namespace hgw::sim
