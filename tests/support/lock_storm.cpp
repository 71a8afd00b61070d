// SPDX-License-Identifier: MIT
#include "lock_storm.h"

#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "host_table_writer.h"

namespace hgw::test {

namespace {

void on_alarm(int) {}

// A writer that holds the table's write lock until it is killed.
Child spawn_holder(Signal &ready)
{
    return Child::spawn([&ready] {
        sim::HostTableWriter writer;
        std::string error;
        if (!writer.lock(error))
            return 1;
        ready.notify();
        for (;;)
            pause();
    });
}

} // namespace

TableLockStorm::TableLockStorm() : holder_(spawn_holder(ready_))
{
    EXPECT_TRUE(ready_.wait()) << "the lock holder did not start";
    // No SA_RESTART: the waiting lock call returns EINTR at every tick.
    struct sigaction action = {};
    action.sa_handler = on_alarm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, &saved_action_);
    const itimerval every_ms = {{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every_ms, &saved_timer_);
}

TableLockStorm::~TableLockStorm()
{
    setitimer(ITIMER_REAL, &saved_timer_, nullptr);
    sigaction(SIGALRM, &saved_action_, nullptr);
}

} // namespace hgw::test
