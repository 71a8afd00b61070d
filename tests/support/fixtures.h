// SPDX-License-Identifier: MIT
// Helpers shared by the tests: files under the sandbox's /var, captured
// output, forked helper processes.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "hgwlan.h"

namespace hgw::test {

// Writes (replaces) a whole file; creates no directories.
void write_file(const std::string &path, const void *data, size_t size);
void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void remove_file(const std::string &path);

// Writes records as the LAN host table, "/var/lannetinfo".
void write_host_table(const std::vector<LanNetInfoEntry> &hosts);

// A host record with the usual fields set; every other byte zero.
LanNetInfoEntry make_host(const char *mac, const char *ip, const char *name, bool wired,
                          unsigned port = 1, const char *ifname = "eth0");

// Captures what this process writes to standard output (or another fd)
// between construction and text(), including the library's printf lines.
class OutputCapture {
public:
    explicit OutputCapture(int fd = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture &) = delete;
    OutputCapture &operator=(const OutputCapture &) = delete;
    // Stops capturing (once) and returns everything written.
    std::string text();

private:
    int fd_;
    int saved_ = -1;
    std::string path_;
    std::string text_;
    bool done_ = false;
};

// A forked child (fork without exec), killed and reaped when it goes out of
// scope unless it was waited for, and killed when the thread that spawned it
// ends (a crashed test included): spawn only from a thread that outlives it.
class Child {
public:
    // Runs body in the child, which then exits with its result.
    template <typename F>
    static Child spawn(F body)
    {
        Child c(fork_child());
        if (c.pid_ == 0)
            exit_child(body());
        return c;
    }
    Child(Child &&other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();

    pid_t pid() const { return pid_; }
    // Waits for the child; its exit code, or 128 + signal.
    int wait();

private:
    explicit Child(pid_t pid) : pid_(pid) {}
    static pid_t fork_child();
    [[noreturn]] static void exit_child(int code);
    pid_t pid_;
};

// A one-shot pipe for "ready" messages between a test and its child.
class Signal {
public:
    Signal();
    ~Signal();
    void notify();   // writes one byte
    bool wait(int timeout_ms = 10000);  // true when the byte arrived

private:
    int fds_[2];
};

// The command to run one of our programs from the build tree, with the
// emulator in front when the tests run under one (HGWLAN_EMULATOR).
std::vector<std::string> program_command(const std::string &relative_path);

} // namespace hgw::test
