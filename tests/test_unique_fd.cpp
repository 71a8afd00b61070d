// SPDX-License-Identifier: MIT
// The descriptor owner: closes once, and never the descriptor it keeps.
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/unique_fd.h"

namespace {

using hgw::UniqueFd;

bool is_open(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// A pipe's write end, owned; the read end shows whether it still works.
struct Pipe {
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() { close(fds[0]); }
    int fds[2] = {-1, -1};
};

TEST(UniqueFd, ResetToTheHeldDescriptorKeepsItOpen)
{
    Pipe p;
    {
        UniqueFd fd(p.fds[1]);
        fd.reset(fd.get());
        ASSERT_TRUE(is_open(p.fds[1]));
        EXPECT_EQ(fd.get(), p.fds[1]);
        EXPECT_EQ(write(fd.get(), "x", 1), 1);
        char c = 0;
        EXPECT_EQ(read(p.fds[0], &c, 1), 1);
        EXPECT_EQ(c, 'x');
    }
    // Still owned after the reset: the owner closes it, once.
    EXPECT_FALSE(is_open(p.fds[1]));
}

TEST(UniqueFd, ResetToAnotherClosesTheOldOneAndKeepsErrno)
{
    Pipe p;
    const int other = dup(p.fds[0]);
    ASSERT_GE(other, 0);
    UniqueFd fd(p.fds[1]);
    errno = ENOENT;
    fd.reset(other);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(is_open(p.fds[1]));
    EXPECT_EQ(fd.get(), other);
    EXPECT_TRUE(is_open(other));
    fd.reset();
    EXPECT_FALSE(is_open(other));
    EXPECT_FALSE(fd);
}

TEST(UniqueFd, SelfMoveKeepsTheDescriptor)
{
    Pipe p;
    UniqueFd fd(p.fds[1]);
    UniqueFd &same = fd;
    fd = std::move(same);
    EXPECT_EQ(fd.get(), p.fds[1]);
    EXPECT_TRUE(is_open(p.fds[1]));
}

} // namespace
