// SPDX-License-Identifier: MIT
// hgwlan-mqtt's one event loop: the broker's socket and the stop signals in
// one poll, the retained messages published after every connection made,
// the events' queue drained while connected, and a clean stop.
#pragma once

#include "options.h"

namespace hgwmqtt {

// Runs until SIGTERM or SIGINT (0) or a refusal at the first connection or
// an unusable set-up (1, said in one line).
int run(Options &options);

} // namespace hgwmqtt
