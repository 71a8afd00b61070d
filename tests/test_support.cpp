// SPDX-License-Identifier: MIT
// The test fixtures themselves, where a fault in them would hide faults
// elsewhere: a helper child must not outlive the test that crashed.
#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/fixtures.h"

using hgw::test::Child;

namespace {

// Whether pid has ended: gone, or a zombie nobody reaped yet.
bool ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const size_t paren = line.rfind(')');
    return paren == std::string::npos || line.compare(paren, 3, ") Z") == 0 ||
           line.compare(paren, 3, ") X") == 0;
}

// A test process that dies without unwinding (as on a crash) while its child
// waits for ever: the child goes with it.
TEST(Child, EndsWhenItsParentDies)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    Child crashed = Child::spawn([&] {
        Child waiter = Child::spawn([] {
            pause();
            return 0;
        });
        const pid_t pid = waiter.pid();
        if (write(fds[1], &pid, sizeof pid) != sizeof pid)
            return 1;
        raise(SIGKILL); // no destructor runs: waiter is not killed by it
        return 2;
    });
    close(fds[1]);
    pid_t waiter = -1;
    ASSERT_EQ(read(fds[0], &waiter, sizeof waiter), static_cast<ssize_t>(sizeof waiter));
    close(fds[0]);
    EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
    bool gone = false;
    for (int i = 0; i < 10000 && !(gone = ended(waiter)); i++)
        usleep(1000);
    EXPECT_TRUE(gone) << "child " << waiter << " outlived its parent";
    if (!gone)
        kill(waiter, SIGKILL);
}

} // namespace
