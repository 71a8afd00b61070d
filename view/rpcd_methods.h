// SPDX-License-Identifier: MIT
// The methods `hgwlan rpcd` offers the router's RPC daemon: one row per
// method, naming the command whose --json object it returns and the one
// argument it takes. The daemon learns the argument types from the example
// values that `rpcd list` prints, so each row carries one.
#pragma once

#include <cstddef>

#include <cjson/cJSON.h>

#include "buffer.h"

namespace hgwcli {

struct RpcMethod {
    const char *name;
    const char *command;    // the hgwlan command it runs with --json
    const char *argument;   // its one (string) argument, the command's operand; null: none
    const char *example;    // the argument's example value in `rpcd list`
};

inline constexpr RpcMethod kRpcMethods[] = {
    {"hosts", "hosts", nullptr, nullptr},
    {"devices", "devices", nullptr, nullptr},
    {"wired", "wired", nullptr, nullptr},
    {"leases", "leases", nullptr, nullptr},
    {"device", "device", "id", "00:11:22:33:44:55"},
    {"lease", "lease", "id", "00:11:22:33:44:55"},
    {"agents", "agents", nullptr, nullptr},
    {"mesh", "mesh", nullptr, nullptr},
};

// The daemon hands a call's arguments over as one small object; anything
// longer than this is refused unread.
inline constexpr size_t kMaxRpcArguments = 64 * 1024;

const RpcMethod *find_rpc_method(const char *name);

// {"<method>": {"<argument>": "<example>"} or {}, ...} in table order.
cJSON *rpc_method_list();

// The web server's bridge to the daemon adds the caller's session to the
// arguments of every call it forwards: a string, taken by every method and
// ignored (the daemon's ACL has already been applied).
inline constexpr char kRpcSessionMember[] = "ubus_rpc_session";

// A call's arguments, checked against its method.
struct RpcArguments {
    // null when they are good; else the error's code ("bad_arguments")
    // and what is wrong.
    const char *error = nullptr;
    Text message;
    Text value;          // the argument's value, when the method takes one
};

// The len bytes at text (text[len] is '\0') as the arguments of method:
// empty or blank means {}; else one JSON object with no member but the
// method's argument (a string, given once and not empty) and the session
// (a string). A method with an argument needs it.
RpcArguments rpc_arguments(const RpcMethod &method, const char *text, size_t len);

// {"schema": 1, "error": {"code", "message"}}: what the daemon gets for an
// unknown method or bad arguments, where no command ran.
cJSON *rpc_error(const char *code, const char *message);

} // namespace hgwcli
