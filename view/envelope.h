// SPDX-License-Identifier: MIT
// The one shape of every --json result of a one-shot command: the schema's
// version, the time the files were read, the result under the member named
// for it, the DHCP server's state where leases were looked at, the warning
// lines, and on a failure the error. docs/json/ holds the schemas.
#pragma once

#include <cstdint>

#include <cjson/cJSON.h>

#include "common/clock.h"
#include "json_out.h"
#include "run_file_checks.h"

namespace hgwcli {

inline constexpr int kSchemaVersion = 1;

using hgw::wall_clock_ms;

struct TimeText {
    char text[32];
};
// RFC 3339 in UTC with milliseconds: 2026-12-24T13:40:27.123Z.
TimeText time_text(int64_t ms);

// {"state": "running" | "no_pid_file" | "not_running" | "not_the_server",
//  "pid": N or null}
cJSON *dhcp_server_json(const DhcpServer &server);

class Envelope {
public:
    const char *member = nullptr;   // null: the command has no envelope
    int64_t at_ms = 0;

    // A warning line, as printed on standard error.
    void warn(const char *line);
    // Kept for the envelope, in the order of the calls (the result's member
    // comes first).
    void add(const char *key, cJSON *item);
    // The whole document; result (taken) may be null on a failure, when
    // error and message say what failed.
    cJSON *make(cJSON *result, const char *error = nullptr, const char *message = nullptr);

private:
    Json warnings_{cJSON_CreateArray()};
    Json extra_{cJSON_CreateObject()};
};

} // namespace hgwcli
