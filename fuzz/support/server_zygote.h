// SPDX-License-Identifier: MIT
// Starts simulated DHCP servers for the fuzz targets from a small process
// forked at start-up: forking the fuzzer itself for every input costs far
// more than the input, because of its large sanitizer mappings.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hgw::fuzz {

// Call once, early (LLVMFuzzerInitialize).
void start_server_zygote();

// A server serving these bytes verbatim as the lease file, running and with
// its pid file written from construction until destruction.
class RawLeaseServer {
public:
    RawLeaseServer(const uint8_t *data, size_t size);
    ~RawLeaseServer();
    RawLeaseServer(const RawLeaseServer &) = delete;
    RawLeaseServer &operator=(const RawLeaseServer &) = delete;
};

} // namespace hgw::fuzz
