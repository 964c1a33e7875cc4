// The child's side of the full exit code (child_exit.h): the code, in
// decimal, in the file the parent named. A code that Linux keeps whole
// (0-255) needs no file; writing one anyway does no harm. And the wait a
// child of "end-in-tool N" is told to make.
#include "child_exit.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

void SandboxChildExit(uint32_t code) {
    const char* path = getenv(SANDBOX_EXIT_CODE_VARIABLE);
    if (path && path[0] != '\0' && code > 0xFF) {
        char text[16];
        int length = snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
        int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t written = write(fd, text, static_cast<size_t>(length));
            (void)written;
            close(fd);
        }
    }
    exit(static_cast<int>(code & 0xFF));
}

void SandboxChildStartDelay(void) {
    const char* text = getenv(SANDBOX_START_DELAY_VARIABLE);
    if (!text || text[0] < '0' || text[0] > '9') return;
    char* end = nullptr;
    unsigned long milliseconds = strtoul(text, &end, 10);
    if (*end != '\0' || milliseconds > 10000) return;
    struct timespec left;
    left.tv_sec = static_cast<time_t>(milliseconds / 1000);
    left.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
