// The child's side of the full exit code (child_exit.h): the code, in
// decimal, in the file the parent named. A code that Linux keeps whole
// (0-255) needs no file; writing one anyway does no harm.
#include "child_exit.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
