// SPDX-License-Identifier: MIT
// The Multi-AP agent's side of the vendor data exchange, as the controller's
// receiver is handed it, and where the controller keeps what it got.
#pragma once

#include <string>

#include "common/run_files.h"

namespace hgw::sim {

// For the tests that name it.
using hgw::kStaInfoDir;

// kStaInfoDir/<agent>.info, whatever the agent's name holds.
std::string sta_info_path(const std::string &agent);

// A payload: four strings, each with its terminator. The receiver reads the
// agent's name (the second) and the JSON text (the fourth); the other two
// it passes over.
std::string vendor_payload(const std::string &first, const std::string &agent,
                           const std::string &third, const std::string &json);

} // namespace hgw::sim
