// SPDX-License-Identifier: MIT
#include "lan_script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "lan_config.h"

namespace hgw::sim {
namespace {

// Turns a script into a list of steps, then applies them one at a time to a host list. Values are
// checked while parsing, by setting them on a scratch host, which is why apply_lan_step reports no
// errors. Steps name hosts by MAC, not by position, so they can be applied to whatever list is
// current. A sleep is only recorded; the waiting is left to the caller.
bool parse_ms(const std::string &text, int &out)
{
    // strtol would skip leading blanks and take a sign, so the first character must be a digit.
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
    // The limit of one hour, 3600000 ms, also keeps the cast to int from overflowing.
    if (errno != 0 || *end != '\0' || v > 3600 * 1000)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool same_mac(const LanNetInfoEntry &h, const unsigned char mac[6])
{
    return memcmp(h.mac, mac, 6) == 0;
}

} // namespace

bool parse_lan_script(const std::string &text, std::vector<LanStep> &steps, std::string &error)
{
    return parse_config_lines(text, error, [&steps](const std::string &line, const auto &words) -> std::string {
        LanStep step = {};
        step.text = line;
        const std::string &verb = words[0];
        if (verb == "sleep") {
            step.kind = LanStep::kSleep;
            if (words.size() != 2 || !parse_ms(words[1], step.ms))
                return "sleep wants a number of milliseconds (0 to 3600000)";
            steps.push_back(step);
            return "";
        }
        if (verb == "join")
            step.kind = LanStep::kJoin;
        else if (verb == "leave")
            step.kind = LanStep::kLeave;
        else if (verb == "move")
            step.kind = LanStep::kMove;
        else
            return "expected join, leave, move or sleep, got '" + verb + "'";
        // Every word is a host key; a scratch host checks the values.
        LanNetInfoEntry host = {};
        // A flag is needed because a missing mac= and an all-zero MAC leave the same bytes in
        // host.mac.
        bool have_mac = false;
        for (size_t i = 1; i < words.size(); i++) {
            if (!set_host_key(host, words[i]))
                return "bad host field '" + words[i] + "'";
            // In a move, mac= selects the records and stays out of the changes: "move mac=...
            // ifname=wl1" keeps only ifname=wl1.
            if (words[i].compare(0, 4, "mac=") == 0)
                have_mac = true;
            else if (step.kind == LanStep::kMove)
                step.changes.push_back(words[i]);
        }
        if (!have_mac)
            return verb + " needs mac=";
        // Two words are the verb and, as have_mac is set by now, mac= itself.
        if (step.kind == LanStep::kLeave && words.size() != 2)
            return "leave takes mac= alone";
        if (step.kind == LanStep::kMove && step.changes.empty())
            return "move needs a field to change, such as ifname=wl1";
        memcpy(step.mac, host.mac, 6);
        step.host = host;
        steps.push_back(step);
        return "";
    });
}

bool load_lan_script(const char *path, std::vector<LanStep> &steps, std::string &error)
{
    std::string text;
    return read_config_file(path, text, error) && parse_lan_script(text, steps, error);
}

void apply_lan_step(const LanStep &step, std::vector<LanNetInfoEntry> &hosts)
{
    switch (step.kind) {
    case LanStep::kJoin: {
        for (LanNetInfoEntry &h : hosts)
            if (same_mac(h, step.mac)) {
                // The whole record is overwritten, so fields the join line did not name become
                // zero.
                h = step.host;
                return;
            }
        hosts.push_back(step.host);
        return;
    }
    case LanStep::kLeave: {
        // Copying the others keeps their order; an unknown MAC leaves the list as it was.
        std::vector<LanNetInfoEntry> kept;
        for (const LanNetInfoEntry &h : hosts)
            if (!same_mac(h, step.mac))
                kept.push_back(h);
        hosts.swap(kept);
        return;
    }
    case LanStep::kMove:
        // No stop at the first match: every record of the MAC changes, and fields not named keep
        // their values.
        for (LanNetInfoEntry &h : hosts)
            if (same_mac(h, step.mac))
                for (const std::string &word : step.changes)
                    set_host_key(h, word);   // checked when parsed
        return;
    case LanStep::kSleep:
        return;
    }
}

} // namespace hgw::sim
