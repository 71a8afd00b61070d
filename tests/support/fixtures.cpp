// SPDX-License-Identifier: MIT
#include "fixtures.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lan_config.h"

namespace hgw::test {

void write_file(const std::string &path, const void *data, size_t size)
{
    // Written beside the target and renamed over it, so a reader finds the old content or the new,
    // never half of it. The file is a new one each time: a process that has the old one open keeps
    // seeing the old.
    const std::string tmp = path + ".tmp-write";
    FILE *f = fopen(tmp.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path << ": " << strerror(errno);
    // An empty vector's data() may be null, which fwrite() must not get.
    if (size > 0) {
        ASSERT_EQ(fwrite(data, 1, size, f), size);
    }
    // Buffered data may reach the disk only here, so a write error can first show in fclose().
    ASSERT_EQ(fclose(f), 0);
    ASSERT_EQ(rename(tmp.c_str(), path.c_str()), 0) << path << ": " << strerror(errno);
}

void write_file(const std::string &path, const std::string &text)
{
    write_file(path, text.data(), text.size());
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // lstat() does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

void remove_file(const std::string &path)
{
    unlink(path.c_str());
}

void write_host_table(const std::vector<LanNetInfoEntry> &hosts)
{
    // No count is stored; the number of hosts is the file's size divided by the record's. An empty
    // list makes an empty file.
    write_file("/var/lannetinfo", hosts.data(), hosts.size() * sizeof(LanNetInfoEntry));
}

LanNetInfoEntry make_host(const char *mac, const char *ip, const char *name, bool wired,
                          unsigned port, const char *ifname)
{
    LanNetInfoEntry h = {};
    EXPECT_TRUE(sim::parse_mac(mac, h.mac)) << mac;
    EXPECT_EQ(inet_pton(AF_INET, ip, &h.ip_addr), 1) << ip;
    snprintf(h.host_name, sizeof h.host_name, "%s", name);
    // 0 is wired here, the reverse of conn_type in a LanDevInfo, where 1 is.
    h.medium = wired ? 0 : 1;
    h.port = static_cast<uint8_t>(port);
    snprintf(h.ifname, sizeof h.ifname, "%s", ifname);
    return h;
}

OutputCapture::OutputCapture(int fd) : fd_(fd)
{
    char templ[] = "/tmp/hgwlan-capture-XXXXXX";
    const int tmp = mkstemp(templ);
    if (tmp < 0)
        abort();
    path_ = templ;
    // What was buffered before the capture goes to the real output first, or it would land in the
    // file.
    fflush(nullptr);
    saved_ = dup(fd_);
    dup2(tmp, fd_);
    close(tmp);
}

OutputCapture::~OutputCapture()
{
    // Puts the descriptor back and removes the file even when the test never asked for the text.
    text();
}

std::string OutputCapture::text()
{
    if (!done_) {
        // Must come before the descriptor is put back, or the last buffered output would miss the
        // file.
        fflush(nullptr);
        dup2(saved_, fd_);
        close(saved_);
        text_ = read_file(path_);
        unlink(path_.c_str());
        done_ = true;
    }
    return text_;
}

Child::~Child()
{
    // -1 marks a child that was moved away or waited for; kill() with -1 would reach far more than
    // one process.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

int Child::wait()
{
    int status = 0;
    pid_t got;
    do
        got = waitpid(pid_, &status, 0);
    while (got < 0 && errno == EINTR);
    // The kernel may reuse the number once the child is reaped, so the destructor must not signal
    // it.
    pid_ = -1;
    if (got < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t Child::fork_child()
{
    // exit_child() flushes in the child, so anything still buffered at the fork would be written
    // twice.
    fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid < 0)
        abort();
    if (pid == 0) {
        // Gone with a test that crashed, instead of holding its locks and
        // files on. (Tied to the forking thread, which here is the test's.)
        // A parent that died before the prctl is seen in getppid().
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(128 + SIGKILL);
    }
    return pid;
}

void Child::exit_child(int code)
{
    // Keeps the child's own output, while _exit() skips the exit handlers inherited from the test
    // program.
    fflush(nullptr);
    _exit(code);
}

Signal::Signal()
{
    // Close-on-exec keeps the pipe out of programs started by exec; a plain forked child still
    // shares it.
    if (pipe2(fds_, O_CLOEXEC) != 0)
        abort();
}

Signal::~Signal()
{
    close(fds_[0]);
    close(fds_[1]);
}

void Signal::notify()
{
    const char byte = 1;
    while (write(fds_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

bool Signal::wait(int timeout_ms)
{
    pollfd p = {fds_[0], POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, timeout_ms);
    while (r < 0 && errno == EINTR);
    char byte;
    // poll() also reports a closed pipe, so only a byte really read counts. Reading uses it up.
    return r == 1 && read(fds_[0], &byte, 1) == 1;
}

std::vector<std::string> program_command(const std::string &relative_path)
{
    std::vector<std::string> argv;
    const char *emulator = getenv("HGWLAN_EMULATOR");
    if (emulator != nullptr) {
        // Split at white space without regard to quotes: "emu -L /lib" becomes three arguments in
        // front of the program.
        std::istringstream words(emulator);
        for (std::string w; words >> w;)
            argv.push_back(w);
    }
    const char *build = getenv("HGWLAN_BUILD_DIR");
    // Without a build directory the path starts with "./". The slash matters, since execv() does
    // not search PATH.
    argv.push_back(std::string(build != nullptr ? build : ".") + "/" + relative_path);
    return argv;
}

} // namespace hgw::test
