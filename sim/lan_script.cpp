#include "lan_script.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "lan_config.h"

namespace hgw::sim {
namespace {

bool parse_ms(const std::string &text, int &out)
{
    if (text.empty() || text[0] < '0' || text[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    const long v = strtol(text.c_str(), &end, 10);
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
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); number++) {
        const auto fail = [&](const std::string &why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        std::vector<std::string> words;
        if (!split_config_words(line, words))
            return fail("unterminated quote");
        if (words.empty())
            continue;
        LanStep step = {};
        step.text = line;
        const std::string &verb = words[0];
        if (verb == "sleep") {
            step.kind = LanStep::kSleep;
            if (words.size() != 2 || !parse_ms(words[1], step.ms))
                return fail("sleep wants a number of milliseconds (0 to 3600000)");
            steps.push_back(step);
            continue;
        }
        if (verb == "join")
            step.kind = LanStep::kJoin;
        else if (verb == "leave")
            step.kind = LanStep::kLeave;
        else if (verb == "move")
            step.kind = LanStep::kMove;
        else
            return fail("expected join, leave, move or sleep, got '" + verb + "'");
        // Every word is a host key; a scratch host checks the values.
        LanNetInfoEntry host = {};
        bool have_mac = false;
        for (size_t i = 1; i < words.size(); i++) {
            if (!set_host_key(host, words[i]))
                return fail("bad host field '" + words[i] + "'");
            if (words[i].compare(0, 4, "mac=") == 0)
                have_mac = true;
            else if (step.kind == LanStep::kMove)
                step.changes.push_back(words[i]);
        }
        if (!have_mac)
            return fail(verb + " needs mac=");
        if (step.kind == LanStep::kLeave && words.size() != 2)
            return fail("leave takes mac= alone");
        if (step.kind == LanStep::kMove && step.changes.empty())
            return fail("move needs a field to change, such as ifname=wl1");
        memcpy(step.mac, host.mac, 6);
        step.host = host;
        steps.push_back(step);
    }
    return true;
}

bool load_lan_script(const char *path, std::vector<LanStep> &steps, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return parse_lan_script(text.str(), steps, error);
}

void apply_lan_step(const LanStep &step, std::vector<LanNetInfoEntry> &hosts)
{
    switch (step.kind) {
    case LanStep::kJoin: {
        for (LanNetInfoEntry &h : hosts)
            if (same_mac(h, step.mac)) {
                h = step.host;
                return;
            }
        hosts.push_back(step.host);
        return;
    }
    case LanStep::kLeave: {
        std::vector<LanNetInfoEntry> kept;
        for (const LanNetInfoEntry &h : hosts)
            if (!same_mac(h, step.mac))
                kept.push_back(h);
        hosts.swap(kept);
        return;
    }
    case LanStep::kMove:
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
