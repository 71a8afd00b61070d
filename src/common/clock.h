// SPDX-License-Identifier: MIT
// The monotonic clock, for budgets and pauses that a clock set back or a
// signal must neither end early nor stretch; and the wall clock, for the
// times people read.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace hgw {

inline constexpr int64_t kNsPerMs = 1000000;

inline int64_t monotonic_ns() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline int64_t monotonic_ms() noexcept
{
    return monotonic_ns() / kNsPerMs;
}

// Sleeps until at least ns nanoseconds of monotonic time have passed: a
// signal handler that cuts the sleep short does not shorten the pause.
inline void pause_ns(int64_t ns) noexcept
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec += static_cast<long>(ns % 1000000000);
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // An absolute end time, so each resumed sleep asks only for the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

inline void pause_ms(long ms) noexcept
{
    pause_ns(ms * kNsPerMs);
}

// Seconds since the epoch: for time stamps and file ages only, as it may
// jump when the clock is set.
inline time_t wall_clock_s() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

} // namespace hgw
