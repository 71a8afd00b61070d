// SPDX-License-Identifier: MIT
// The controller's receiver on arbitrary vendor data payloads: the fuzzer's
// bytes, followed by four NUL bytes so that four terminated strings always
// follow (callers guarantee them). The station info directory may only
// ever hold "<agent>.info" files of agent names without '/', each holding
// the last text that parsed and one newline; a text that does not parse
// removes its agent's file, and a refused name touches nothing. JSON here
// is strict: trailing text, control bytes other than JSON's blanks and
// nesting past 64 levels make a text that is not JSON.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cjson/cJSON.h>

#include "common/run_files.h"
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

// Depth of a parsed tree: 1 for an array or object of scalars.
int depth(const cJSON *item)
{
    if (!cJSON_IsArray(item) && !cJSON_IsObject(item))
        return 0;
    int deepest = 0;
    for (const cJSON *c = item->child; c != nullptr; c = c->next) {
        const int d = depth(c);
        deepest = d > deepest ? d : deepest;
    }
    return 1 + deepest;
}

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The receiver's idea of JSON, modelled apart from its code: one value that
// cJSON parses, nested at most 64 deep (counted on the tree), with only
// JSON's four blanks around it and between its tokens, and no raw control
// byte in its strings (no byte below 0x20 but those blanks at all, since
// cJSON's escapes are all printable; and none of the blanks either once
// cJSON's minifier has taken away those between tokens).
bool is_json(const char *text)
{
    const char *end = nullptr;
    cJSON *tree = cJSON_ParseWithOpts(text, &end, 0);
    if (tree == nullptr)
        return false;
    const int levels = depth(tree);
    cJSON_Delete(tree);
    for (const char *p = end; *p != '\0'; p++) {
        if (!blank(*p))
            return false;
    }
    for (const char *p = text; *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) < 0x20 && !blank(*p))
            return false;
    }
    std::string tokens(text);
    cJSON_Minify(tokens.data());
    for (const char *p = tokens.c_str(); *p != '\0'; p++) {
        if (static_cast<unsigned char>(*p) < 0x20)
            return false; // a blank inside a string
    }
    return levels <= 64;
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
    if (is_json(json)) {
        FUZZ_CHECK(after.count(name) == 1);
        FUZZ_CHECK(after[name] == std::string(json) + "\n");
    } else {
        FUZZ_CHECK(after.count(name) == 0);
    }
    // Nothing but the agent's own file changed.
    before.erase(name);
    after.erase(name);
    FUZZ_CHECK(after == before);
    return 0;
}
