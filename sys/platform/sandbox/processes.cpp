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
// Differences from Windows: the exit code is the 8 bits Linux keeps (-1
// arrives as 255); a child ended by a signal has no exit code to read, so
// the call fails; an unquoted program path with blanks is not tried piece
// by piece; a program that is found but cannot be executed fails the call.
#include "platform.h"
#include "sandbox.h"

#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

extern char** environ;

namespace {

const char kProcessLog[] = "processes.log";

char lastCommandLine[kCommandLineBytes];
ArgumentVector arguments;
char maskedLine[kCommandLineBytes * 2];

int WaitForExit(pid_t child, uint32_t* exitCode) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 0;
    if (!WIFEXITED(status)) return 0;
    *exitCode = static_cast<uint32_t>(WEXITSTATUS(status));
    return 1;
}

}  // namespace

int OsRunAndWait(char* commandLine, uint32_t* exitCode) {
    lastCommandLine[0] = '\0';
    if (!commandLine || !exitCode) return 0;
    size_t length = strlen(commandLine);
    if (length >= sizeof lastCommandLine) return 0;
    memcpy(lastCommandLine, commandLine, length + 1);
    if (FaultStrikes("OsRunAndWait")) return 0;

    char name[MACHINE_HOST_PATH];
    char program[MACHINE_HOST_PATH];
    if (!ProgramName(commandLine, name, sizeof name) ||
        !SearchMachine(name, ".exe", program, sizeof program) ||
        !SplitCommandLine(commandLine, &arguments))
        return 0;

    MaskCommandLine(commandLine, maskedLine, sizeof maskedLine);
    if (!MachineAppendLine(kProcessLog, maskedLine)) return 0;

    pid_t child = 0;
    if (posix_spawn(&child, program, nullptr, nullptr, arguments.values, environ) != 0) return 0;
    return WaitForExit(child, exitCode);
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
