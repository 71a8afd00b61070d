// SPDX-License-Identifier: MIT
// Whether a process is the DHCP server, from its /proc/PID/comm and
// /proc/PID/cmdline. SIGUSR1 ends any process that does not handle it, so
// only an exact name counts: "sh /var/tmp/udhcpd" or "xudhcpd" is not the
// server. Header-only, so the command can tell an operator the same.
#pragma once

#include <cstddef>
#include <cstring>

namespace hgw {

inline constexpr char kDhcpServerName[] = "udhcpd";

// Reads a command line (NUL-separated words) piece by piece and keeps only
// the start of each word's basename, so a long path needs no large buffer.
// The server is argv[0] named "udhcpd", or "udhcpd" as argv[1] of busybox or
// of an emulator ("qemu-mips", "qemu-mips-static", ...).
class ServerCommandLine {
public:
    // false once the answer is known.
    [[nodiscard]] bool feed(const char *p, size_t n) noexcept
    {
        for (size_t i = 0; i < n && !done_; i++) {
            const char c = p[i];
            if (c == '\0') {
                end_word();
            } else if (c == '/') {
                len_ = 0;
            } else {
                if (len_ < sizeof base_)
                    base_[len_] = c;
                len_++;
            }
        }
        return !done_;
    }

    // A last word without its NUL counts as well.
    [[nodiscard]] bool finish() noexcept
    {
        if (!done_ && len_ > 0)
            end_word();
        return matched_;
    }

private:
    [[nodiscard]] bool base_is(const char *name) const noexcept
    {
        const size_t n = strlen(name);
        return len_ == n && memcmp(base_, name, n) == 0;
    }

    void end_word() noexcept
    {
        if (words_ == 0) {
            matched_ = base_is(kDhcpServerName);
            launcher_ = base_is("busybox") || (len_ >= 5 && memcmp(base_, "qemu-", 5) == 0);
            done_ = matched_ || !launcher_;
        } else {
            matched_ = launcher_ && base_is(kDhcpServerName);
            done_ = true;
        }
        words_++;
        len_ = 0;
    }

    char base_[8] = {}; // longer than any name compared
    size_t len_ = 0;
    int words_ = 0;
    bool launcher_ = false;
    bool matched_ = false;
    bool done_ = false;
};

// comm is the kernel's command name, with or without its newline.
[[nodiscard]] inline bool comm_names_dhcp_server(const char *comm, size_t len) noexcept
{
    if (len > 0 && comm[len - 1] == '\n')
        len--;
    return len == sizeof kDhcpServerName - 1 && memcmp(comm, kDhcpServerName, len) == 0;
}

[[nodiscard]] inline bool names_dhcp_server(const char *comm, size_t comm_len, const char *cmdline,
                              size_t cmdline_len) noexcept
{
    if (comm_names_dhcp_server(comm, comm_len))
        return true;
    ServerCommandLine words;
    (void)words.feed(cmdline, cmdline_len);
    return words.finish();
}

} // namespace hgw
