// CreateProcessA, WaitForSingleObject(INFINITE), GetExitCodeProcess and
// CloseHandle, as one call.
//
// The program is the command line's first word, found by the executable
// search of search.cpp (".exe" appended to a name without an extension),
// never in the current directory. It is started with posix_spawn, never
// through a shell, with the argv[] a Windows child's C runtime would build
// from the same line (command_line.cpp), the environment inherited (so
// STORESHIFT_MACHINE reaches the child) and the console shared. Before it
// starts, the line is appended to the machine's processes.log with every
// password value masked; the exact line stays in memory only, for
// SandboxLastCommandLine.
//
// The exit code: Linux keeps only its low 8 bits, so the child is told
// (child_exit.h) where to leave all 32; a child that leaves none ends with
// the code Linux kept. A left code that does not parse, or whose low 8 bits
// are not the ones Linux kept, fails the call: no exit code can be read.
//
// The console's Ctrl+C is SIGINT to the process group (interrupt.cpp). A
// child started with OS_CREATE_NEW_PROCESS_GROUP stands for a Windows child
// that is the root of a console process group of its own, which Windows
// starts with Ctrl+C turned off: it starts with SIGINT ignored (a program
// can take it back, as SetConsoleCtrlHandler(NULL, FALSE) does on Windows),
// while it stays in our process group, so that it still shares the console
// and what else reaches the console. Our own SIGINT is blocked for the
// moment of the start, never lost.
//
// A child ended by a signal gets the exit code Windows gives the process
// that stands for it: SIGINT, SIGTERM and SIGHUP stand for the console's
// control events, whose default handler ends a program with
// STATUS_CONTROL_C_EXIT (0xC000013A); SIGSEGV, SIGILL and SIGFPE for the
// exceptions of those kinds (0xC0000005, 0xC000001D, 0xC0000094); SIGABRT
// for abort(), which the Microsoft C runtime ends with 3; any other signal
// (SIGKILL) for TerminateProcess by another program, given 1 here.
//
// Differences from Windows: a program that is found but cannot be executed
// fails the call.
#include "platform.h"
#include "sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend.h"
#include "child_exit.h"
#include "machine.h"

extern char** environ;

namespace {

const char kProcessLog[] = "processes.log";

char lastCommandLine[kCommandLineBytes];
ArgumentVector arguments;
char maskedLine[kCommandLineBytes * 2];

// The file where the child leaves its full exit code: one per parent
// process, in the machine folder.
int ExitCodeFile(char* hostPath, size_t capacity) {
    char relative[64];
    snprintf(relative, sizeof relative, "exit-code.%ld", static_cast<long>(getpid()));
    return MachineFilePath(relative, hostPath, capacity);
}

// The code the child left, or the one Linux kept when it left none.
int ReadExitCode(const char* codeFile, int status, uint32_t* exitCode) {
    uint32_t kept = static_cast<uint32_t>(WEXITSTATUS(status));
    char text[32];
    int fd = open(codeFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *exitCode = kept;
        return 1;
    }
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    unlink(codeFile);
    if (got <= 0) return 0;
    text[got] = '\0';
    char* end = nullptr;
    errno = 0;
    unsigned long long full = strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || full > UINT32_MAX || (full & 0xFF) != kept)
        return 0;
    *exitCode = static_cast<uint32_t>(full);
    return 1;
}

uint32_t ExitCodeOfSignal(int signalNumber) {
    switch (signalNumber) {
        case SIGINT:
        case SIGTERM:
        case SIGHUP: return OS_STATUS_CONTROL_C_EXIT;
        case SIGSEGV: return 0xC0000005u;
        case SIGILL: return 0xC000001Du;
        case SIGFPE: return 0xC0000094u;
        case SIGABRT: return 3;
        default: return 1;
    }
}

int WaitForExit(pid_t child, const char* codeFile, uint32_t* exitCode) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 0;
    if (WIFEXITED(status)) return ReadExitCode(codeFile, status, exitCode);
    unlink(codeFile);
    if (!WIFSIGNALED(status)) return 0;
    *exitCode = ExitCodeOfSignal(WTERMSIG(status));
    return 1;
}

// The program of a command line, as CreateProcessA finds it with no
// application name: the quoted first word; else, when the first word does
// not name a program, the line up to each further blank in turn
// ("C:\Program Files\Sub Dir\Program Name" tries C:\Program.exe, then
// C:\Program Files\Sub.exe, ...), the first that names one.
int FindProgram(const char* commandLine, char* program, size_t capacity) {
    char name[MACHINE_HOST_PATH];
    if (!ProgramName(commandLine, name, sizeof name)) return 0;
    if (SearchMachine(name, ".exe", program, capacity)) return 1;
    if (commandLine[0] == '"') return 0;
    for (const char* blank = strchr(commandLine, ' '); blank; blank = strchr(blank + 1, ' ')) {
        const char* next = blank;
        while (*next == ' ') ++next;
        const char* end = strchr(next, ' ');
        if (!end) end = next + strlen(next);
        size_t length = static_cast<size_t>(end - commandLine);
        if (*next == '\0' || length >= sizeof name) return 0;
        memcpy(name, commandLine, length);
        name[length] = '\0';
        if (SearchMachine(name, ".exe", program, capacity)) return 1;
        blank = end - 1;
    }
    return 0;
}

// Starts the child with SIGINT ignored: ignoring survives the exec, where a
// handler of ours would not. SIGINT stays blocked in this process while its
// action is changed, and a SIGINT that was already pending is raised again
// once our own action is back, so that it is handled as it would have been.
int SpawnWithoutCtrlC(pid_t* child, const char* program, char* const* values) {
    sigset_t interrupt;
    sigset_t original;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    if (sigprocmask(SIG_BLOCK, &interrupt, &original) != 0) return 0;
    sigset_t pending;
    int wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGINT) == 1;
    struct sigaction ignore;
    struct sigaction ours;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    int spawned = 0;
    if (sigaction(SIGINT, &ignore, &ours) == 0) {
        posix_spawnattr_t attributes;
        if (posix_spawnattr_init(&attributes) == 0) {
            // The child starts with the signal mask we had, SIGINT unblocked.
            if (posix_spawnattr_setsigmask(&attributes, &original) == 0 &&
                posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0)
                spawned = posix_spawn(child, program, nullptr, &attributes, values, environ) == 0;
            posix_spawnattr_destroy(&attributes);
        }
        sigaction(SIGINT, &ours, nullptr);
    }
    if (wasPending) raise(SIGINT);
    sigprocmask(SIG_SETMASK, &original, nullptr);
    return spawned;
}

}  // namespace

int OsRunAndWait(char* commandLine, uint32_t creationFlags, uint32_t* exitCode) {
    lastCommandLine[0] = '\0';
    if (!commandLine || !exitCode) return 0;
    size_t length = strlen(commandLine);
    if (length >= sizeof lastCommandLine) return 0;
    memcpy(lastCommandLine, commandLine, length + 1);
    if (FaultStrikes("OsRunAndWait")) return 0;

    char program[MACHINE_HOST_PATH];
    if (!FindProgram(commandLine, program, sizeof program) || !SplitCommandLine(commandLine, &arguments))
        return ErrorFail(kErrorFileNotFound);

    MaskCommandLine(commandLine, maskedLine, sizeof maskedLine);
    if (!MachineAppendLine(kProcessLog, maskedLine)) return 0;

    char codeFile[MACHINE_HOST_PATH];
    if (!ExitCodeFile(codeFile, sizeof codeFile)) return 0;
    unlink(codeFile);
    // The child inherits the variable; the next child is told again.
    if (setenv(SANDBOX_EXIT_CODE_VARIABLE, codeFile, 1) != 0) return 0;
    pid_t child = 0;
    int spawned = 0;
    if ((creationFlags & OS_CREATE_NEW_PROCESS_GROUP) != 0) {
        spawned = SpawnWithoutCtrlC(&child, program, arguments.values);
    } else {
        spawned = posix_spawn(&child, program, nullptr, nullptr, arguments.values, environ) == 0;
    }
    unsetenv(SANDBOX_EXIT_CODE_VARIABLE);
    if (!spawned) return ErrorFail(kErrorAccessDenied);
    return WaitForExit(child, codeFile, exitCode);
}

const char* SandboxLastCommandLine(void) {
    return lastCommandLine;
}

void ProcessesForgetCommandLines(void) {
    memset(lastCommandLine, 0, sizeof lastCommandLine);
    memset(&arguments, 0, sizeof arguments);
    memset(maskedLine, 0, sizeof maskedLine);
}

void ProcessesReset(void) {
    lastCommandLine[0] = '\0';
}
