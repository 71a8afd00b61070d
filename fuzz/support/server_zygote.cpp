// SPDX-License-Identifier: MIT
#include "support/server_zygote.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/whole_io.h"
#include "lease_server.h"
#include "support/harness.h"

namespace hgw::fuzz {
namespace {

int g_request = -1;  // fuzzer -> zygote
int g_response = -1; // zygote (and its servers) -> fuzzer

// All size bytes from a pipe, taking up reads a signal cut short; false at
// end of file or on an error.
bool read_all(int fd, void *data, size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool put_all(int fd, const void *data, size_t size)
{
    return hgw::write_all(fd, {static_cast<const char *>(data), size});
}

// Requests: a 32-bit size and the bytes (start a server), or size
// UINT32_MAX (stop it). Answers: one byte, 'R' once the server is ready,
// then its exit status as one byte when it was stopped.
[[noreturn]] void zygote_loop(int request, int response)
{
    for (;;) {
        uint32_t size = 0;
        if (!read_all(request, &size, sizeof size))
            _exit(0);
        std::vector<unsigned char> bytes(size);
        if (!read_all(request, bytes.data(), size))
            _exit(1);
        const pid_t server = fork();
        if (server < 0)
            _exit(1);
        if (server == 0) {
            close(request);
            sim::LeaseServerOptions options;
            options.raw = std::move(bytes);
            options.on_ready = [response] {
                const char ready = 'R';
                (void)put_all(response, &ready, 1);
            };
            _exit(sim::run_lease_server(options));
        }
        uint32_t stop = 0;
        if (!read_all(request, &stop, sizeof stop))
            _exit(1);
        kill(server, SIGTERM);
        int status = 0;
        while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
        }
        const char code = WIFEXITED(status) ? static_cast<char>(WEXITSTATUS(status)) : 'K';
        (void)put_all(response, &code, 1);
    }
}

} // namespace

void start_server_zygote()
{
    int req[2], resp[2];
    FUZZ_CHECK(pipe2(req, O_CLOEXEC) == 0 && pipe2(resp, O_CLOEXEC) == 0);
    const pid_t pid = fork();
    FUZZ_CHECK(pid >= 0);
    if (pid == 0) {
        close(req[1]);
        close(resp[0]);
        zygote_loop(req[0], resp[1]);
    }
    close(req[0]);
    close(resp[1]);
    g_request = req[1];
    g_response = resp[0];
}

RawLeaseServer::RawLeaseServer(const uint8_t *data, size_t size)
{
    FUZZ_CHECK(g_request >= 0);
    const auto n = static_cast<uint32_t>(size);
    FUZZ_CHECK(put_all(g_request, &n, sizeof n) && put_all(g_request, data, size));
    char ready = 0;
    FUZZ_CHECK(read_all(g_response, &ready, 1) && ready == 'R');
}

RawLeaseServer::~RawLeaseServer()
{
    const uint32_t stop = UINT32_MAX;
    FUZZ_CHECK(put_all(g_request, &stop, sizeof stop));
    char code = 1;
    FUZZ_CHECK(read_all(g_response, &code, 1));
    FUZZ_CHECK(code == 0);
}

} // namespace hgw::fuzz
