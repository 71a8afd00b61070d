// The --json documents: one object per record, stable keys, made with cJSON.
#pragma once

#include <memory>

#include <cjson/cJSON.h>

#include "hgwlan.h"

namespace hgwcli {

struct JsonDelete {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using Json = std::unique_ptr<cJSON, JsonDelete>;

// {"name","ip","mac","wired","ifname","port","lease_expires","conn_time",
//  "tx_rate","rx_rate"}
cJSON *device_json(const LanDevInfo &device);
// {"port","mac","ifname"}
cJSON *l2_json(const L2Entry &entry);
// {"mac","ip","expires","host_name"}
cJSON *lease_json(const DhcpClientEntry &lease);

// {"<key>": [items...]}; takes the items.
Json list_document(const char *key, cJSON *items);

// The document, indented, and a newline on the tool's output: kOk, or
// kNoData (reported) when it could not be printed.
int print_document(const cJSON *document);

} // namespace hgwcli
