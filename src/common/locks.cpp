// Advisory whole-file locks of both Linux kinds, for every process that
// shares the router's run-time files.
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "hgwlan.h"

extern "C" int hgw_set_lock(int fd, int op)
{
    // The codes are the fcntl lock types (0 read, 1 write, 2 unlock) plus
    // flock's own LOCK_UN (8); flock() wants its own numbers for the others.
    int how;
    switch (op) {
    case 0: how = LOCK_SH; break;
    case 1: how = LOCK_EX; break;
    case 2:
    case 8: how = LOCK_UN; break;
    default:
        printf("\n%s:%d Invalid argument!!!\n", "hgw_set_lock", 46);
        return -1;
    }
    while (flock(fd, how) == -1) {
        if (errno != EINTR)
            return -1;
        usleep(1000);
    }
    return 0;
}

extern "C" int flock_set(int fd, int type)
{
    struct flock lock = {};
    lock.l_type = static_cast<short>(type);
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end of the file, however far it grows
    lock.l_pid = getpid();
    if (fcntl(fd, F_SETLKW, &lock) < 0) {
        printf("Lock failed:type = %d\n", lock.l_type);
        return 1;
    }
    return 0;
}
