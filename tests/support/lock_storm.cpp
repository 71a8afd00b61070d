#include "lock_storm.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace hgw::test {

namespace {

void on_alarm(int) {}

// Holds F_WRLCK on the whole table until killed.
Child spawn_holder(Signal &ready)
{
    return Child::spawn([&ready] {
        const int fd = open("/var/lannetinfo", O_RDWR | O_CLOEXEC);
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0)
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
