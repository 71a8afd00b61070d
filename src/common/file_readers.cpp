// Readers of small run-time files: a whole file into memory, a pid file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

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

    size_t total = 0;
    bool failed = false;
    while (total < size) {
        ssize_t n = read(fd, buf + total, size - total);
        if (n > 0) {
            total += static_cast<size_t>(n);
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            failed = total == 0;
            break;
        }
    }
    // Zero only what the read did not deliver: clearing the whole buffer
    // first would pass over a large table twice.
    memset(buf + total, 0, room - total);
    if (total != size)
        printf("(%s:%d),Read file data failed!\n", "read_data_from_file", 113);
    *len = failed ? -1 : static_cast<int>(total);
    return buf;
}

extern "C" int hgw_get_pid_from_file(const char *path)
{
    FILE *file = path != nullptr ? fopen(path, "re") : nullptr;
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
