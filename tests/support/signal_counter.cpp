// SPDX-License-Identifier: MIT
#include "signal_counter.h"

#include <cstdlib>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace hgw::test {
namespace {

// Counts the deliveries of one signal in memory shared with forked children, and can drive that
// signal from a timer. A handler receives no object, so the constructor publishes the shared
// counter in g_count before it installs count_signal. The destructor stops the timer and restores
// the old action before it clears g_count and unmaps the counter. A non-null g_count also marks
// that an instance is alive.
std::atomic<int> *g_count = nullptr;

void count_signal(int)
{
    g_count->fetch_add(1);
}

} // namespace

SignalCounter::SignalCounter(int sig, long interval_us) : sig_(sig)
{
    static_assert(std::atomic<int>::is_always_lock_free);
    void *shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED || g_count != nullptr)
        abort();
    count_ = new (shared) std::atomic<int>(0);
    g_count = count_;
    struct sigaction sa = {};
    sa.sa_handler = count_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0; // no SA_RESTART: the interrupted call fails with EINTR
    sigaction(sig_, &sa, &saved_);
    if (interval_us > 0) {
        itimerval t = {};
        // The interval is split because tv_usec must stay below one million: 1500000 becomes 1 s
        // and 500000 us. The first tick comes after one full interval.
        t.it_interval.tv_sec = interval_us / 1000000;
        t.it_interval.tv_usec = interval_us % 1000000;
        t.it_value = t.it_interval;
        setitimer(ITIMER_REAL, &t, nullptr);
        timer_ = true;
    }
}

SignalCounter::~SignalCounter()
{
    stop_timer();
    // Ignoring first discards a signal still pending, which the old action
    // (for SIGALRM the default ends the process) would otherwise receive.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(sig_, &ignore, nullptr);
    sigaction(sig_, &saved_, nullptr);
    g_count = nullptr;
    munmap(count_, sizeof(std::atomic<int>));
}

void SignalCounter::arm_once(long us)
{
    itimerval t = {};
    t.it_value.tv_sec = us / 1000000;
    t.it_value.tv_usec = us % 1000000;
    setitimer(ITIMER_REAL, &t, nullptr);
    timer_ = true;
}

void SignalCounter::stop_timer()
{
    if (timer_) {
        const itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
        timer_ = false;
    }
}

bool SignalCounter::wait_for(int n, int timeout_ms) const
{
    for (int waited_us = 0; waited_us < timeout_ms * 1000; waited_us += 200) {
        if (count_->load() >= n)
            return true;
        usleep(200);
    }
    // One last look, for a signal that arrived during the final sleep or a timeout of zero.
    return count_->load() >= n;
}

} // namespace hgw::test
