// SPDX-License-Identifier: MIT
// What the kernel-facing tests share: a network namespace of the test's
// own, a shell command's output, and the words of iproute2's JSON.
#pragma once

#include <string>

#include <cjson/cJSON.h>

namespace hgw::test {

// Moves the calling process into a network namespace of its own: as root
// directly, else inside a user namespace that maps us to its root. Empty
// on success, else why not.
std::string own_network_namespace();

// Standard output and error of `sh -c command`; the exit status, or -1
// when it did not exit, into status when given.
std::string shell(const std::string &command, int *status = nullptr);

// Whether key of o is the string word or an array that holds it (iproute2
// writes flags and states as either).
bool has_word(const cJSON *o, const char *key, const char *word);

} // namespace hgw::test
