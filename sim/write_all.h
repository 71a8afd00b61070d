// SPDX-License-Identifier: MIT
// Writes of the simulated router's files that end only when every byte is
// written or a real error came: a signal landing in one does not cut it short.
#pragma once

#include <cstddef>

#include <sys/types.h>

namespace hgw::sim {

// size bytes at offset; false on an error (errno tells) or when nothing more
// could be written.
bool write_all(int fd, const void *data, size_t size, off_t offset);

// The same at the descriptor's own position, for pipes and sockets too.
bool write_all(int fd, const void *data, size_t size);

} // namespace hgw::sim
