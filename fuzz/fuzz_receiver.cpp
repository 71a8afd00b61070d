// SPDX-License-Identifier: MIT
// The controller's receiver on arbitrary vendor data payloads: the fuzzer's
// bytes, followed by four NUL bytes so that four terminated strings always
// follow (callers guarantee them). The station info directory may only
// ever hold "<agent>.info" files of agent names without '/', each holding
// the agent's last text that is JSON once its invalid UTF-8 is repaired
// (repaired, as judged) and one newline; any other text removes its agent's
// file, and a refused name touches nothing. JSON here is RFC 8259's, at
// most 64 levels deep.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "common/run_files.h"
#include "common/utf8.h"
#include "hgwlan.h"
#include "support/harness.h"

namespace {

constexpr const char *kDir = hgw::kStaInfoDir;

std::string read_whole(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "rbe");
    FUZZ_CHECK(f != nullptr);
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

// Name -> content of every entry of the directory; every entry must be a
// regular file named "<agent>.info".
std::map<std::string, std::string> listing()
{
    std::map<std::string, std::string> files;
    DIR *dir = opendir(kDir);
    FUZZ_CHECK(dir != nullptr);
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        FUZZ_CHECK(name.size() >= 5 && name.compare(name.size() - 5, 5, ".info") == 0);
        struct stat st;
        FUZZ_CHECK(lstat((std::string(kDir) + "/" + name).c_str(), &st) == 0);
        FUZZ_CHECK(S_ISREG(st.st_mode));
        files[name] = read_whole(std::string(kDir) + "/" + name);
    }
    closedir(dir);
    return files;
}

void clear_directory()
{
    for (const auto &[name, content] : listing())
        unlink((std::string(kDir) + "/" + name).c_str());
}

// The text as the receiver judges and stores it: each maximal invalid UTF-8
// subpart as U+FFFD (the repair has its own tests).
std::string repaired(const char *text)
{
    const size_t len = strlen(text);
    std::string out(hgw::utf8_repair_room(len), '\0');
    out.resize(hgw::repair_utf8(text, len, out.data()));
    return out;
}

// The receiver's idea of JSON, modelled apart from its code: one RFC 8259
// value by recursive descent, nested at most 64 arrays/objects deep, with
// only JSON's four blanks around it; one BOM at the very start passed over
// (as cJSON does); no lone surrogate escape (cJSON refuses them).
class Rfc8259 {
public:
    explicit Rfc8259(const std::string &text) : s_(text) {}

    bool one_text()
    {
        if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0)
            i_ = 3;
        blanks();
        if (!value(1))
            return false;
        blanks();
        return i_ == s_.size();
    }

private:
    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    void blanks()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            i_++;
    }

    bool value(int level)
    {
        if (i_ >= s_.size())
            return false;
        switch (s_[i_]) {
        case '[':
            return level <= 64 && elements(level, ']');
        case '{':
            return level <= 64 && elements(level, '}');
        case '"':
            return string();
        case 't':
            return word("true");
        case 'f':
            return word("false");
        case 'n':
            return word("null");
        default:
            return number();
        }
    }

    // An array's values or an object's members, up to closer.
    bool elements(int level, char closer)
    {
        i_++;
        blanks();
        if (at(closer)) {
            i_++;
            return true;
        }
        for (;;) {
            if (closer == '}') {
                if (!string())
                    return false;
                blanks();
                if (!at(':'))
                    return false;
                i_++;
                blanks();
            }
            if (!value(level + 1))
                return false;
            blanks();
            if (at(closer)) {
                i_++;
                return true;
            }
            if (!at(','))
                return false;
            i_++;
            blanks();
        }
    }

    bool word(const char *w)
    {
        if (s_.compare(i_, strlen(w), w) != 0)
            return false;
        i_ += strlen(w);
        return true;
    }

    // The longest run of bytes that may belong to a number must be one
    // whole number: no byte of that set may follow a value.
    bool number()
    {
        static const std::regex kNumber("-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?");
        const size_t end = s_.find_first_not_of("+-.eE0123456789", i_);
        const size_t stop = end == std::string::npos ? s_.size() : end;
        if (stop == i_ || !std::regex_match(s_.begin() + static_cast<long>(i_),
                                            s_.begin() + static_cast<long>(stop), kNumber))
            return false;
        i_ = stop;
        return true;
    }

    // UTF-16 units of \u escapes pair up: a high one must come right before
    // a low one, and a low one only right after a high one.
    bool string()
    {
        if (!at('"'))
            return false;
        i_++;
        bool high_open = false;
        while (i_ < s_.size()) {
            const auto c = static_cast<unsigned char>(s_[i_++]);
            if (c < 0x20)
                return false;
            if (c != '\\') {
                if (high_open)
                    return false;
                if (c == '"')
                    return true;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            const char e = s_[i_++];
            if (e != 'u') {
                if (high_open || strchr("\"\\/bfnrt", e) == nullptr || e == '\0')
                    return false;
                continue;
            }
            if (i_ + 4 > s_.size())
                return false;
            unsigned unit = 0;
            for (int k = 0; k < 4; k++) {
                const char h = s_[i_++];
                if (!isxdigit(static_cast<unsigned char>(h)))
                    return false;
                unit = unit * 16 + static_cast<unsigned>(isdigit(static_cast<unsigned char>(h))
                                                             ? h - '0'
                                                             : tolower(h) - 'a' + 10);
            }
            const bool high = unit >= 0xD800 && unit <= 0xDBFF;
            const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (high_open != low)
                return false;
            high_open = high;
        }
        return false;
    }

    const std::string &s_;
    size_t i_ = 0;
};

bool is_json(const std::string &text)
{
    return Rfc8259(text).one_text();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    mkdir("/var/tmp", 01777);
    mkdir(kDir, 0755);
    FUZZ_CHECK(map_process_topo_response_vendor_data(nullptr) == 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Exactly the payload's bytes on the heap, so reading past the fourth
    // terminator is caught.
    std::vector<char> payload(size + 4, '\0');
    if (size > 0)
        memcpy(payload.data(), data, size);
    const char *first = payload.data();
    const char *agent = first + strlen(first) + 1;
    const char *third = agent + strlen(agent) + 1;
    const char *json = third + strlen(third) + 1;
    const std::string name = std::string(agent) + ".info";

    std::map<std::string, std::string> before = listing();
    if (before.size() > 64) {
        clear_directory();
        before.clear();
    }
    FUZZ_CHECK(map_process_topo_response_vendor_data(payload.data()) == 0);
    std::map<std::string, std::string> after = listing();

    const bool refused = strchr(agent, '/') != nullptr ||
                         strlen(kDir) + 1 + name.size() > 255;
    if (refused) {
        FUZZ_CHECK(after == before);
        return 0;
    }
    const std::string judged = repaired(json);
    if (is_json(judged)) {
        FUZZ_CHECK(after.count(name) == 1);
        FUZZ_CHECK(after[name] == judged + "\n");
        // The command builds every stored file's tree with cJSON: it must
        // take all that the receiver stores.
        const char *end = nullptr;
        cJSON *tree = cJSON_ParseWithOpts(judged.c_str(), &end, 0);
        FUZZ_CHECK(tree != nullptr);
        FUZZ_CHECK(end != nullptr && strspn(end, " \t\n\r") == strlen(end));
        cJSON_Delete(tree);
    } else {
        FUZZ_CHECK(after.count(name) == 0);
    }
    // Nothing but the agent's own file changed.
    before.erase(name);
    after.erase(name);
    FUZZ_CHECK(after == before);
    return 0;
}
