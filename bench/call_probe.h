// SPDX-License-Identifier: MIT
// Memory of one call: it runs alone on a fresh thread whose stack was painted
// with a pattern beforehand, under the heap probe. The deepest byte no longer
// holding the pattern gives the stack the call used.
#pragma once

#include <cstddef>
#include <functional>

#include "heap_probe.h"

namespace hgw::bench {

struct CallMemory {
    size_t stack = 0;   // bytes below the caller's frame that the call touched
    HeapUse heap;
};

// Runs call once on a new thread with a stack of 1 MiB. What call returns
// (the call's result for the caller to free, or null) is freed afterwards.
CallMemory probe_call(const std::function<void *()> &call, const HeapShapes &shapes);

} // namespace hgw::bench
