// SPDX-License-Identifier: MIT
// The monotonic clock, for budgets and pauses that a clock set back or a
// signal must neither end early nor stretch; and the wall clock, for the
// times people read.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace hgw {

inline constexpr int64_t kNsPerMs = 1000000;

inline int64_t monotonic_ns() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// From the clock's own fields: a 64-bit division would cost a 32-bit router
// a library routine of its own.
inline int64_t monotonic_ms() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps until at least ns nanoseconds of monotonic time have passed: a
// signal handler that cuts the sleep short does not shorten the pause.
inline void pause_ns(int64_t ns) noexcept
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    const lldiv_t whole = lldiv(ns, 1000000000);
    until.tv_sec += static_cast<time_t>(whole.quot);
    until.tv_nsec += static_cast<long>(whole.rem);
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

// Seconds and milliseconds since the epoch: for time stamps and file ages
// only, as they may jump when the clock is set.
inline time_t wall_clock_s() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

inline int64_t wall_clock_ms() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A time in milliseconds as whole seconds and the milliseconds left over
// (by the C library's lldiv, for the reason above).
struct SecondsAndMs {
    time_t s;
    int ms;
};

[[nodiscard]] inline SecondsAndMs split_ms(int64_t ms) noexcept
{
    lldiv_t d = lldiv(ms, 1000);
    if (d.rem < 0) {
        d.quot--;
        d.rem += 1000;
    }
    return {static_cast<time_t>(d.quot), static_cast<int>(d.rem)};
}

} // namespace hgw
