// SPDX-License-Identifier: MIT
#include "side_task.h"

#include <csignal>

namespace hgwcli {

// Reading files and sockets into heap arrays takes a few KiB of stack: a
// router's default of several MiB per thread would be address space for
// nothing.
constexpr size_t kStackBytes = 256 * 1024;

void *SideTask::trampoline(void *self)
{
    SideTask *t = static_cast<SideTask *>(self);
    t->run_(t->work_);
    return nullptr;
}

SideTask::SideTask(void (*work)(void *), void *context) : run_(work), work_(context)
{
    // The thread starts with every signal blocked, so that a stop (SIGINT,
    // SIGTERM) always lands in the caller's thread, whose wait it cuts.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        pthread_attr_setstacksize(&attr, kStackBytes);
        started_ = pthread_create(&thread_, &attr, trampoline, this) == 0;
        pthread_attr_destroy(&attr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started_)
        run_(work_);
}

void SideTask::join()
{
    if (started_)
        pthread_join(thread_, nullptr);
    started_ = false;
}

} // namespace hgwcli
