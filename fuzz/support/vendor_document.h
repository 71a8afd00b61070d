// SPDX-License-Identifier: MIT
// The vendor data document checked against the wired devices it was built
// from: its members in the order of common/run_files.h, each value the
// device's field as the document carries it.
#pragma once

#include <vector>

#include "hgwlan.h"

namespace hgw::fuzz {

// text: the builder's document for device name and ip; wired: the devices
// it must list, in order.
void check_vendor_document(const char *text, const char *name, const char *ip,
                           const std::vector<LanDevInfo> &wired);

} // namespace hgw::fuzz
