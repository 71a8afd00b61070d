// SPDX-License-Identifier: MIT
// Preloaded into a program under test: every pthread_create fails as it
// does at a process's thread limit. Each attempt creates the file that
// HGWLAN_NO_THREADS_MARK names, so a test knows the program tried.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>
#include <unistd.h>

int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg)
{
    (void)thread;
    (void)attr;
    (void)start;
    (void)arg;
    const char *mark = getenv("HGWLAN_NO_THREADS_MARK");
    if (mark != NULL) {
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            close(fd);
    }
    return EAGAIN;
}
