// SPDX-License-Identifier: MIT
// The host view in the data model's names (hosts --tr181): every parameter
// is a row of the model's table (tests/data/tr181-hosts.tsv, read here, not
// copied), every value parses as that row's type, instance numbers run from
// 1 and agree with the counts, and a host's name neither breaks the line
// format nor the model's byte limit. Views are built by hand, so each case
// says exactly which record a parameter comes from.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <sys/wait.h>
#include <linux/neighbour.h>
#include <linux/rtnetlink.h>

#include <gtest/gtest.h>

#include "common/mac_text.h"
#include "common/run_files.h"
#include "common/utf8.h"
#include "envelope.h"
#include "json_out.h"
#include "tr181.h"

namespace {

using hgwcli::Active;
using hgwcli::Array;
using hgwcli::HostAddress;
using hgwcli::LanHost;
using hgwcli::LanView;
using hgwcli::Tr181Input;

// ------------------------------------------------------------ the model

struct ModelRow {
    // Paths in a listing are matched against this with path_matches(), so the literal parts must
    // agree byte for byte and {i} stands for a run of digits.
    std::string path;        // as the table writes it, with {i}
    // Spelled as type_error() parses it. Only "enum" also uses choices; limits such as the 64 of
    // string(64) are read out of this text on each check.
    std::string type;
    std::vector<std::string> choices;   // an enum's values
};

// Reads tab-separated lines of path, type and notes. Problems are reported with non-fatal checks,
// since gtest's fatal assertions need a function returning void. Without the environment variable
// the result is empty, and expect_model() then reports each listed path as no row of the model.
std::vector<ModelRow> read_model()
{
    std::vector<ModelRow> rows;
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    if (source == nullptr) {
        ADD_FAILURE() << "HGWLAN_SOURCE_DIR is not set: no model table to check against";
        return rows;
    }
    std::ifstream in(std::string(source) + "/tests/data/tr181-hosts.tsv");
    EXPECT_TRUE(in.good()) << "tests/data/tr181-hosts.tsv: " << strerror(errno);
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and # comments carry no row, so they must be dropped before the fields are
        // split.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        ModelRow row;
        std::string notes;
        std::getline(fields, row.path, '\t');
        std::getline(fields, row.type, '\t');
        // No delimiter here, so notes takes the rest of the line, later tabs included.
        std::getline(fields, notes);
        if (row.type == "enum") {
            // The eight characters of "one of: " are skipped and the rest is split at commas: "one
            // of: A, B" gives the choices "A" and "B".
            const size_t at = notes.find("one of: ");
            EXPECT_NE(at, std::string::npos) << row.path << ": an enum without its values";
            std::istringstream list(notes.substr(at + 8));
            for (std::string v; std::getline(list, v, ',');) {
                // Splitting at the comma leaves the blank that follows it on the next value, and
                // type_error() compares whole strings, so the blank has to go.
                v.erase(0, v.find_first_not_of(' '));
                row.choices.push_back(v);
            }
        }
        rows.push_back(std::move(row));
    }
    EXPECT_FALSE(rows.empty());
    return rows;
}

// Whether path is the row's, each {i} a number; the numbers, as written,
// go to instances.
bool path_matches(const std::string &row, const std::string &path,
                  std::vector<std::string> &instances)
{
    // A mismatch found late leaves the numbers gathered so far in instances, so a caller may use
    // them only when the result is true.
    instances.clear();
    size_t i = 0, k = 0;
    while (i < row.size()) {
        // Matching "Device.Hosts.Host.{i}.Active" with "Device.Hosts.Host.12.Active" takes the
        // digits "12" for {i}, then goes on comparing at ".Active" on both sides.
        if (row.compare(i, 3, "{i}") == 0) {
            const size_t start = k;
            while (k < path.size() && path[k] >= '0' && path[k] <= '9')
                k++;
            // At least one digit is required, so "Host..Active" does not match. This also means
            // the strings in instances are never empty, which lets expect_model() look at their
            // first character.
            if (k == start)
                return false;
            instances.push_back(path.substr(start, k - start));
            i += 3;
        } else if (k < path.size() && row[i] == path[k]) {
            i++;
            k++;
        } else {
            return false;
        }
    }
    // The row is used up here; text left over in path means a longer name that merely starts like
    // the row.
    return k == path.size();
}

// Whether text has exactly shape's form, '9' standing for any digit.
bool shaped(const std::string &text, const char *shape)
{
    // Equal lengths come first, since the loop indexes shape with positions taken from text.
    if (text.size() != strlen(shape))
        return false;
    for (size_t i = 0; i < text.size(); i++) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == '9' ? !digit : text[i] != shape[i])
            return false;
    }
    return true;
}

// Why value is not of the row's type, or "" when it is.
std::string type_error(const std::string &type, const std::vector<std::string> &choices,
                       const std::string &value)
{
    // Sixteen bytes hold an address of either family. The bytes themselves are not used, only
    // whether inet_pton() accepts the text.
    unsigned char address[16];
    // The order of the conditions matters: at most ten characters, all digits, are known before
    // std::stoull() runs, so it can neither throw nor overflow. "0" passes, "007" fails for its
    // leading zero, and "4294967296" fails as one above the 32-bit maximum.
    if (type == "unsignedInt")
        return !value.empty() && value.size() <= 10 &&
                       value.find_first_not_of("0123456789") == std::string::npos &&
                       (value == "0" || value[0] != '0') && std::stoull(value) <= 4294967295u
                   ? ""
                   : "not an unsignedInt";
    if (type == "boolean")
        return value == "true" || value == "false" ? "" : "not true or false";
    // The shape is checked first because strptime() alone is lenient: it takes fields with fewer
    // digits, such as a month written "1". strptime() then refuses what has the right shape but is
    // out of range, such as month 13.
    if (type == "dateTime") {
        tm t{};
        const char *end = shaped(value, "9999-99-99T99:99:99Z")
                              ? strptime(value.c_str(), "%Y-%m-%dT%H:%M:%SZ", &t)
                              : nullptr;
        return end != nullptr && *end == '\0' ? "" : "not a dateTime in UTC";
    }
    if (type == "IPv4Address")
        return inet_pton(AF_INET, value.c_str(), address) == 1 ? "" : "not a dotted quad";
    if (type == "IPv6Address")
        return inet_pton(AF_INET6, value.c_str(), address) == 1 ? "" : "not an IPv6 address";
    // Unlike the two types above, this one may be empty, which is how a host without a primary
    // address is listed.
    if (type == "IPAddress")
        return value.empty() || inet_pton(AF_INET, value.c_str(), address) == 1 ||
                       inet_pton(AF_INET6, value.c_str(), address) == 1
                   ? ""
                   : "not an IP address";
    // An exact comparison, so case and blanks count. With no choices every value is refused.
    if (type == "enum") {
        for (const std::string &c : choices)
            if (value == c)
                return "";
        return "not one of the enum's values";
    }
    // string(N), string(N)(path): at most N bytes of UTF-8; a reference
    // names an object of the model.
    unsigned limit = 0;
    // The %n stores how many characters were consumed and does not count in sscanf()'s result. It
    // is reached only after the closing parenthesis matched; without one used stays 0, rest is the
    // whole type, and the type is reported as unknown rather than accepted.
    int used = 0;
    if (sscanf(type.c_str(), "string(%u)%n", &limit, &used) == 1) {
        const std::string rest = type.substr(static_cast<size_t>(used));
        // The limit is on bytes, not characters: a two-byte letter uses up two of them.
        if (value.size() > limit)
            return "longer than " + std::to_string(limit) + " bytes";
        if (!hgw::is_valid_utf8(value.data(), value.size()))
            return "not UTF-8";
        // An empty reference means that it points at nothing and is allowed. Otherwise rfind()
        // with position 0 is a prefix test; whether the named object exists is not checked.
        if (rest == "(path)")
            return value.empty() || value.rfind("Device.", 0) == 0 ? "" : "not a path";
        return rest.empty() ? "" : "a string type the test does not know: " + type;
    }
    // list<ITEM>(maxItems N): comma-separated items of type ITEM.
    const size_t close = type.find(">(maxItems ");
    if (type.rfind("list<", 0) == 0 && close != std::string::npos) {
        // The 5 is the length of "list<" and the 11 below that of ">(maxItems ". So
        // "list<string(256)(path)>(maxItems 4)" gives the item type "string(256)(path)" and a
        // maximum of 4, where std::stoul() stops at the parenthesis.
        const std::string item = type.substr(5, close - 5);
        const unsigned most = static_cast<unsigned>(std::stoul(type.substr(close + 11)));
        // An empty value is a list of no items, not a list of one empty item, so the item type is
        // not consulted.
        if (value.empty())
            return "";
        unsigned n = 0;
        std::istringstream items(value);
        for (std::string v; std::getline(items, v, ','); n++) {
            // Items go through the same function with no choices handed on, so a list of enums
            // would have every item refused. The first bad item's reason becomes the list's.
            const std::string why = type_error(item, {}, v);
            if (!why.empty())
                return why;
        }
        return n <= most ? "" : "more than " + std::to_string(most) + " items";
    }
    // A reason instead of a pass: a type newly used in the table fails the tests until it is
    // handled here.
    return "a type the test does not know: " + type;
}

// One parameter as listed. The text and the JSON listing are both brought to this form, in their
// own order and with repeats kept, so the same checks serve for both.
struct Param {
    std::string path;
    std::string value;
};

// What a listing must be for the model, whatever the hosts: each path a row
// with its values' type, HostNumberOfEntries first and once, every
// per-host row once per host, hosts numbered 1, 2, ... in order, each
// host's address rows numbered from 1 and as many as its count says.
void expect_model(const std::vector<Param> &params, const std::vector<ModelRow> &model)
{
    // What was collected for one host, judged only after the whole listing is read, since the
    // counts can be compared with the address rows only then.
    struct HostSeen {
        std::map<std::string, int> rows;   // per-host row -> times seen
        std::map<std::string, std::string> values;
        unsigned v4 = 0, v6 = 0;           // address rows seen
    };
    // hosts[i] belongs to instance number i + 1, and the last element is the host whose parameters
    // are being read.
    std::vector<HostSeen> hosts;
    std::string number_of_hosts;
    for (size_t k = 0; k < params.size(); k++) {
        const Param &p = params[k];
        const ModelRow *row = nullptr;
        std::vector<std::string> numbers, here;
        // The loop does not stop at the first match, so that a table with two rows fitting one
        // path is noticed. The numbers are copied out of here because the next call to
        // path_matches() clears it.
        for (const ModelRow &r : model) {
            if (!path_matches(r.path, p.path, here))
                continue;
            EXPECT_EQ(row, nullptr) << p.path << " matches two rows";
            row = &r;
            numbers = here;
        }
        // Only this parameter is given up; the rest of the listing is still checked.
        if (row == nullptr) {
            ADD_FAILURE() << p.path << " is no row of the model";
            continue;
        }
        std::vector<unsigned long> instances;
        for (const std::string &number : numbers) {
            // Refuses "0" and also a padded "01", which would convert to a valid number but is a
            // different path.
            EXPECT_NE(number[0], '0') << p.path << ": instance numbers start at 1";
            instances.push_back(std::stoul(number));
        }
        const std::string why = type_error(row->type, row->choices, p.value);
        EXPECT_EQ(why, "") << p.path << " = \"" << p.value << "\" (" << row->type << ")";
        // A row without {i} can only stand at position 0. That covers both rules at once, as a
        // second one would have a later position.
        if (instances.empty()) {
            EXPECT_EQ(k, 0u) << p.path << " comes once, first";
            number_of_hosts = p.value;
            continue;
        }
        // With two hosts seen, number 3 opens the next host and number 2 continues the current
        // one. Anything else, such as 1 again or 4, is out of order, and the check ends there
        // because the later parameters could not be assigned to the right host.
        if (instances[0] == hosts.size() + 1)
            hosts.emplace_back();
        if (hosts.empty() || instances[0] != hosts.size()) {
            ADD_FAILURE() << p.path << ": hosts numbered 1, 2, ... in order";
            return;
        }
        HostSeen &h = hosts.back();
        if (instances.size() == 1) {
            // Counted rather than flagged, so a parameter listed twice fails below just as a
            // missing one does.
            h.rows[row->path]++;
            h.values[row->path] = p.value;
        } else {
            // seen is a reference to the counter of the row's family, so the increment in the
            // comparison is kept: the first address row must say 1, the next 2. gtest evaluates
            // the arguments of EXPECT_EQ once, which makes the increment there sound.
            unsigned &seen = row->path.find("IPv4Address.") != std::string::npos ? h.v4 : h.v6;
            EXPECT_EQ(instances[1], ++seen) << p.path << ": addresses numbered 1, 2, ... in order";
        }
    }
    // Compared as text. If the listing has no such parameter the string is still empty and differs
    // even from "0", so an empty listing fails too.
    EXPECT_EQ(number_of_hosts, std::to_string(hosts.size()));
    for (size_t i = 0; i < hosts.size(); i++) {
        for (const ModelRow &r : model) {
            // One brace marks a per-host row. The row with the number of hosts has none and the
            // address rows have two; how often those may come depends on the view. A row never
            // seen reads as 0 from the map and fails.
            if (std::count(r.path.begin(), r.path.end(), '{') == 1) {
                EXPECT_EQ(hosts[i].rows[r.path], 1) << "host " << i + 1 << ": " << r.path;
            }
        }
        // The count a host states is held against the address rows really listed for it: two IPv4
        // rows need the value "2". The key must be the path exactly as the table writes it; a
        // missing one reads as "" and fails.
        EXPECT_EQ(hosts[i].values["Device.Hosts.Host.{i}.IPv4AddressNumberOfEntries"],
                  std::to_string(hosts[i].v4))
            << "host " << i + 1;
        EXPECT_EQ(hosts[i].values["Device.Hosts.Host.{i}.IPv6AddressNumberOfEntries"],
                  std::to_string(hosts[i].v6))
            << "host " << i + 1;
    }
}

// ------------------------------------------------------------ views by hand

enum class Kind { kWired, kWireless, kKernelOnly };   // kKernelOnly: not in the table

// A marker, not a name: code that fills a device record compares with it and calls
// hgw::name_by_mac() instead of copying it. The hex escape ends before the m, which is no hex
// digit.
inline constexpr char kByMac[] = "\x01mac";   // the name the device list gives a nameless host

// The defaults make a present, wired host without lease or addresses, so a test sets just the
// fields it is about. view_cases() initializes by position, so the order of the fields matters
// there.
struct TestHost {
    Kind kind = Kind::kWired;
    std::string table_name = "host";   // a table host's; kByMac: none
    const char *lease_name = nullptr;  // null: no lease
    // Copied into the host and its table and lease records. It adds no address row by itself; a
    // case that wants one repeats the address in ipv4.
    const char *ip = nullptr;          // the primary IPv4
    std::vector<std::string> ipv4, ipv6;
    Active active = Active::kYes;
};

// Owns the records a listing is made from. input() hands out pointers into this object, so it must
// stay alive and unchanged for as long as the result is used.
struct Built {
    Array<LanDevInfo> devices;
    Array<DhcpClientEntry> leases;
    LanView view;
    // One time for each host, in the order of view.hosts. build() does not fill it; a test that
    // asks for change times does.
    std::vector<int64_t> changed_ms;

    Tr181Input input(bool with_times) const
    {
        // A null pointer is how the listing is told that there are no change times, as in a
        // one-shot run. Times that are stored here stay unused then.
        return {&view, &devices, &leases, with_times ? changed_ms.data() : nullptr};
    }
};

// Appends to the view's shared address array, so the calls for one host must come together. The
// ASSERT leaves only this function, not build(), but the test is marked as failed.
void add_address(LanView &view, int family, const std::string &text)
{
    HostAddress a{};
    a.family = static_cast<uint8_t>(family);
    ASSERT_EQ(inet_pton(family, text.c_str(), a.address), 1) << text;
    a.state = family == AF_INET6 ? NUD_REACHABLE : 0;
    a.from = family == AF_INET6 ? hgwcli::kFromNeighbour : hgwcli::kFromTable;
    view.addresses.push(a);
}

// Host i gets the MAC 02:00:00:00:00:<i+1>.
void build(const std::vector<TestHost> &given, Built &b)
{
    // Hosts go into the view in the order given, so given[i] is view.hosts[i] and is listed as
    // instance i + 1. The tests rely on this to find a case's parameters.
    for (size_t i = 0; i < given.size(); i++) {
        const TestHost &s = given[i];
        LanHost h{};
        h.mac[0] = 0x02;
        h.mac[5] = static_cast<uint8_t>(i + 1);
        // -1 stands for no record. A zeroed index would not do, because 0 is the first device or
        // lease.
        h.device = h.lease = -1;
        if (s.ip != nullptr) {
            ASSERT_EQ(inet_pton(AF_INET, s.ip, &h.ip), 1);
        }
        // A kernel-only host gets no device record, so its index stays -1 and its table_name goes
        // unused.
        if (s.kind != Kind::kKernelOnly) {
            LanDevInfo d{};
            memcpy(d.mac, h.mac, 6);
            d.ip_addr = h.ip;
            d.conn_type = s.kind == Kind::kWired ? 1 : 0;
            if (s.table_name == kByMac)
                hgw::name_by_mac(h.mac, d.dev_name);
            else   // a full field has no terminator
                memcpy(d.dev_name, s.table_name.data(),
                       std::min(s.table_name.size(), sizeof d.dev_name));
            // The size before the push is the index the new record will have; taken after it, the
            // host would point one past its own record. The lease below is handled the same way.
            h.device = static_cast<int32_t>(b.devices.size());
            h.sources |= hgwcli::kFromTable;
            b.devices.push(d);
        }
        // A null name means no lease at all, while "" makes a lease whose name is empty.
        // name_cases() tests the two apart.
        if (s.lease_name != nullptr) {
            DhcpClientEntry l{};
            memcpy(l.mac, h.mac, 6);
            l.ip_addr = h.ip;
            l.expires = 3600;
            // Copies at most the size of the field, so a name that fills it has no terminator; a
            // shorter one ends at the zeros of the record.
            memcpy(l.host_name, s.lease_name, std::min(strlen(s.lease_name), sizeof l.host_name));
            h.lease = static_cast<int32_t>(b.leases.size());
            h.sources |= hgwcli::kFromLease;
            b.leases.push(l);
        }
        // A host's addresses are one run in the shared array: from first_address come ipv4_count
        // IPv4 addresses, then ipv6_count IPv6 ones. So the start is noted before the pushes, and
        // IPv4 is pushed first. A first host with two of each starts at 0, the next host at 4.
        h.first_address = static_cast<uint32_t>(b.view.addresses.size());
        for (const std::string &a : s.ipv4)
            add_address(b.view, AF_INET, a);
        for (const std::string &a : s.ipv6)
            add_address(b.view, AF_INET6, a);
        h.ipv4_count = static_cast<uint16_t>(s.ipv4.size());
        h.ipv6_count = static_cast<uint16_t>(s.ipv6.size());
        h.active = s.active;
        h.reason = s.active == Active::kYes  ? hgwcli::ActiveReason::kFdbSeen
                   : s.active == Active::kNo ? hgwcli::ActiveReason::kNotSeen
                                             : hgwcli::ActiveReason::kNoKernelData;
        b.view.hosts.push(h);
    }
}

// Splits the text listing back into parameters. A tab or newline left in a host's name shows up
// here, as a second tab in a line or as a line without any.
std::vector<Param> text_params(const Tr181Input &in)
{
    hgwcli::Text out;
    hgwcli::tr181_lines(in, out);
    std::vector<Param> params;
    // Built from pointer and length, so a zero byte in the output would not hide what follows it.
    const std::string text(out.c_str(), out.size());
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "a last line without its newline";
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        EXPECT_TRUE(tab != std::string::npos && line.find('\t', tab + 1) == std::string::npos)
            << "not PATH<TAB>VALUE: " << line;
        if (tab != std::string::npos)
            params.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return params;
}

// Walks the object's members in order instead of looking them up by name. That keeps a repeated
// key and the order visible to expect_model().
std::vector<Param> json_params(const Tr181Input &in)
{
    hgwcli::Json o(hgwcli::tr181_object(in));
    std::vector<Param> params;
    EXPECT_TRUE(cJSON_IsObject(o.get()));
    for (const cJSON *item = o.get()->child; item != nullptr; item = item->next) {
        EXPECT_TRUE(cJSON_IsString(item)) << item->string;
        // Only a cJSON string has a valuestring; for another type it is null, and a std::string
        // must not be made from that.
        if (cJSON_IsString(item))
            params.push_back({item->string, item->valuestring});
    }
    return params;
}

// The value of host n's parameter (the part after "Host.<n>.").
std::string value_of(const std::vector<Param> &params, size_t n, const char *name)
{
    // A missing parameter is reported and gives "", so a test that expects an empty value cannot
    // pass merely because the parameter is absent.
    const std::string path = "Device.Hosts.Host." + std::to_string(n) + "." + name;
    for (const Param &p : params)
        if (p.path == path)
            return p.value;
    ADD_FAILURE() << path << " missing";
    return "";
}

// Addresses of host n's rows of one family, as their bytes.
std::vector<std::string> addresses_of(const std::vector<Param> &params, size_t n, int family)
{
    // The dots at both ends matter: the one after the number keeps host 1 apart from host 10, and
    // the last one keeps out IPv4AddressNumberOfEntries, which starts with the same letters.
    const std::string prefix = "Device.Hosts.Host." + std::to_string(n) +
                               (family == AF_INET ? ".IPv4Address." : ".IPv6Address.");
    std::vector<std::string> out;
    for (const Param &p : params) {
        if (p.path.rfind(prefix, 0) != 0)
            continue;
        // Compared as bytes, so a test does not depend on how the listing abbreviates an IPv6
        // address.
        unsigned char a[16] = {};
        EXPECT_EQ(inet_pton(family, p.value.c_str(), a), 1) << p.path << " = " << p.value;
        out.emplace_back(reinterpret_cast<char *>(a), family == AF_INET ? 4 : 16);
    }
    return out;
}

// Brings expected addresses to the form addresses_of() returns. The results are compared as
// vectors, so the order of the address rows is tested along with their values.
std::vector<std::string> bytes_of(int family, const std::vector<std::string> &texts)
{
    std::vector<std::string> out;
    for (const std::string &t : texts) {
        unsigned char a[16] = {};
        inet_pton(family, t.c_str(), a);
        out.emplace_back(reinterpret_cast<char *>(a), family == AF_INET ? 4 : 16);
    }
    return out;
}

struct ViewCase {
    const char *label;
    std::vector<TestHost> hosts;
};

std::vector<ViewCase> view_cases()
{
    // TheJsonEnvelopeMatchesItsSchema takes the last case with back() and edits its first host,
    // which has to be present for that. A new case therefore belongs before the last one.
    return {
        {"no hosts", {}},
        {"one host, no addresses", {{Kind::kWireless, "tablet", nullptr, nullptr, {}, {}}}},
        {"every kind of host",
         {
             {Kind::kWired, "nas", nullptr, "192.168.1.2", {"192.168.1.2"}, {}},
             {Kind::kWireless, "phone", "phone-lease", "192.168.1.3",
              {"192.168.1.3", "192.168.1.33"},
              {"fe80::ff:fe00:2", "fd00:1::2", "fd00:1::1:2"},
              Active::kNo},
             {Kind::kKernelOnly, "", nullptr, "192.168.1.250", {"192.168.1.250"},
              {"fe80::1"}, Active::kUnknown},
             {Kind::kKernelOnly, "", "printer", nullptr, {}, {"fd00:1::9"}},
             {Kind::kWired, kByMac, nullptr, "10.0.0.1", {"10.0.0.1"}, {}},
         }},
    };
}

// Text and JSON are expected apart because they treat control characters differently: each becomes
// one ? in the text, while the JSON keeps it as sent.
struct NameCase {
    const char *label;
    Kind kind;
    std::string table_name;
    const char *lease_name;
    std::string text, json;   // the expected values
};

// Names as a client may send them, each with its HostName in text and JSON.
std::vector<NameCase> name_cases()
{
    // Fillers that put the next character at a known byte: after 62 letters a two-byte character
    // ends at byte 64 and fits, while a three-byte replacement would end at byte 65 and goes
    // whole.
    const std::string a62(62, 'a'), a63(63, 'a');
    // Cut inside a character; lives as long as the cases point at it.
    static const std::string long_lease = std::string(62, 'b') + "\xf0\x9f";
    std::string replacements;
    // A replacement takes three bytes, so 21 of them make 63 and a 22nd would end at byte 66, past
    // the limit of 64.
    for (int i = 0; i < 21; i++)
        replacements += hgw::kReplacement;
    // Some literals below are written in pieces, as in "a\x7f" "b", because a hex escape takes
    // every hex digit that follows: joined, the letter b would become part of the escape.
    return {
        {"the table's name", Kind::kWired, "laptop", "laptop-lease", "laptop", "laptop"},
        {"the lease's when the table has the MAC", Kind::kWireless, kByMac, "phone", "phone",
         "phone"},
        {"the lease's when the table says unknown", Kind::kWired, "unknown", "tv", "tv", "tv"},
        {"nothing for a host named by its MAC", Kind::kWired, kByMac, nullptr, "", ""},
        {"nothing when the lease has no name either", Kind::kWired, kByMac, "", "", ""},
        {"a host only the kernel sees, named by its lease", Kind::kKernelOnly, "", "printer",
         "printer", "printer"},
        {"a host only the kernel sees, without a lease", Kind::kKernelOnly, "", nullptr, "", ""},
        {"64 ASCII bytes fit", Kind::kWired, std::string(64, 'n'), nullptr,
         std::string(64, 'n'), std::string(64, 'n')},
        {"a two-byte character ending at byte 64 fits", Kind::kWired, a62 + "\xc3\xa9", nullptr,
         a62 + "\xc3\xa9", a62 + "\xc3\xa9"},
        {"a replacement straddling byte 64 goes whole", Kind::kWired, a62 + "\xff" + "b",
         nullptr, a62, a62},
        {"a replacement from byte 63 goes whole", Kind::kWired, a63 + "\xff", nullptr, a63,
         a63},
        {"a lease's name is cut the same way", Kind::kWired, kByMac,
         long_lease.c_str(), std::string(62, 'b'), std::string(62, 'b')},
        {"64 invalid bytes: 21 replacements", Kind::kWired, std::string(64, '\xff'), nullptr,
         replacements, replacements},
        {"a tab", Kind::kWired, "my\tbox", nullptr, "my?box", "my\tbox"},
        {"a newline and a carriage return", Kind::kWired, "a\nb\r", nullptr, "a?b?", "a\nb\r"},
        {"an escape sequence", Kind::kWireless, "\x1b[2Jx", nullptr, "?[2Jx", "\x1b[2Jx"},
        {"DEL, C1 and bidi controls", Kind::kWired, "a\x7f" "b\xc2\x85" "c\xe2\x80\xae" "d",
         nullptr, "a?b?c?d", "a\x7f" "b\xc2\x85" "c\xe2\x80\xae" "d"},
        {"joiners of emoji and Indic names stay", Kind::kWired,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", nullptr,
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
         "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
    };
}

// ------------------------------------------------------------ the tests

// Each listing, text and JSON, with and without watch's change times, is
// what the model allows, and each host's values come from its records.
TEST(Tr181, EveryParameterIsARowOfTheModelAndEachValueOfItsType)
{
    const std::vector<ModelRow> model = read_model();
    const std::vector<ViewCase> cases = view_cases();
    for (const ViewCase &c : cases) {
        Built b;
        build(c.hosts, b);
        // The same moment for every host, 2026-12-24T13:40:27Z in milliseconds since the epoch.
        b.changed_ms.assign(c.hosts.size(), 1798119627000);
        for (const bool with_times : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (with_times ? ", with change times" : ""));
            const std::vector<Param> text = text_params(b.input(with_times));
            const std::vector<Param> json = json_params(b.input(with_times));
            expect_model(text, model);
            expect_model(json, model);
            // Ordinary names: both carry the same strings in the same order.
            ASSERT_EQ(json.size(), text.size());
            // The sizes were asserted equal just before, so one index serves both listings.
            for (size_t k = 0; k < text.size(); k++) {
                EXPECT_EQ(json[k].path, text[k].path);
                EXPECT_EQ(json[k].value, text[k].value) << text[k].path;
            }
            for (size_t i = 0; i < c.hosts.size(); i++) {
                const TestHost &s = c.hosts[i];
                const size_t n = i + 1;
                SCOPED_TRACE("host " + std::to_string(n));
                // The expected text is made from the MAC that build() gave the host,
                // "02:00:00:00:00:01" for the first.
                EXPECT_EQ(value_of(text, n, "PhysAddress"),
                          hgw::mac_colon_lower(b.view.hosts[i].mac).text);
                EXPECT_EQ(value_of(text, n, "IPAddress"), s.ip != nullptr ? s.ip : "");
                EXPECT_EQ(value_of(text, n, "InterfaceType"),
                          s.kind == Kind::kWired      ? "Ethernet"
                          : s.kind == Kind::kWireless ? "Wi-Fi"
                                                      : "Other");
                // These stay empty but must still be listed, since value_of() fails for a
                // parameter that is missing.
                for (const char *unmodelled :
                     {"DHCPClient", "AssociatedDevice", "Layer1Interface", "Layer3Interface"})
                    EXPECT_EQ(value_of(text, n, unmodelled), "") << unmodelled;
                EXPECT_EQ(addresses_of(text, n, AF_INET), bytes_of(AF_INET, s.ipv4));
                EXPECT_EQ(addresses_of(text, n, AF_INET6), bytes_of(AF_INET6, s.ipv6));
            }
        }
    }
}

// HostName: the best name when the table or a lease gave it, nothing for the
// MAC; made safe (text) or repaired (JSON) first, then cut to 64 bytes at a
// character boundary.
TEST(Tr181, HostNameIsTheBestNameCutAtACharacterBoundary)
{
    const std::vector<NameCase> cases = name_cases();
    // All names go into one view, so case i is host i + 1 and a name that broke the line format
    // would also disturb its neighbours.
    std::vector<TestHost> given;
    for (const NameCase &c : cases) {
        TestHost s;
        s.kind = c.kind;
        s.table_name = c.table_name;
        s.lease_name = c.lease_name;
        given.push_back(s);
    }
    Built b;
    build(given, b);
    const std::vector<Param> text = text_params(b.input(false));
    const std::vector<Param> json = json_params(b.input(false));
    const std::vector<ModelRow> model = read_model();
    // Beyond the numbering, this holds every HostName to the model's byte limit and to valid
    // UTF-8, whatever the expected strings say.
    expect_model(text, model);
    expect_model(json, model);
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(value_of(text, i + 1, "HostName"), cases[i].text);
        EXPECT_EQ(value_of(json, i + 1, "HostName"), cases[i].json);
    }
}

// The cut alone, for lengths no 64-byte field of the table or a lease can
// hold.
TEST(Tr181, CutEndsAtACharacterBoundary)
{
    // expected is the number of bytes kept, not of characters.
    struct CutCase {
        const char *label;
        std::string text;
        size_t expected;
    };
    // With a limit of 64, 63 letters and a two-byte character make 65 bytes. Cutting at 64 would
    // split the character, so 63 are kept. After 61 letters a three-byte character ends exactly at
    // 64 and stays.
    const std::vector<CutCase> cases = {
        {"70 ASCII bytes", std::string(70, 'x'), 64},
        {"a two-byte character straddling byte 64", std::string(63, 'a') + "\xc3\xa9", 63},
        {"a four-byte character from byte 62", std::string(62, 'a') + "\xf0\x9f\x98\x80", 62},
        {"a three-byte character ending at byte 64", std::string(61, 'a') + "\xe2\x82\xac", 64},
        {"a three-byte character ending at byte 65", std::string(62, 'a') + "\xe2\x82\xac" + "z",
         62},
        {"short", "abc", 3},
        {"empty", "", 0},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(hgwcli::utf8_cut(c.text.data(), c.text.size(), 64), c.expected) << c.label;
}

// Active is the model's boolean (an unknown is not claimed present), and
// ActiveLastChange watch's time of the change in whole seconds, else the
// model's unknown time.
TEST(Tr181, ActiveAndItsLastChange)
{
    constexpr char kUnknown[] = "0001-01-01T00:00:00Z";
    struct ActiveCase {
        const char *label;
        Active active;
        int64_t changed_ms;     // watch's time; 0: none known
        const char *active_text;
        const char *time;       // with watch's times
    };
    // 1798119627999 still gives second 27: the milliseconds are dropped, not rounded up to 28.
    // 253402300800000 is the first moment of the year 10000, whose five digits do not fit the
    // form. Zero and negative times count as unknown.
    const std::vector<ActiveCase> cases = {
        {"present", Active::kYes, 1798119627123, "true", "2026-12-24T13:40:27Z"},
        {"away, the milliseconds cut", Active::kNo, 1798119627999, "false",
         "2026-12-24T13:40:27Z"},
        {"unknown", Active::kUnknown, 1798119627000, "false", "2026-12-24T13:40:27Z"},
        {"no change seen yet", Active::kYes, 0, "true", kUnknown},
        {"a time before the epoch", Active::kNo, -5, "false", kUnknown},
        {"past what a dateTime writes", Active::kYes, 253402300800000, "true", kUnknown},
    };
    std::vector<TestHost> given;
    Built b;
    for (const ActiveCase &c : cases) {
        TestHost s;
        s.active = c.active;
        given.push_back(s);
        // Pushed along with the host, so that both arrays have the same order and length.
        b.changed_ms.push_back(c.changed_ms);
    }
    build(given, b);
    const std::vector<ModelRow> model = read_model();
    for (const bool with_times : {false, true}) {
        for (const std::vector<Param> &params :
             {text_params(b.input(with_times)), json_params(b.input(with_times))}) {
            expect_model(params, model);
            for (size_t i = 0; i < cases.size(); i++) {
                SCOPED_TRACE(std::string(cases[i].label) + (with_times ? ", in watch" : ""));
                EXPECT_EQ(value_of(params, i + 1, "Active"), cases[i].active_text);
                // Without times every host shows the unknown time, even where b holds a valid one,
                // because input() then passes null.
                EXPECT_EQ(value_of(params, i + 1, "ActiveLastChange"),
                          with_times ? cases[i].time : kUnknown);
            }
        }
    }
}

// Through the real merge: each host's InterfaceType and HostName come from
// the records the merge joined to it (the table's device, the lease slot),
// and the kernel's addresses are its rows.
TEST(Tr181, AMergedViewTakesEachValueFromTheHostsOwnRecords)
{
    // Interface indexes that tie the kernel's tables together: links, neighbours and forwarding
    // entries refer to each other by these numbers.
    enum : int32_t { kBrLan = 2, kEth0 = 3, kWl0 = 4 };
    // The vector returned is a temporary that lives to the end of the full expression, so its
    // data() may be used within the memcpy() call but must not be kept.
    const auto mac = [](uint8_t last) {
        std::vector<uint8_t> m = {0x02, 0, 0, 0, 0, last};
        return m;
    };
    Array<LanDevInfo> devices;
    Array<DhcpClientEntry> leases;
    // The second host is named by its MAC here, so the name expected for it, "phone", can come
    // only from its lease.
    const struct {
        uint8_t mac;
        uint32_t wired;
        const char *name;   // kByMac: the device list's MAC name
        const char *ifname;
    } table[] = {{0x01, 1, "nas", "eth0"}, {0x02, 0, kByMac, "wl0"}};
    for (const auto &t : table) {
        LanDevInfo d{};
        memcpy(d.mac, mac(t.mac).data(), 6);
        d.conn_type = t.wired;
        if (strcmp(t.name, kByMac) == 0)
            hgw::name_by_mac(d.mac, d.dev_name);
        else
            snprintf(d.dev_name, sizeof d.dev_name, "%s", t.name);
        snprintf(d.conn_ifname, sizeof d.conn_ifname, "%s", t.ifname);
        devices.push(d);
    }
    // A lease of a host the table does not know first, so that slot and
    // device numbers differ.
    for (const auto &[last, name] : {std::pair<uint8_t, const char *>{0x05, "printer"},
                                     std::pair<uint8_t, const char *>{0x02, "phone"}}) {
        DhcpClientEntry l{};
        memcpy(l.mac, mac(last).data(), 6);
        l.expires = 3600;
        snprintf(l.host_name, sizeof l.host_name, "%s", name);
        leases.push(l);
    }
    hgwcli::KernelTables kernel;
    const struct {
        int32_t ifindex;
        uint32_t master;
        const char *name;
    } links[] = {{kBrLan, 0, "br-lan"}, {kEth0, kBrLan, "eth0"}, {kWl0, kBrLan, "wl0"}};
    for (const auto &l : links) {
        hgwcli::nl::LinkEntry e{};
        e.ifindex = l.ifindex;
        e.master = l.master;
        // br-lan is the one link without a master; the other two are its ports.
        e.is_bridge = l.master == 0;
        snprintf(e.name, sizeof e.name, "%s", l.name);
        kernel.links.push(e);
    }
    // One reachable neighbour and one host known by two stale addresses. The first is expected to
    // be active, the second not.
    const struct {
        uint8_t mac;
        const char *address;
        uint16_t state;
    } neighbours[] = {{0x02, "fe80::2", NUD_REACHABLE},
                      {0x07, "192.168.1.77", NUD_STALE},
                      {0x07, "fd00:1::7", NUD_STALE}};
    for (const auto &n : neighbours) {
        hgwcli::nl::NeighbourEntry e{};
        e.ifindex = kBrLan;
        // Only IPv6 texts contain a colon, so that decides the family, and the family decides the
        // length of 4 or 16 bytes.
        e.family = strchr(n.address, ':') != nullptr ? AF_INET6 : AF_INET;
        e.address_len = e.family == AF_INET ? 4 : 16;
        ASSERT_EQ(inet_pton(e.family, n.address, e.address), 1);
        memcpy(e.mac, mac(n.mac).data(), 6);
        e.has_mac = true;
        e.state = n.state;
        e.type = RTN_UNICAST;
        kernel.neighbours.push(e);
    }
    // The sole kernel record of host 0x01, which has neither a lease nor a neighbour entry.
    hgwcli::nl::FdbEntry f{};
    f.ifindex = kEth0;
    f.master = kBrLan;
    memcpy(f.mac, mac(0x01).data(), 6);
    f.has_mac = f.has_cacheinfo = true;
    f.state = NUD_REACHABLE;
    f.updated_cs = 100;
    kernel.fdb.push(f);

    LanView view;
    hgwcli::merge_hosts(devices, leases, &kernel, hgwcli::HostsOptions{}, view);
    const Tr181Input in{&view, &devices, &leases};
    const std::vector<ModelRow> model = read_model();
    // One entry for each distinct MAC: 0x01 and 0x02 from the table, 0x05 from a lease alone and
    // 0x07 from the neighbours alone. 0x02 occurs in three sources and must still be one host.
    const struct {
        uint8_t mac;
        const char *type, *name, *active;
        std::vector<std::string> ipv4, ipv6;
    } expected[] = {
        {0x01, "Ethernet", "nas", "true", {}, {}},
        {0x02, "Wi-Fi", "phone", "true", {}, {"fe80::2"}},
        {0x05, "Other", "printer", "false", {}, {}},
        {0x07, "Other", "", "false", {"192.168.1.77"}, {"fd00:1::7"}},
    };
    for (const std::vector<Param> &params : {text_params(in), json_params(in)}) {
        expect_model(params, model);
        // The number of hosts comes first in a listing, so this expects "4": no host left out and
        // none listed twice.
        EXPECT_EQ(params.front().value, std::to_string(std::size(expected)));
        for (const auto &e : expected) {
            const std::string phys = hgw::mac_colon_lower(mac(e.mac).data()).text;
            SCOPED_TRACE(phys);
            // Hosts are found by their MAC, so the test does not depend on the order the merge
            // gives them. Instance numbers start at 1, which leaves 0 to mean not found.
            size_t n = 0;
            for (size_t i = 1; i <= view.hosts.size() && n == 0; i++)
                if (value_of(params, i, "PhysAddress") == phys)
                    n = i;
            ASSERT_NE(n, 0u) << "no host has this PhysAddress";
            EXPECT_EQ(value_of(params, n, "InterfaceType"), e.type);
            EXPECT_EQ(value_of(params, n, "HostName"), e.name);
            EXPECT_EQ(value_of(params, n, "Active"), e.active);
            EXPECT_EQ(addresses_of(params, n, AF_INET), bytes_of(AF_INET, e.ipv4));
            EXPECT_EQ(addresses_of(params, n, AF_INET6), bytes_of(AF_INET6, e.ipv6));
        }
    }
}

// The command's envelope around these parameters, as hosts --tr181 --json
// makes it, is what docs/json/tr181.schema.json says, and the schema
// refuses a document that drifts from the model.
TEST(Tr181, TheJsonEnvelopeMatchesItsSchema)
{
    const char *source = getenv("HGWLAN_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "HGWLAN_SOURCE_DIR is not set: no schema to check against";
    // Returns the text as its own string, because the view and the JSON it was made from end with
    // the call. Its check is non-fatal, as gtest's fatal ones cannot be used in a function that
    // returns a value.
    const auto document = [](const std::vector<TestHost> &given, bool with_times) {
        Built b;
        build(given, b);
        b.changed_ms.assign(given.size(), 1798119627000);
        hgwcli::Envelope envelope;
        envelope.member = "parameters";
        envelope.at_ms = 1798119627123;
        hgwcli::Json o(envelope.make(hgwcli::tr181_object(b.input(with_times))));
        hgwcli::Text text;
        EXPECT_TRUE(hgwcli::json_text(o.get(), true, text));
        return std::string(text.c_str(), text.size());
    };
    std::vector<TestHost> named;
    // The cases are a temporary that ends with this loop, while named is used later. table_name is
    // copied, but lease_name is only a pointer; it stays valid because it refers to string
    // literals or to the static string in name_cases().
    for (const NameCase &c : name_cases()) {
        TestHost s;
        s.kind = c.kind;
        s.table_name = c.table_name;
        s.lease_name = c.lease_name;
        named.push_back(s);
    }
    // An envelope for a command that failed: no parameters, but an error code and message.
    hgwcli::Envelope failed;
    failed.member = "parameters";
    hgwcli::Json failure(failed.make(nullptr, "no_host_table", "no host table"));
    hgwcli::Text failure_text;
    ASSERT_TRUE(hgwcli::json_text(failure.get(), true, failure_text));
    const std::string kinds = document(view_cases().back().hosts, true);
    // Changes only the first occurrence. A pattern that is not found is a failure, since the
    // unchanged document would be valid and the case would test nothing.
    const auto drifted = [&](const char *from, const char *to) {
        std::string d = kinds;
        const size_t at = d.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? d : d.replace(at, strlen(from), to);
    };
    // The closing quote in "Host.1.Active\"" keeps the pattern from matching ActiveLastChange.
    // Each edit makes one deviation: an unknown name, an instance number below 1, a bare true in
    // place of the string, and fractions of a second.
    const struct {
        const char *label;
        std::string text;
        bool valid;
    } cases[] = {
        {"every kind of host", kinds, true},
        {"every kind of host, one-shot", document(view_cases().back().hosts, false), true},
        {"no hosts", document({}, false), true},
        {"names of every sort", document(named, false), true},
        {"a failure", failure_text.c_str(), true},
        {"a parameter outside the model", drifted("Host.1.Active\"", "Host.1.Present\""), false},
        {"instance number 0", drifted("Host.1.", "Host.0."), false},
        {"a boolean as JSON's", drifted("\"true\"", "true"), false},
        {"a time with milliseconds", drifted(":27Z\"", ":27.000Z\""), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string file = "/var/tmp/tr181.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the script opens the file.
        std::ofstream(file) << c.text;
        const std::string command = std::string("/usr/bin/python3 ") + source +
                                    "/tests/checks/json_schema.py " + source +
                                    "/docs/json tr181=" + file + " 2>&1";
        FILE *p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string said;
        char buf[4096];
        // Reads to the end of the output before pclose(), so the script is not cut off while still
        // writing. Its errors arrive here too, because of the 2>&1, and are shown when a check
        // fails.
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            said.append(buf, n);
        const int status = pclose(p);
        ASSERT_TRUE(WIFEXITED(status)) << said;
        // A refusal has to be exactly status 1. Another failure, such as the shell's 127 for a
        // command it cannot find, does not count as the schema refusing the document.
        EXPECT_EQ(WEXITSTATUS(status), c.valid ? 0 : 1) << said;
        remove(file.c_str());
    }
}

} // namespace
