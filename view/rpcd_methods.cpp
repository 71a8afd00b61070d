// SPDX-License-Identifier: MIT
#include "rpcd_methods.h"

#include <cstdarg>
#include <cstring>

#include "envelope.h"
#include "json_out.h"

namespace hgwcli {

// Answers what can be called, whether a call's arguments fit, and what to send back when they
// don't, driven by the table kRpcMethods. find_rpc_method gives the row, or null for an unknown
// name, and rpc_arguments needs that row to know which member to accept. The code and message it
// leaves on failure have the form rpc_error takes. The cJSON trees returned here are the caller's
// to delete.
const RpcMethod *find_rpc_method(const char *name)
{
    for (const RpcMethod &m : kRpcMethods)
        if (strcmp(m.name, name) == 0)
            return &m;
    return nullptr;
}

cJSON *rpc_method_list()
{
    cJSON *list = cJSON_CreateObject();
    for (const RpcMethod &m : kRpcMethods) {
        cJSON *arguments = cJSON_CreateObject();
        if (m.argument != nullptr)
            add_text(arguments, m.argument, m.example);
        cJSON_AddItemToObject(list, m.name, arguments);
    }
    return list;
}

namespace {

bool blank(const char *text, size_t len)
{
    for (size_t i = 0; i < len; i++)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r')
            return false;
    return true;
}

__attribute__((format(printf, 1, 2))) RpcArguments bad(const char *format, ...)
{
    RpcArguments a;
    a.error = "bad_arguments";
    va_list ap;
    va_start(ap, format);
    a.message.vappendf(format, ap);
    va_end(ap);
    return a;
}

} // namespace

RpcArguments rpc_arguments(const RpcMethod &method, const char *text, size_t len)
{
    RpcArguments a;
    if (len > kMaxRpcArguments)
        return bad("arguments over 64 KiB");
    // A raw zero byte inside a string would cut the value short, as it is read below as a C
    // string.
    if (memchr(text, '\0', len) != nullptr)
        return bad("arguments not JSON");
    if (!blank(text, len)) {
        const char *end = nullptr;
        const Json object(cJSON_ParseWithLengthOpts(text, len, &end, false));
        // The parser stops after the first value, so the rest is checked here: for "{} x" end is
        // at offset 2 and " x" is not blank, so it is refused.
        if (object.get() == nullptr || !blank(end, len - static_cast<size_t>(end - text)))
            return bad("arguments not JSON");
        if (!cJSON_IsObject(object.get()))
            return bad("arguments not an object");
        bool seen = false;
        const cJSON *member = nullptr;
        cJSON_ArrayForEach(member, object.get())
        {
            // Tested before the method's own argument, so that a method without one still accepts
            // the session.
            if (strcmp(member->string, kRpcSessionMember) == 0) {
                if (!cJSON_IsString(member))
                    return bad("\"%s\" is no string", kRpcSessionMember);
                continue;
            }
            if (method.argument == nullptr)
                return bad("%s takes no arguments", method.name);
            if (strcmp(member->string, method.argument) != 0)
                return bad("%s takes only \"%s\"", method.name, method.argument);
            // cJSON keeps repeated members, so {"id":"a","id":"b"} arrives here twice.
            if (seen)
                return bad("\"%s\" twice", method.argument);
            seen = true;
            if (!cJSON_IsString(member))
                return bad("\"%s\" is no string", method.argument);
            a.value.clear();
            a.value.append(member->valuestring);
        }
    }
    // Catches blank text, {}, a session alone and an empty string alike, since each leaves value
    // empty.
    if (method.argument != nullptr && a.value.empty())
        return bad("%s needs \"%s\"", method.name, method.argument);
    return a;
}

cJSON *rpc_error(const char *code, const char *message)
{
    cJSON *o = cJSON_CreateObject();
    add_number(o, "schema", kSchemaVersion);
    cJSON *e = cJSON_CreateObject();
    add_text(e, "code", code);
    add_text(e, "message", message);
    cJSON_AddItemToObject(o, "error", e);
    return o;
}

} // namespace hgwcli
