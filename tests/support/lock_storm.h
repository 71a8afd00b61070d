// SPDX-License-Identifier: MIT
// Makes every lock call on the LAN host table fail: a child holds the
// table's exclusive record lock, and a fast timer interrupts each wait for
// it, so the loader's retry budget runs out.
#pragma once

#include <csignal>

#include <sys/time.h>

#include "fixtures.h"

namespace hgw::test {

class TableLockStorm {
public:
    // The table file must exist. Lock calls fail from here to destruction.
    TableLockStorm();
    ~TableLockStorm();
    TableLockStorm(const TableLockStorm &) = delete;
    TableLockStorm &operator=(const TableLockStorm &) = delete;

private:
    Signal ready_;
    Child holder_;
    struct sigaction saved_action_ = {};
    itimerval saved_timer_ = {};
};

} // namespace hgw::test
