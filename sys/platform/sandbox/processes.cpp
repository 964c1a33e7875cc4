// CreateProcessA (CREATE_SUSPENDED), GetProcessTimes, ResumeThread or
// TerminateProcess, WaitForSingleObject(INFINITE), GetExitCodeProcess and
// CloseHandle, as one call; and the wait for a process of another run.
//
// The program is the command line's first word, found by the executable
// search of search.cpp (".exe" appended to a name without an extension),
// never in the current directory. It is started with fork and execve,
// never through a shell, with the argv[] a Windows child's C runtime would
// build from the same line (command_line.cpp), the environment inherited
// (so STORESHIFT_MACHINE reaches the child) and the console shared. Before it
// starts, the line is appended to the machine's processes.log with every
// password value masked; the exact line stays in memory only, for
// SandboxLastCommandLine.
//
// Suspended: the forked child waits on a socket (its gate) before it execs,
// so it has run none of the program when the caller's `started` is handed
// its process id and creation time. The creation time is the process's
// start time in /proc/<pid>/stat (clock ticks since boot), not a FILETIME:
// both are only ever compared, and either tells a reused id apart. A 0
// from `started` kills the child at its gate (SIGKILL) and reaps it; a
// parent that ends meanwhile closes the gate, and the child ends unrun.
// OsWaitForProcessEnd waits for a process that is not our child through a
// pidfd; a zombie counts as ended, as a process whose exit code can be read.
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
// fails the call; its exec is tried only once the child is let go, so
// `started` has been called for it (CreateProcessA fails before).
#include "platform.h"
#include "sandbox.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <signal.h>
#include <string.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend.h"
#include "child_exit.h"
#include "machine.h"

extern char** environ;

namespace {

const char kProcessLog[] = "processes.log";
// How long the child of an "end-in-tool" call waits before its work:
// longer than a recovery's undos take, far shorter than a test's patience.
const char kToolDelayMilliseconds[] = "400";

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

// The child's start time in clock ticks since boot and its state letter,
// from /proc/<pid>/stat: the fields after the command name, which may hold
// any byte, ')' included, so they are found after its last ')'.
int ReadProcessStat(pid_t process, uint64_t* startTime, char* state, int* missing) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(process));
    *missing = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *missing = errno == ENOENT || errno == ESRCH;
        return 0;
    }
    char text[1024];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        *missing = got == 0 || errno == ESRCH;
        return 0;
    }
    text[got] = '\0';
    char* fields = strrchr(text, ')');
    if (!fields || fields[1] != ' ') return 0;
    fields += 2;
    *state = fields[0];
    // starttime is the 22nd field; the state is the 3rd.
    char* field = fields;
    for (int index = 3; index < 22; ++index) {
        field = strchr(field, ' ');
        if (!field) return 0;
        ++field;
    }
    char* end = nullptr;
    errno = 0;
    unsigned long long ticks = strtoull(field, &end, 10);
    if (errno != 0 || end == field || (*end != ' ' && *end != '\0' && *end != '\n')) return 0;
    *startTime = ticks;
    return 1;
}

int CloseBoth(int* pipeEnds) {
    if (pipeEnds[0] >= 0) close(pipeEnds[0]);
    if (pipeEnds[1] >= 0) close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
    return 0;
}

// A signal as exec leaves it: a handler of ours becomes the default
// action, an ignored signal stays ignored (as Ctrl+C turned off is
// inherited on Windows); ignored in any case when ignore is set.
void TakeSignalAsAfterExec(int signalNumber, int ignore) {
    struct sigaction action;
    if (sigaction(signalNumber, nullptr, &action) != 0) return;
    if (ignore) {
        action.sa_handler = SIG_IGN;
    } else if (action.sa_handler != SIG_IGN) {
        action.sa_handler = SIG_DFL;
    }
    action.sa_flags &= ~SA_SIGINFO;
    sigaction(signalNumber, &action, nullptr);
}

// The child between fork and exec: only async-signal-safe calls. It takes
// the console's signals as the program will have them (SIGINT ignored for
// a group of its own), then waits at the gate; a parent that ends or
// refuses it closes the gate unopened and the child ends without running
// the program. A failed exec reports its errno.
[[noreturn]] void RunHeldChild(int gate, int report, const char* program, char* const* values, int ownGroup,
                               const sigset_t* original) {
    TakeSignalAsAfterExec(SIGTERM, 0);
    TakeSignalAsAfterExec(SIGHUP, 0);
    TakeSignalAsAfterExec(SIGINT, ownGroup);
    // A Ctrl+C that came while the signals were blocked acts on the child
    // now, as the console's handler thread acts on a suspended process.
    sigprocmask(SIG_SETMASK, original, nullptr);
    char go = 0;
    ssize_t got;
    do {
        got = read(gate, &go, 1);
    } while (got < 0 && errno == EINTR);
    if (got != 1) _exit(1);
    close(gate);
    execve(program, values, environ);
    int error = errno;
    ssize_t written = write(report, &error, sizeof error);
    (void)written;
    _exit(127);
}

// Starts the child held at its gate, as CREATE_SUSPENDED does: the program
// is not run until LetGo. The console's signals stay blocked in this process
// for the moment of the fork, so that none reaches the child's copy of our
// handler; a pending one is ours once the mask is back.
int StartHeld(pid_t* child, int* gate, int* report, const char* program, char* const* values, int ownGroup) {
    int gateEnds[2] = {-1, -1};
    int reportPipe[2] = {-1, -1};
    // A socket, so that opening the gate of a child that has ended meanwhile
    // fails (MSG_NOSIGNAL) instead of raising SIGPIPE here.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gateEnds) != 0) return 0;
    if (pipe2(reportPipe, O_CLOEXEC) != 0) return CloseBoth(gateEnds);
    sigset_t console;
    sigset_t original;
    sigemptyset(&console);
    sigaddset(&console, SIGINT);
    sigaddset(&console, SIGTERM);
    sigaddset(&console, SIGHUP);
    if (sigprocmask(SIG_BLOCK, &console, &original) != 0) {
        CloseBoth(reportPipe);
        return CloseBoth(gateEnds);
    }
    pid_t forked = fork();
    if (forked == 0) {
        close(gateEnds[1]);
        close(reportPipe[0]);
        RunHeldChild(gateEnds[0], reportPipe[1], program, values, ownGroup, &original);
    }
    sigprocmask(SIG_SETMASK, &original, nullptr);
    close(gateEnds[0]);
    close(reportPipe[1]);
    if (forked < 0) {
        close(gateEnds[1]);
        close(reportPipe[0]);
        return 0;
    }
    *child = forked;
    *gate = gateEnds[1];
    *report = reportPipe[0];
    return 1;
}

void Reap(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// TerminateProcess on the held child: it never runs the program.
void EndUnrun(pid_t child, int gate, int report) {
    kill(child, SIGKILL);
    close(gate);
    close(report);
    Reap(child);
}

// ResumeThread: opens the gate. 1 once the program runs, or once the child
// has ended without running it (a Ctrl+C that reached it while held: the
// wait reads how it ended); 0 when its exec failed (the child has ended and
// is reaped).
int LetGo(pid_t child, int gate, int report) {
    char go = 1;
    ssize_t put;
    do {
        put = send(gate, &go, 1, MSG_NOSIGNAL);
    } while (put < 0 && errno == EINTR);
    close(gate);
    int error = 0;
    ssize_t got;
    do {
        got = read(report, &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    close(report);
    // A child that ended while held has closed its gate, so the send may
    // have failed: the wait tells how it ended.
    (void)put;
    if (got == 0) return 1;
    Reap(child);
    return 0;
}

}  // namespace

int OsRunAndWait(char* commandLine, uint32_t creationFlags, OsProcessStarted started, uint32_t* exitCode) {
    lastCommandLine[0] = '\0';
    if (!commandLine || !exitCode) return 0;
    size_t length = strlen(commandLine);
    if (length >= sizeof lastCommandLine) return 0;
    memcpy(lastCommandLine, commandLine, length + 1);
    int fails = FaultStrikes("OsRunAndWait");
    // Every call counts for "end-in-tool N", a failed one too.
    int endsInTool = FaultEndsInTool();
    if (fails) return 0;

    char program[MACHINE_HOST_PATH];
    if (!FindProgram(commandLine, program, sizeof program) || !SplitCommandLine(commandLine, &arguments))
        return ErrorFail(kErrorFileNotFound);

    MaskCommandLine(commandLine, maskedLine, sizeof maskedLine);
    if (!MachineAppendLine(kProcessLog, maskedLine)) return 0;

    char codeFile[MACHINE_HOST_PATH];
    if (!ExitCodeFile(codeFile, sizeof codeFile)) return 0;
    unlink(codeFile);
    // The child inherits the variables; the next child is told again.
    if (setenv(SANDBOX_EXIT_CODE_VARIABLE, codeFile, 1) != 0) return 0;
    if (endsInTool && setenv(SANDBOX_START_DELAY_VARIABLE, kToolDelayMilliseconds, 1) != 0) {
        unsetenv(SANDBOX_EXIT_CODE_VARIABLE);
        return 0;
    }
    pid_t child = 0;
    int gate = -1;
    int report = -1;
    int held = StartHeld(&child, &gate, &report, program, arguments.values,
                         (creationFlags & OS_CREATE_NEW_PROCESS_GROUP) != 0);
    unsetenv(SANDBOX_EXIT_CODE_VARIABLE);
    unsetenv(SANDBOX_START_DELAY_VARIABLE);
    if (!held) return ErrorFail(kErrorAccessDenied);

    if (started) {
        uint64_t creationTime = 0;
        char state = 0;
        int missing = 0;
        if (!ReadProcessStat(child, &creationTime, &state, &missing)) {
            EndUnrun(child, gate, report);
            return ErrorFail(kErrorAccessDenied);
        }
        // A refusal keeps the error the caller's own calls left.
        if (!started(static_cast<uint32_t>(child), creationTime)) {
            EndUnrun(child, gate, report);
            return 0;
        }
    }
    if (!LetGo(child, gate, report)) {
        unlink(codeFile);
        return ErrorFail(kErrorAccessDenied);
    }
    if (endsInTool) EndProcessNow();
    return WaitForExit(child, codeFile, exitCode);
}

// OpenProcess, GetProcessTimes and WaitForSingleObject on a process that
// need not be ours: a pidfd waits for it, the start time in /proc tells a
// reused id apart. A zombie has ended (its exit code could be read). An id
// that is no process's, 0 or past the range of ids, names nobody.
int OsWaitForProcessEnd(uint32_t processId, uint64_t creationTime) {
    if (FaultStrikes("OsWaitForProcessEnd")) return 0;
    if (processId == 0 || processId > static_cast<uint32_t>(INT32_MAX)) return 1;
    pid_t process = static_cast<pid_t>(processId);
    int handle = static_cast<int>(syscall(SYS_pidfd_open, process, 0));
    if (handle < 0) return errno == ESRCH ? 1 : ErrorFail(kErrorAccessDenied);
    uint64_t startTime = 0;
    char state = 0;
    int missing = 0;
    int read = ReadProcessStat(process, &startTime, &state, &missing);
    if (!read || state == 'Z' || state == 'X' || startTime != creationTime) {
        close(handle);
        return read || missing ? 1 : ErrorFail(kErrorAccessDenied);
    }
    struct pollfd ended;
    ended.fd = handle;
    ended.events = POLLIN;
    ended.revents = 0;
    int ready;
    do {
        ready = poll(&ended, 1, -1);
    } while (ready < 0 && errno == EINTR);
    close(handle);
    return ready == 1 ? 1 : ErrorFail(kErrorGenFailure);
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
