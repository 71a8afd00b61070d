// SPDX-License-Identifier: MIT
// What reaches the command from outside as text: an RPC daemon call's
// arguments (any bytes, for each method: the first byte picks it) and a
// name as a metric's label value. The arguments are refused unless they are
// one JSON object within 64 KiB holding only the method's argument (a
// non-empty string, once) and the session; a good argument's value is its
// member's text. A label value is valid UTF-8 with no raw line break, and
// read back by the format's three escapes it is the name repaired.
#include <cstdint>
#include <cstring>
#include <iterator>

#include <cjson/cJSON.h>

#include "common/utf8.h"
#include "format.h"
#include "metrics.h"
#include "rpcd_methods.h"
#include "support/harness.h"

namespace {

using hgwcli::Text;

void arguments(const hgwcli::RpcMethod &method, const char *text, size_t len)
{
    const hgwcli::RpcArguments a = hgwcli::rpc_arguments(method, text, len);
    if (a.error != nullptr) {
        FUZZ_CHECK(strcmp(a.error, "bad_arguments") == 0);
        FUZZ_CHECK(!a.message.empty());
        return;
    }
    FUZZ_CHECK(len <= hgwcli::kMaxRpcArguments);
    FUZZ_CHECK(memchr(text, '\0', len) == nullptr);
    FUZZ_CHECK(method.argument == nullptr || !a.value.empty());
    FUZZ_CHECK(method.argument != nullptr || a.value.empty());
    cJSON *object = cJSON_ParseWithLength(text, len);
    if (object == nullptr) {
        // Only blanks are no JSON and still good: they are {}.
        for (size_t i = 0; i < len; i++)
            FUZZ_CHECK(strchr(" \t\r\n", text[i]) != nullptr);
        FUZZ_CHECK(method.argument == nullptr);
        return;
    }
    FUZZ_CHECK(cJSON_IsObject(object));
    const cJSON *m;
    size_t named = 0;
    cJSON_ArrayForEach(m, object)
    {
        FUZZ_CHECK(cJSON_IsString(m));
        if (strcmp(m->string, hgwcli::kRpcSessionMember) == 0)
            continue;
        FUZZ_CHECK(method.argument != nullptr && strcmp(m->string, method.argument) == 0);
        FUZZ_CHECK(strcmp(m->valuestring, a.value.c_str()) == 0);
        named++;
    }
    FUZZ_CHECK(named == (method.argument != nullptr ? 1u : 0u));
    cJSON_Delete(object);
}

void label(const char *text, size_t len)
{
    Text out;
    hgwcli::append_label_value(out, text, len);
    FUZZ_CHECK(hgw::is_valid_utf8(out.c_str(), out.size()));
    FUZZ_CHECK(memchr(out.c_str(), '\n', out.size()) == nullptr);
    // Read back by the format's escapes.
    Text back;
    const char *p = out.c_str();
    for (size_t i = 0; i < out.size(); i++) {
        FUZZ_CHECK(p[i] != '"');
        if (p[i] != '\\') {
            back.push(p[i]);
            continue;
        }
        FUZZ_CHECK(i + 1 < out.size());
        const char c = p[++i];
        FUZZ_CHECK(c == '\\' || c == '"' || c == 'n');
        back.push(c == 'n' ? '\n' : c);
    }
    Text repaired;
    hgwcli::append_utf8(repaired, text, len);
    FUZZ_CHECK(back.equals(repaired.c_str(), repaired.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    hgw::fuzz::init_harness((*argv)[0]);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // A copy that ends in a NUL, as the command's read of standard input has it.
    Text text;
    text.append(reinterpret_cast<const char *>(data) + 1, size - 1);
    const hgwcli::RpcMethod &method =
        hgwcli::kRpcMethods[data[0] % std::size(hgwcli::kRpcMethods)];
    arguments(method, text.c_str(), text.size());
    label(text.c_str(), text.size());
    return 0;
}
