// SPDX-License-Identifier: MIT
// rpcd list, rpcd call METHOD: the router's RPC daemon runs each program of
// its plugin directory so, with a call's arguments as one JSON object on
// standard input. A call runs the method's command as `hgwlan COMMAND
// --json` would, so the daemon gets the very object the command prints.
#include <cstring>

#include "buffer.h"
#include "cli.h"
#include "format.h"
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
        message.append("no method '");
        message.append(name);
        message.append("' (see 'hgwlan rpcd list')");
        return rpc_failure("unknown_method", message.c_str());
    }
    Text input;
    if (!input.append_from(0, kMaxRpcArguments))
        return rpc_failure("stdin_unreadable", "the arguments could not be read from standard input");
    const RpcArguments arguments = rpc_arguments(*method, input.c_str(), input.size());
    if (arguments.error != nullptr)
        return rpc_failure(arguments.error, arguments.message.c_str());
    return run_as_json(method->command, method->argument ? arguments.value.c_str() : nullptr);
}

} // namespace

int cmd_rpcd(const Args &args)
{
    const char *verb = args.operands[0];
    if (strcmp(verb, "list") == 0 && args.operand_count == 1) {
        const Json list(rpc_method_list());
        return print_document(list.get());
    }
    if (strcmp(verb, "call") == 0 && args.operand_count == 2)
        return rpcd_call(args.operands[1]);
    if (strcmp(verb, "call") == 0)
        return fail(kUsage, "rpcd: call needs one METHOD (see 'hgwlan rpcd list')");
    if (strcmp(verb, "list") == 0)
        return fail(kUsage, "rpcd: list takes nothing more (see 'hgwlan rpcd --help')");
    Text shown;
    append_terminal(shown, verb, strlen(verb));
    return fail(kUsage, "rpcd: '%s' is neither list nor call (see 'hgwlan rpcd --help')",
                shown.c_str());
}

} // namespace hgwcli
