/* Loaded into quorvel-sync with LD_PRELOAD by the durability test: every
 * fsync and fdatasync the service makes appends the synced file's path, one
 * line each, to the file QUORVEL_TEST_FLUSH_LOG names, then syncs as asked. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(int fd) {
    const char* logPath = getenv("QUORVEL_TEST_FLUSH_LOG");
    if (logPath == NULL) return;
    char link[64];
    char target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, target, sizeof target - 2);
    if (length < 0) return;
    target[length++] = '\n';
    int out = open(logPath, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0) return;
    if (write(out, target, (size_t)length) < 0) { /* the count is lost, the sync still happens */
    }
    close(out);
}

int fsync(int fd) {
    static int (*real)(int) = NULL;
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    record(fd);
    return real(fd);
}

int fdatasync(int fd) {
    static int (*real)(int) = NULL;
    if (real == NULL) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    record(fd);
    return real(fd);
}
