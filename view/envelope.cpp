// SPDX-License-Identifier: MIT
#include "envelope.h"

#include <cstdio>
#include <ctime>

namespace hgwcli {

namespace {

// Gives v as two digits with a leading zero, 7 as "07". v must be below 100, or the first
// character is no digit.
void two(char *p, uint32_t v)
{
    p[0] = static_cast<char>('0' + v / 10);
    p[1] = static_cast<char>('0' + v % 10);
}

} // namespace

TimeText time_text(int64_t ms)
{
    TimeText t;
    const hgw::SecondsAndMs at = hgw::split_ms(ms);
    // 1970 to 2106 by hand (every record of hosts has one or two times):
    // gmtime_r takes the C library's time zone lock and strftime reads
    // the locale. The days to a date as in the proleptic Gregorian
    // calendar, in 32-bit arithmetic.
    if (at.s >= 0 && static_cast<uint64_t>(at.s) <= UINT32_MAX) {
        const uint32_t s = static_cast<uint32_t>(at.s);
        // Days are counted from 1 March of year 0, so a leap day falls at the end of its counted
        // year. 1970-01-01 gives z = 719468.
        const uint32_t z = s / 86400 + 719468, rest = s % 86400;
        const uint32_t era = z / 146097, doe = z - era * 146097;
        // Takes the leap days out before dividing by 365. For 1970-01-01 doe is 135080, yoe 369
        // and doy 306, counted from 1 March.
        const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        const uint32_t mp = (5 * doy + 2) / 153;
        const uint32_t day = doy - (153 * mp + 2) / 5 + 1;
        // mp 0 is March: 1970-01-01 has mp 10, hence month 1, and its year 369 + 1600 needs the
        // one added below for January and February.
        const uint32_t month = mp < 10 ? mp + 3 : mp - 9;
        const uint32_t year = yoe + era * 400 + (month <= 2);
        char *p = t.text;
        two(p, year / 100);
        two(p + 2, year % 100);
        p[4] = '-';
        two(p + 5, month);
        p[7] = '-';
        two(p + 8, day);
        p[10] = 'T';
        two(p + 11, rest / 3600);
        p[13] = ':';
        two(p + 14, rest % 3600 / 60);
        p[16] = ':';
        two(p + 17, rest % 60);
        p[19] = '.';
        const uint32_t msec = static_cast<uint32_t>(at.ms);
        p[20] = static_cast<char>('0' + msec / 100);
        two(p + 21, msec % 100);
        p[23] = 'Z';
        p[24] = '\0';
        return t;
    }
    tm u;
    // strftime's length is where the milliseconds go on.
    const size_t n = strftime(t.text, sizeof t.text, "%Y-%m-%dT%H:%M:%S", gmtime_r(&at.s, &u));
    snprintf(t.text + n, sizeof t.text - n, ".%03dZ", at.ms);
    return t;
}

cJSON *dhcp_server_json(const DhcpServer &server)
{
    // Indexed by server.state, so the order must follow the enum; two states share one word.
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

// The envelope owns item from here on.
void Envelope::add(const char *key, cJSON *item)
{
    cJSON_AddItemToObject(extra_.get(), key, item);
}

// The caller owns the returned tree.
cJSON *Envelope::make(cJSON *result, const char *error, const char *message)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "schema", kSchemaVersion);
    add_text(o, "at", time_text(at_ms).text);
    cJSON_AddItemToObject(o, member, result != nullptr ? result : cJSON_CreateNull());
    // An item can sit in only one tree, so each is detached before it is added; taking the first
    // child each time keeps the order and ends when none is left.
    while (cJSON *item = extra_.get()->child)
        cJSON_AddItemToObject(o, item->string,
                              cJSON_DetachItemViaPointer(extra_.get(), item));
    // Made once, at the end.
    cJSON_AddItemToObject(o, "warnings", warnings_.release());
    // Without an error the member is absent, not null, and message is ignored.
    if (error != nullptr) {
        cJSON *e = cJSON_CreateObject();
        add_text(e, "code", error);
        add_text(e, "message", message);
        cJSON_AddItemToObject(o, "error", e);
    }
    return o;
}

} // namespace hgwcli
