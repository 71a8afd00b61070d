// SPDX-License-Identifier: MIT
// rpcd list, rpcd call METHOD: the router's RPC daemon runs each program of
// its plugin directory so, with a call's arguments as one JSON object on
// standard input. A call runs the method's command as `hgwlan COMMAND
// --json` would, so the daemon gets the very object the command prints.
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "json_out.h"
#include "rpcd_methods.h"

namespace hgwcli {
namespace {

// The daemon may drop the exit code, so the object says it all.
int rpc_failure(const char *code, const char *message)
{
    const Json document(rpc_error(code, message));
    print_document(document.get());
    return kUsage;
}

int rpcd_call(const char *name)
{
    const RpcMethod *method = find_rpc_method(name);
    if (method == nullptr) {
        Text message;
        message.appendf("no method '%s' (see 'hgwlan rpcd list')", name);
        return rpc_failure("unknown_method", message.c_str());
    }
    Text input;
    if (!input.append_from(0, kMaxRpcArguments))
        return rpc_failure("stdin_unreadable", "standard input could not be read");
    const RpcArguments arguments = rpc_arguments(*method, input.c_str(), input.size());
    if (arguments.error != nullptr)
        return rpc_failure(arguments.error, arguments.message.c_str());
    return run_as_json(method->command, method->argument ? arguments.value.c_str() : nullptr);
}

} // namespace

int cmd_rpcd(const Args &args)
{
    const char *verb = args.operands[0];
    if (args.operand_count == 1 && strcmp(verb, "list") == 0) {
        const Json list(rpc_method_list());
        return print_document(list.get());
    }
    if (args.operand_count == 2 && strcmp(verb, "call") == 0)
        return rpcd_call(args.operands[1]);
    return fail(kUsage, "rpcd: list, or call METHOD (see 'hgwlan rpcd --help')");
}

} // namespace hgwcli
