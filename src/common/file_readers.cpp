// Readers of small run-time files: a whole file into memory, a pid file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/read_all.h"
#include "common/unique_fd.h"
#include "hgwlan.h"

extern "C" char *read_data_from_file(int fd, const char *path, int *len)
{
    if (fd < 0 || path == nullptr)
        return nullptr;
    // Size the file that is read, not whatever the path names by now.
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > INT_MAX)
        return nullptr;
    const size_t size = static_cast<size_t>(st.st_size);
    // malloc(0) may return null on some C libraries: always ask for a byte.
    const size_t room = size > 0 ? size : 1;
    char *buf = static_cast<char *>(malloc(room));
    if (buf == nullptr)
        return nullptr;

    const hgw::ReadResult got = hgw::read_all(fd, buf, size);
    const size_t total = got.bytes;
    const bool failed = got.failed && total == 0;
    // Zero only what the read did not deliver: clearing the whole buffer
    // first would pass over a large table twice.
    memset(buf + total, 0, room - total);
    if (total != size)
        printf("(%s:%d),Read file data failed!\n", "read_data_from_file", 113);
    *len = failed ? -1 : static_cast<int>(total);
    return buf;
}

namespace hgw {
namespace {

// The pid file as a stream, or null. Opened without blocking and kept only
// when it is a regular file: a FIFO at the path would hang the open or the
// read.
FILE *open_pid_file(const char *path) noexcept
{
    if (path == nullptr)
        return nullptr;
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st;
    if (!fd || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    FILE *file = fdopen(fd.get(), "r");
    if (file != nullptr)
        (void)fd.release(); // the stream closes it now
    return file;
}

} // namespace
} // namespace hgw

extern "C" int hgw_get_pid_from_file(const char *path)
{
    FILE *file = hgw::open_pid_file(path);
    if (file == nullptr) {
        fputs("Read pid file error!\n", stderr);
        return -1;
    }
    char line[100];
    const bool got = fgets(line, sizeof line, file) != nullptr;
    fclose(file);
    if (!got)
        return -1;
    errno = 0;
    long pid = strtol(line, nullptr, 10);
    // A wrapped number could name an unrelated process.
    if (errno == ERANGE || pid > INT_MAX || pid < INT_MIN)
        return -1;
    return static_cast<int>(pid);
}
