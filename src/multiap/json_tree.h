// SPDX-License-Identifier: MIT
// Ownership of cJSON trees for code built without exceptions.
#pragma once

#include <memory>

#include <cjson/cJSON.h>

namespace hgw {

struct JsonDeleter {
    void operator()(cJSON *tree) const noexcept { cJSON_Delete(tree); }
};

// A cJSON tree, released with cJSON_Delete() together with all it owns.
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

} // namespace hgw
