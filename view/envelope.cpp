// SPDX-License-Identifier: MIT
#include "envelope.h"

#include <cstdio>
#include <ctime>

namespace hgwcli {

// Assembles the JSON document a command prints. Warnings and extra members collect in two cJSON
// containers while the command runs; make then moves them into a new object around the result. The
// member order is fixed by the order of the calls in make: schema, time, result, extras, warnings,
// error.
TimeText time_text(int64_t ms)
{
    TimeText t;
    const hgw::SecondsAndMs at = hgw::split_ms(ms);
    tm u;
    // strftime gives the length written, which is where the milliseconds go: 7 ms becomes ".007Z".
    const size_t n = strftime(t.text, sizeof t.text, "%Y-%m-%dT%H:%M:%S", gmtime_r(&at.s, &u));
    snprintf(t.text + n, sizeof t.text - n, ".%03dZ", at.ms);
    return t;
}

cJSON *dhcp_server_json(const DhcpServer &server)
{
    // Indexed by server.state, so the order must follow the enum; two states share one text, and
    // the assertion ties the last entry to kRunning.
    static const char *const kStates[] = {"no_pid_file", "not_running", "not_running",
                                          "not_the_server", "running"};
    static_assert(DhcpServer::kRunning == 4);
    cJSON *o = cJSON_CreateObject();
    add_text(o, "state", kStates[server.state]);
    if (server.pid > 0)
        add_number(o, "pid", static_cast<uint32_t>(server.pid));
    else
        add_null(o, "pid");
    return o;
}

void Envelope::warn(const char *line)
{
    cJSON_AddItemToArray(warnings_.get(), cJSON_CreateString(line));
}

void Envelope::add(const char *key, cJSON *item)
{
    cJSON_AddItemToObject(extra_.get(), key, item);
}

cJSON *Envelope::make(cJSON *result, const char *error, const char *message)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "schema", kSchemaVersion);
    add_text(o, "at", time_text(at_ms).text);
    cJSON_AddItemToObject(o, member, result != nullptr ? result : cJSON_CreateNull());
    // Detaching the first child makes the next one first, so the loop keeps the order of the add
    // calls and ends with extra_ empty. Each item has one owner at a time.
    while (cJSON *item = extra_.get()->child)
        cJSON_AddItemToObject(o, item->string,
                              cJSON_DetachItemViaPointer(extra_.get(), item));
    // Made once, at the end.
    cJSON_AddItemToObject(o, "warnings", warnings_.release());
    if (error != nullptr) {
        cJSON *e = cJSON_CreateObject();
        add_text(e, "code", error);
        add_text(e, "message", message);
        cJSON_AddItemToObject(o, "error", e);
    }
    return o;
}

} // namespace hgwcli
