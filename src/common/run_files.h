// SPDX-License-Identifier: MIT
// The router's run-time files and the rules for reading them, written once:
// their paths, record sizes, the lease lookup and naming rules, which
// process is the DHCP server, what the receiver takes for JSON, and the
// vendor data document's members. Header-only and libc-only, so the
// library, the command, the simulator, the benchmarks and the fuzzers all
// read the same facts. The one file of common/ that knows formats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>

#include "common/mac_text.h"
#include "hgwlan.h"

// The paths and the server's name as literals too, for help texts that
// are put together at compile time.
#define HGW_HOST_TABLE_PATH "/var/lannetinfo"
#define HGW_SERVER_PID_PATH "/var/run/udhcpd.pid"
#define HGW_LEASE_PATH "/var/udhcpd/udhcpd.leases"
#define HGW_STA_INFO_DIR "/var/tmp/map_agent_sta_info"
#define HGW_STA_INFO_SUFFIX ".info"
#define HGW_DHCP_SERVER_NAME "udhcpd"

namespace hgw {

// ---- Paths

inline constexpr char kHostTablePath[] = HGW_HOST_TABLE_PATH;
inline constexpr char kServerPidPath[] = HGW_SERVER_PID_PATH;
inline constexpr char kLeasePath[] = HGW_LEASE_PATH;
inline constexpr char kStaInfoDir[] = HGW_STA_INFO_DIR;
inline constexpr char kStaInfoSuffix[] = HGW_STA_INFO_SUFFIX;
inline constexpr size_t kStaInfoSuffixLen = sizeof kStaInfoSuffix - 1;
// A station info file's whole path and its NUL: the receiver refuses an
// agent name that does not fit, as it would be stored under a cut name.
inline constexpr size_t kStaInfoPathRoom = 256;

// The station info file of agent: false when the name holds a '/' or the
// path does not fit.
[[nodiscard]] inline bool sta_info_path(const char *agent, char (&path)[kStaInfoPathRoom]) noexcept
{
    if (strchr(agent, '/') != nullptr)
        return false;
    const int len = snprintf(path, sizeof path, "%s/%s%s", kStaInfoDir, agent, kStaInfoSuffix);
    return len >= 0 && static_cast<size_t>(len) < sizeof path;
}

// ---- Records

// One record of the LAN host table and of the DHCP server's lease file.
inline constexpr long kHostRecordSize = 832;
inline constexpr long kLeaseRecordSize = 96;
static_assert(sizeof(LanNetInfoEntry) == kHostRecordSize);

// ---- The lease lookup rule

// A device is joined with the earliest of the first 128 lease records that
// holds a lease for its MAC.
inline constexpr int kLeaseLookupLimit = 128;

// A record holds a lease when expires is not 0 and its MAC is not six zero
// bytes.
[[nodiscard]] inline bool carries_lease(uint32_t expires, const unsigned char *mac) noexcept
{
    static constexpr unsigned char kNoMac[kMacBytes] = {};
    return expires != 0 && memcmp(mac, kNoMac, kMacBytes) != 0;
}

// The rule over any records with mac and expires members: the index of the
// match among the first kLeaseLookupLimit, or -1.
template <typename Slot>
[[nodiscard]] long find_lease_slot(std::span<const Slot> slots, const unsigned char *mac) noexcept
{
    const size_t n = slots.size() < kLeaseLookupLimit ? slots.size() : kLeaseLookupLimit;
    for (size_t i = 0; i < n; i++) {
        if (carries_lease(slots[i].expires, slots[i].mac) && memcmp(slots[i].mac, mac, kMacBytes) == 0)
            return static_cast<long>(i);
    }
    return -1;
}

// ---- The naming rule

// A host without a name in the table ("" or exactly "unknown") is named by
// its MAC as "00-1A-2B-3C-4D-5E"; a lease's host name, the client's own
// claim, never names it.
[[nodiscard]] inline bool table_has_no_name(const char (&name)[64]) noexcept
{
    static constexpr char kUnknown[] = "unknown";
    return name[0] == '\0' || memcmp(name, kUnknown, sizeof kUnknown) == 0;
}

inline void name_by_mac(const unsigned char *mac, char (&name)[64]) noexcept
{
    const MacText text = mac_dashed_upper(mac);
    memcpy(name, text.text, sizeof text.text);
}

// Whether a device's name is the one the rule gives its MAC; a table name
// of that very text looks the same, and means the same.
[[nodiscard]] inline bool named_by_mac(const char (&name)[64], const unsigned char *mac) noexcept
{
    const MacText text = mac_dashed_upper(mac);
    return strncmp(name, text.text, sizeof name) == 0;
}

// ---- The DHCP server

// SIGUSR1 ends any process that does not handle it, so only an exact name
// counts: "sh /var/tmp/udhcpd" or "xudhcpd" is not the server.
inline constexpr char kDhcpServerName[] = HGW_DHCP_SERVER_NAME;

// Reads a command line (NUL-separated words) piece by piece and keeps only
// the start of each word's basename, so a long path needs no large buffer.
// The server is argv[0] named "udhcpd", or "udhcpd" as argv[1] of busybox or
// of an emulator ("qemu-mips", "qemu-mips-static", ...).
class ServerCommandLine {
public:
    // false once the answer is known.
    [[nodiscard]] bool feed(const char *p, size_t n) noexcept
    {
        for (size_t i = 0; i < n && !done_; i++) {
            const char c = p[i];
            if (c == '\0') {
                end_word();
            } else if (c == '/') {
                len_ = 0;
            } else {
                if (len_ < sizeof base_)
                    base_[len_] = c;
                len_++;
            }
        }
        return !done_;
    }

    // A last word without its NUL counts as well.
    [[nodiscard]] bool finish() noexcept
    {
        if (!done_ && len_ > 0)
            end_word();
        return matched_;
    }

private:
    [[nodiscard]] bool base_is(const char *name) const noexcept
    {
        const size_t n = strlen(name);
        return len_ == n && memcmp(base_, name, n) == 0;
    }

    void end_word() noexcept
    {
        if (words_ == 0) {
            matched_ = base_is(kDhcpServerName);
            launcher_ = base_is("busybox") || (len_ >= 5 && memcmp(base_, "qemu-", 5) == 0);
            done_ = matched_ || !launcher_;
        } else {
            matched_ = launcher_ && base_is(kDhcpServerName);
            done_ = true;
        }
        words_++;
        len_ = 0;
    }

    char base_[8] = {}; // longer than any name compared
    size_t len_ = 0;
    int words_ = 0;
    bool launcher_ = false;
    bool matched_ = false;
    bool done_ = false;
};

// comm is the kernel's command name, with or without its newline.
[[nodiscard]] inline bool comm_names_dhcp_server(const char *comm, size_t len) noexcept
{
    if (len > 0 && comm[len - 1] == '\n')
        len--;
    return len == sizeof kDhcpServerName - 1 && memcmp(comm, kDhcpServerName, len) == 0;
}

[[nodiscard]] inline bool names_dhcp_server(const char *comm, size_t comm_len, const char *cmdline,
                                            size_t cmdline_len) noexcept
{
    if (comm_names_dhcp_server(comm, comm_len))
        return true;
    ServerCommandLine words;
    (void)words.feed(cmdline, cmdline_len);
    return words.finish();
}

// ---- What the receiver takes for JSON

// One JSON text by RFC 8259, with the limits below. cJSON builds trees by
// recursion, about 100 bytes of stack a level, and the command builds the
// tree of every stored file; agents' documents nest three levels deep.
inline constexpr int kMaxJsonDepth = 64;

[[nodiscard]] inline bool json_blank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct JsonCheck {
    bool ok;
    // Every scalar, array and object (a member's name is none): the whole
    // text's count when ok, the count up to the fault otherwise.
    size_t values;
};

namespace json_detail {

[[nodiscard]] inline bool is_digit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

[[nodiscard]] inline const char *skip_blanks(const char *p, const char *end) noexcept
{
    while (p < end && json_blank(*p))
        p++;
    return p;
}

[[nodiscard]] inline const char *skip_digits(const char *p, const char *end) noexcept
{
    while (p < end && is_digit(*p))
        p++;
    return p;
}

// The UTF-16 unit of the four hex digits of a \u escape at p, or -1.
[[nodiscard]] inline long hex4(const char *p, const char *end) noexcept
{
    if (end - p < 4)
        return -1;
    long unit = 0;
    for (int i = 0; i < 4; i++) {
        const int d = hex_digit(p[i]);
        if (d < 0)
            return -1;
        unit = unit * 16 + d;
    }
    return unit;
}

// p is past a string's opening quote: past its closing quote, or null.
// Surrogate escapes count only as pairs, high then low, as cJSON takes them
// (cJSON refuses a lone one, so the command could not read its file);
// \u0000 is a character like any other. Bytes from 0x80 up are taken as
// they are: the encoding is the caller's to check or to repair.
[[nodiscard]] inline const char *scan_string(const char *p, const char *end) noexcept
{
    while (p < end) {
        const auto c = static_cast<unsigned char>(*p++);
        if (c == '"')
            return p;
        if (c < 0x20)
            return nullptr;
        if (c != '\\')
            continue;
        if (p == end)
            return nullptr;
        switch (*p++) {
        case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            break;
        case 'u': {
            const long unit = hex4(p, end);
            if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF))
                return nullptr;
            p += 4;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const long low = end - p >= 2 && p[0] == '\\' && p[1] == 'u' ? hex4(p + 2, end) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return nullptr;
                p += 6;
            }
            break;
        }
        default:
            return nullptr;
        }
    }
    return nullptr;
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? at p: its end, or null.
// What follows is the caller's to judge ("01" is a 0 and then a stray 1).
[[nodiscard]] inline const char *scan_number(const char *p, const char *end) noexcept
{
    if (p < end && *p == '-')
        p++;
    if (p == end || !is_digit(*p))
        return nullptr;
    p = *p == '0' ? p + 1 : skip_digits(p, end);
    if (p < end && *p == '.') {
        if (++p == end || !is_digit(*p))
            return nullptr;
        p = skip_digits(p, end);
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        if (++p < end && (*p == '+' || *p == '-'))
            p++;
        if (p == end || !is_digit(*p))
            return nullptr;
        p = skip_digits(p, end);
    }
    return p;
}

[[nodiscard]] inline const char *scan_literal(const char *p, const char *end, const char *word) noexcept
{
    const size_t n = strlen(word);
    return static_cast<size_t>(end - p) >= n && memcmp(p, word, n) == 0 ? p + n : nullptr;
}

// A scalar at p: its end, or null.
[[nodiscard]] inline const char *scan_scalar(const char *p, const char *end) noexcept
{
    switch (*p) {
    case '"':
        return scan_string(p + 1, end);
    case 't':
        return scan_literal(p, end, "true");
    case 'f':
        return scan_literal(p, end, "false");
    case 'n':
        return scan_literal(p, end, "null");
    default:
        return scan_number(p, end);
    }
}

} // namespace json_detail

// Whether the len bytes at text are one JSON value with only JSON's four
// blanks around it and between its tokens, nested at most kMaxJsonDepth
// arrays and objects deep (no NUL needed at text[len]; a NUL byte inside is
// not JSON). One UTF-8 byte-order mark at the very start is skipped, as
// cJSON skips it. The encoding is not checked: the receiver repairs
// invalid UTF-8 first, the command repairs what it prints. No recursion
// and a fixed stack of container kinds, for callers on small thread stacks.
[[nodiscard]] inline JsonCheck check_json_text(const char *text, size_t len) noexcept
{
    using namespace json_detail;
    const char *p = text;
    const char *const end = text + len;
    if (len >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    char open[kMaxJsonDepth]; // the closer each open container waits for
    int depth = 0;
    size_t values = 0;
    enum class Want : unsigned char { kValue, kName, kAfterValue } want = Want::kValue;
    for (;;) {
        p = skip_blanks(p, end);
        if (want == Want::kAfterValue) {
            if (depth == 0)
                return {p == end, values};
            if (p == end)
                return {false, values};
            if (*p == open[depth - 1]) {
                depth--;
                p++;
            } else if (*p == ',') {
                want = open[depth - 1] == '}' ? Want::kName : Want::kValue;
                p++;
            } else {
                return {false, values};
            }
            continue;
        }
        if (p == end)
            return {false, values};
        if (want == Want::kName) {
            if (*p != '"' || (p = scan_string(p + 1, end)) == nullptr)
                return {false, values};
            p = skip_blanks(p, end);
            if (p == end || *p != ':')
                return {false, values};
            p++;
            want = Want::kValue;
            continue;
        }
        values++;
        if (*p == '[' || *p == '{') {
            if (depth == kMaxJsonDepth)
                return {false, values};
            const char closer = *p == '[' ? ']' : '}';
            open[depth++] = closer;
            p = skip_blanks(p + 1, end);
            if (p < end && *p == closer) {
                depth--;
                p++;
                want = Want::kAfterValue;
            } else {
                want = closer == '}' ? Want::kName : Want::kValue;
            }
            continue;
        }
        if ((p = scan_scalar(p, end)) == nullptr)
            return {false, values};
        want = Want::kAfterValue;
    }
}

// end is where cJSON stopped after the value.
[[nodiscard]] inline bool json_tail_is_blank(const char *end) noexcept
{
    if (end == nullptr)
        return false;
    while (json_blank(*end))
        end++;
    return *end == '\0';
}

// ---- The vendor data document

// {"DeviceName": ..., "IpAddr": ..., "Devices": [client, ...]}
inline constexpr char kDocDeviceName[] = "DeviceName";
inline constexpr char kDocIpAddr[] = "IpAddr";
inline constexpr char kDocDevices[] = "Devices";

// A client's members, in the document's order: which device record field
// each comes from.
enum class DocField : unsigned char {
    kDevName,      // dev_name
    kIpAddress,    // ip_addr, dotted
    kMacAddress,   // mac, as "001A2B3C4D5E"
    kConnType,     // conn_type
    kConnIfname,   // conn_ifname
    kConnTime,     // conn_time
    kCurRxRate,    // cur_rx_rate
    kCurTxRate,    // cur_tx_rate
    kIsBackhaulBss // always 0: a wired client is no backhaul
};

struct DocMember {
    const char *key;
    bool number; // a JSON number, else a string
    DocField field;
};

inline constexpr DocMember kDocMembers[] = {
    {"DevName", false, DocField::kDevName},
    {"IPAddress", false, DocField::kIpAddress},
    {"MacAddress", false, DocField::kMacAddress},
    {"ConnType", true, DocField::kConnType},
    {"ConnIfname", false, DocField::kConnIfname},
    {"ConnTime", true, DocField::kConnTime},
    {"CurRxRate", true, DocField::kCurRxRate},
    {"CurTxRate", true, DocField::kCurTxRate},
    {"IsBackhaulBSS", true, DocField::kIsBackhaulBss},
};

[[nodiscard]] constexpr const DocMember &doc_member(DocField field) noexcept
{
    return kDocMembers[static_cast<unsigned>(field)];
}

// The table is indexed by its fields.
static_assert([] {
    for (unsigned i = 0; i < sizeof kDocMembers / sizeof kDocMembers[0]; i++)
        if (static_cast<unsigned>(kDocMembers[i].field) != i)
            return false;
    return true;
}());

} // namespace hgw
