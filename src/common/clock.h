// The monotonic clock, for budgets and pauses that a clock set back or a
// signal must neither end early nor stretch.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>

namespace hgw {

inline int64_t monotonic_ms() noexcept
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps until at least ms milliseconds of monotonic time have passed: a
// signal handler that cuts the sleep short does not shorten the pause.
inline void pause_ms(long ms) noexcept
{
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += ms / 1000;
    until.tv_nsec += (ms % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    // An absolute end time, so each resumed sleep asks only for the rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace hgw
