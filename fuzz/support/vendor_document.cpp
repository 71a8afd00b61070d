// SPDX-License-Identifier: MIT
#include "support/vendor_document.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <arpa/inet.h>

#include <cjson/cJSON.h>

#include "common/run_files.h"
#include "common/utf8.h"
#include "support/harness.h"

namespace hgw::fuzz {
namespace {

std::string json_string(const cJSON *item)
{
    // A missing key arrives here as null, which cJSON_IsString answers with false, so absence and
    // a wrong type both abort.
    FUZZ_CHECK(cJSON_IsString(item));
    return item->valuestring;
}

double json_number(const cJSON *item)
{
    FUZZ_CHECK(cJSON_IsNumber(item));
    return item->valuedouble;
}

// A field's text as the document carries it: valid UTF-8 as it is, each
// invalid sequence as U+FFFD (the repair has its own tests against Python's).
std::string repaired(const char *text)
{
    const size_t len = strlen(text);
    // Room for the longest possible repair first, then cut down to the length that repair_utf8
    // reports.
    std::string out(hgw::utf8_repair_room(len), '\0');
    out.resize(hgw::repair_utf8(text, len, out.data()));
    // Checks both directions: valid text must come back unchanged, and invalid text must come back
    // different.
    FUZZ_CHECK(hgw::is_valid_utf8(text, len) == (out == text));
    return out;
}

// One client's member against the device's field it comes from.
void check_member(const cJSON *item, const DocMember &member, const LanDevInfo &d)
{
    FUZZ_CHECK(cJSON_IsNumber(item) == member.number);
    char ip[INET_ADDRSTRLEN];
    // Six bytes as two hex digits each, without separators, plus the NUL: 00 1A 2B 3C 4D 5E gives
    // "001A2B3C4D5E".
    char mac[13];
    switch (member.field) {
    case DocField::kDevName: FUZZ_CHECK(json_string(item) == repaired(d.dev_name)); break;
    case DocField::kIpAddress:
        FUZZ_CHECK(inet_ntop(AF_INET, &d.ip_addr, ip, sizeof ip) != nullptr);
        FUZZ_CHECK(json_string(item) == ip);
        break;
    case DocField::kMacAddress:
        snprintf(mac, sizeof mac, "%02X%02X%02X%02X%02X%02X", d.mac[0], d.mac[1], d.mac[2],
                 d.mac[3], d.mac[4], d.mac[5]);
        FUZZ_CHECK(json_string(item) == mac);
        break;
    // A constant, not d.conn_type: the document lists wired devices only, and 1 means wired.
    case DocField::kConnType: FUZZ_CHECK(json_number(item) == 1); break;
    case DocField::kConnIfname:
        FUZZ_CHECK(json_string(item) == repaired(d.conn_ifname));
        break;
    // A double holds every 32-bit integer exactly, so comparing with == loses nothing here or for
    // the rates.
    case DocField::kConnTime: FUZZ_CHECK(json_number(item) == d.conn_time); break;
    case DocField::kCurRxRate: FUZZ_CHECK(json_number(item) == d.cur_rx_rate); break;
    case DocField::kCurTxRate: FUZZ_CHECK(json_number(item) == d.cur_tx_rate); break;
    case DocField::kIsBackhaulBss: FUZZ_CHECK(json_number(item) == 0); break;
    }
}

} // namespace

// Checks the raw text first, then the parsed tree. The name is compared without repair, so the
// caller must pass one that is already valid UTF-8. A failed check aborts, so no path has to
// release the tree early.
void check_vendor_document(const char *text, const char *name, const char *ip,
                           const std::vector<LanDevInfo> &wired)
{
    for (const char *p = text; *p != '\0'; p++)
        FUZZ_CHECK(static_cast<unsigned char>(*p) >= 0x20); // one line, controls escaped
    // Strict readers refuse a document over one invalid byte.
    FUZZ_CHECK(hgw::is_valid_utf8(text, strlen(text)));
    const char *end = nullptr;
    // The last argument makes cJSON demand the terminating NUL right after the value, so trailing
    // text gives null.
    cJSON *doc = cJSON_ParseWithOpts(text, &end, 1);
    FUZZ_CHECK(doc != nullptr);
    FUZZ_CHECK(json_string(cJSON_GetObjectItemCaseSensitive(doc, kDocDeviceName)) == name);
    FUZZ_CHECK(json_string(cJSON_GetObjectItemCaseSensitive(doc, kDocIpAddr)) == ip);
    const cJSON *devices = cJSON_GetObjectItemCaseSensitive(doc, kDocDevices);
    FUZZ_CHECK(cJSON_IsArray(devices));
    // Equal counts keep wired[i] in range in the loop below.
    FUZZ_CHECK(cJSON_GetArraySize(devices) == static_cast<int>(wired.size()));
    size_t i = 0;
    for (const cJSON *e = devices->child; e != nullptr; e = e->next, i++) {
        // Every member, in the document's order, and no other.
        const cJSON *m = e->child;
        // The document's members and kDocMembers advance in step, so a missing, renamed or swapped
        // member fails at the first position that differs.
        for (const DocMember &member : kDocMembers) {
            FUZZ_CHECK(m != nullptr && strcmp(m->string, member.key) == 0);
            check_member(m, member, wired[i]);
            m = m->next;
        }
        // Anything left after the last expected key is an extra or repeated member.
        FUZZ_CHECK(m == nullptr);
    }
    cJSON_Delete(doc);
}

} // namespace hgw::fuzz
