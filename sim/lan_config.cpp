// SPDX-License-Identifier: MIT
#include "lan_config.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <arpa/inet.h>

#include "common/mac_text.h"

namespace hgw::sim {
namespace {

// Turns text into host and lease records in stages: lines are cut into words, and a key=value word
// sets one field of a zeroed record. The field setters only answer true or false; the line
// callback words the reason, and parse_config_lines puts the line number before it. Parsing stops
// at the first bad line, but the records of the good lines before it are already in the caller's
// lists. The script parser shares the line splitter and set_host_key, so a change to quoting or
// host keys reaches scripts too.
bool parse_u32(const std::string &text, uint32_t &out)
{
    // strtoull would take a leading minus and wrap the value, and would turn an empty text into 0
    // with end already at the terminator.
    if (text.empty() || text[0] == '-')
        return false;
    // strtoull leaves errno alone on success, so an old error would otherwise look like an
    // overflow here.
    errno = 0;
    char *end = nullptr;
    // Base 0 goes by the prefix: "10" is 10, "0x10" is 16 and "010" is 8.
    unsigned long long v = strtoull(text.c_str(), &end, 0);
    // Trailing characters, as in "12ms", leave end short of the terminator. The range check keeps
    // the cast below from cutting 4294967296 down to 0.
    if (errno != 0 || *end != '\0' || v > 0xffffffffULL)
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

bool parse_u8(const std::string &text, uint8_t &out)
{
    uint32_t v;
    // Parsed wide first, so that 256 is refused instead of becoming 0.
    if (!parse_u32(text, v) || v > 0xff)
        return false;
    out = static_cast<uint8_t>(v);
    return true;
}

template <size_t N>
bool set_text(char (&field)[N], const std::string &value)
{
    // One byte stays free for the terminator: a 64-byte field takes at most 63 characters, and a
    // longer text is refused, not cut.
    if (value.size() > N - 1)
        return false;
    // Clearing the whole field ends the text and also wipes the tail of a longer one set before,
    // as when a move step renames a host.
    memset(field, 0, N);
    memcpy(field, value.data(), value.size());
    return true;
}

// Splits a line into words up to a '#' that starts a comment; "quoted"
// stretches keep their blanks and '#'.
bool split_words(const std::string &line, std::vector<std::string> &words)
{
    std::string word;
    // in_word is kept apart from word, since a word can have begun and still be empty.
    bool in_word = false, quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                word += c;
        } else if (c == '#') {
            // Outside quotes a '#' ends the line even in the middle of a word: ab#c gives ab.
            break;
        } else if (c == '"') {
            // A quote may open inside a word, so name="a b" becomes the one word name=a b; a bare
            // "" counts as an empty word.
            quoted = in_word = true;
        } else if (c == ' ' || c == '\t' || c == '\r') {
            // '\r' counts as a blank, so lines ending in CR LF parse the same. A run of blanks
            // adds no empty words.
            if (in_word)
                words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (quoted)
        return false;
    if (in_word)
        words.push_back(word);
    return true;
}

// The host keys that set one field as it is: a number, a byte or a text.
using Host = LanNetInfoEntry;
// Pointers to members let set_host_field reach a field by its key; another plain uint32_t field
// needs just a row here.
const std::pair<const char *, uint32_t Host::*> kHostNumbers[] = {
    {"conn_time", &Host::conn_time},   {"tx", &Host::tx_rate},
    {"rx", &Host::rx_rate},            {"aux_value1", &Host::aux_value1},
    {"aux_value2", &Host::aux_value2}, {"aux_value3", &Host::aux_value3},
    {"aux_value4", &Host::aux_value4}, {"aux_value5", &Host::aux_value5},
    {"aux_value6", &Host::aux_value6},
};
const std::pair<const char *, uint8_t Host::*> kHostBytes[] = {
    {"port", &Host::port},           {"aux_byte", &Host::aux_byte},
    {"aux_state", &Host::aux_state}, {"aux_byte2", &Host::aux_byte2},
    {"aux_byte3", &Host::aux_byte3},
};
// The array size is part of the pointer type, so only char[64] fields fit in this table.
const std::pair<const char *, char (Host::*)[64]> kHostTexts[] = {
    {"name", &Host::host_name},      {"ifname", &Host::ifname},
    {"aux_text1", &Host::aux_text1}, {"aux_text2", &Host::aux_text2},
    {"aux_text3", &Host::aux_text3}, {"aux_text4", &Host::aux_text4},
};

// Tries the keys with their own syntax first, then the three tables. An unknown key and a bad
// value both give false, so callers cannot tell them apart.
bool set_host_field(Host &h, const std::string &key, const std::string &v)
{
    if (key == "mac")
        return parse_mac(v, h.mac);
    // inet_pton returns 1 only for a full dotted address, and stores it in network byte order.
    if (key == "ip")
        return inet_pton(AF_INET, v.c_str(), &h.ip_addr) == 1;
    if (key == "medium") {
        // The words stand for 0 and 1; other texts must be a number from 0 to 255.
        if (v == "wired" || v == "wireless") {
            h.medium = v == "wired" ? 0 : 1;
            return true;
        }
        return parse_u8(v, h.medium);
    }
    for (const auto &[name, field] : kHostNumbers)
        if (key == name)
            return parse_u32(v, h.*field);
    for (const auto &[name, field] : kHostBytes)
        if (key == name)
            return parse_u8(v, h.*field);
    for (const auto &[name, field] : kHostTexts)
        if (key == name)
            return set_text(h.*field, v);
    return false;
}

bool set_lease_field(DhcpLeaseRecord &l, const std::string &key, const std::string &v)
{
    if (key == "mac")
        return parse_mac(v, l.chaddr);
    if (key == "ip")
        return inet_pton(AF_INET, v.c_str(), &l.yiaddr) == 1;
    if (key == "expires")
        return parse_u32(v, l.expires);
    if (key == "name")
        return set_text(l.hostname, v);
    return false;
}

} // namespace

bool parse_config_lines(const std::string &text, std::string &error, const ConfigLine &each_line)
{
    std::istringstream in(text);
    std::string line;
    // Blank and comment lines are counted too, so the number matches the line in the file.
    for (int number = 1; std::getline(in, line); number++) {
        std::vector<std::string> words;
        std::string why;
        if (!split_words(line, words))
            why = "unterminated quote";
        else if (!words.empty())
            why = each_line(line, words);
        if (!why.empty()) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

bool read_config_file(const char *path, std::string &text, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    // An empty file sets the fail bit on all, not on in, and still gives an empty text and true.
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

bool set_host_key(LanNetInfoEntry &host, const std::string &word)
{
    const size_t eq = word.find('=');
    // Splits at the first '=', so a value may hold more of them: name=a=b sets the name to a=b.
    return eq != std::string::npos && set_host_field(host, word.substr(0, eq), word.substr(eq + 1));
}

// The call must stay qualified: a plain parse_mac would find this function again, through a
// std::string made from the pointer, and never end.
bool parse_mac(const std::string &text, unsigned char mac[6])
{
    // The whole text is the MAC: a NUL inside it ends no C string here.
    return text.find('\0') == std::string::npos && hgw::parse_mac(text.c_str(), mac);
}

bool parse_lan_config(const std::string &text, LanConfig &out, std::string &error)
{
    return parse_config_lines(text, error, [&out](const std::string &, const auto &words) -> std::string {
        const bool client = words[0] == "client";
        const bool host = client || words[0] == "host";
        if (!host && words[0] != "lease")
            return "expected 'host', 'client' or 'lease', got '" + words[0] + "'";
        LanNetInfoEntry h = {};
        DhcpLeaseRecord l = {};
        for (size_t i = 1; i < words.size(); i++) {
            const size_t eq = words[i].find('=');
            if (eq == std::string::npos)
                return "expected key=value, got '" + words[i] + "'";
            const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
            if (!(host ? set_host_field(h, key, value) : set_lease_field(l, key, value)))
                return "bad " + words[0] + " field '" + words[i] + "'";
        }
        if (client)
            out.clients.push_back(h);
        else if (host)
            out.hosts.push_back(h);
        else
            out.leases.push_back(l);
        return "";
    });
}

bool load_lan_config(const char *path, LanConfig &out, std::string &error)
{
    std::string text;
    return read_config_file(path, text, error) && parse_lan_config(text, out, error);
}

} // namespace hgw::sim
