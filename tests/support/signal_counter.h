// SPDX-License-Identifier: MIT
// A signal that interrupts blocking calls, counted where forked children can
// see the count: the handler is installed without SA_RESTART, so a wait it
// cuts fails with EINTR. With an interval, a timer keeps raising SIGALRM.
#pragma once

#include <atomic>
#include <csignal>

#include <sys/time.h>

namespace hgw::test {

class SignalCounter {
public:
    // One at a time per process. interval_us > 0 needs sig == SIGALRM.
    explicit SignalCounter(int sig, long interval_us = 0);
    ~SignalCounter(); // stops the timer, restores the old handler
    SignalCounter(const SignalCounter &) = delete;
    SignalCounter &operator=(const SignalCounter &) = delete;

    int count() const { return count_->load(); }
    // One SIGALRM after us microseconds (sig must be SIGALRM).
    void arm_once(long us);
    void stop_timer();
    // For a forked child: waits until count() reaches n; false after timeout.
    bool wait_for(int n, int timeout_ms = 10000) const;

private:
    int sig_;
    std::atomic<int> *count_;
    struct sigaction saved_ = {};
    bool timer_ = false;
};

} // namespace hgw::test
