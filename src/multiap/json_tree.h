// SPDX-License-Identifier: MIT
// Ownership of cJSON trees and texts for code built without exceptions.
#pragma once

#include <memory>

#include <cjson/cJSON.h>

namespace hgw {

struct JsonDeleter {
    void operator()(cJSON *tree) const noexcept { cJSON_Delete(tree); }
};

// A cJSON tree, released with cJSON_Delete() together with all it owns.
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct JsonTextDeleter {
    void operator()(char *text) const noexcept { cJSON_free(text); }
};

// A text that cJSON printed, released with cJSON_free().
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

} // namespace hgw
