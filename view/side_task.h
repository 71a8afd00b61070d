// SPDX-License-Identifier: MIT
// A piece of work run beside the caller's: in a thread of its own when one
// can be started, else at once in the caller's (a process at its thread
// limit still does the whole job). The work must not print: it shares the
// descriptors with whatever the caller does meanwhile. Signals are left to
// the caller's thread.
#pragma once

#include <pthread.h>

namespace hgwcli {

class SideTask {
public:
    // work(context), which lives until join (or the destructor) returns.
    SideTask(void (*work)(void *), void *context);
    // f(), f living as long.
    template <typename F>
    explicit SideTask(F &f) : SideTask([](void *p) { (*static_cast<F *>(p))(); }, &f)
    {
    }
    ~SideTask() { join(); }
    SideTask(const SideTask &) = delete;
    SideTask &operator=(const SideTask &) = delete;

    // Waits until the work is done.
    void join();

private:
    static void *trampoline(void *self);

    void (*run_)(void *);
    void *work_;
    pthread_t thread_{};
    bool started_ = false;
};

} // namespace hgwcli
