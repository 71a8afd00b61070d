// SPDX-License-Identifier: MIT
// C++ checks of the public records beyond their layout.
#pragma once

#include <type_traits>

#include "hgwlan.h"

namespace hgw {

template <typename T>
constexpr bool kPlainRecord = std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>;

static_assert(kPlainRecord<LanNetInfoEntry>);
static_assert(kPlainRecord<DhcpClientEntry>);
static_assert(kPlainRecord<LanDevInfo>);
static_assert(kPlainRecord<L2Entry>);
static_assert(alignof(LanNetInfoEntry) == 4 && alignof(DhcpClientEntry) == 4);
static_assert(alignof(LanDevInfo) == 4 && alignof(L2Entry) == 4);

} // namespace hgw
