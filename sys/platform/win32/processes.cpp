// Child processes: CreateProcessA (CreateProcessW, ResumeThread and, where
// the start is called off, TerminateProcess in the fallback below),
// WaitForSingleObject, GetExitCodeProcess, CloseHandle.
//
// The utility runs elevated and starts the product's tool by its bare name,
// so a program of that name planted in the current directory must not run in
// its place.
//
// Where kernel32 has NeedCurrentDirectoryForExePathA (Server 2003, Vista and
// later), Windows honours NoDefaultCurrentDirectoryInExePath: set in our own
// environment, it drops the current directory from CreateProcess's search
// (the folder of Storeshift.exe, the system folders and PATH stay); Wine 8
// honours it the same way. The function itself confirms that the variable
// took effect. The child inherits the variable, which is harmless: it only
// narrows the child's own searches.
//
// Where it is missing (Windows 2000 and XP ignore the variable), the system
// folder is made the current directory for the time of the start
// (system_folder.h), so that the search visits it where it would have
// visited the current directory, and the original directory is passed as
// the child's current directory, so that STORECTL still starts where it
// would have. That directory is kept in wide characters, so the child is
// started with CreateProcessW, its command line converted from the ANSI code
// page, the one CreateProcessA would have read it in (the child's
// GetCommandLineA gives back the same bytes). A command line holding bytes
// that the code page does not define (a lone lead byte of a double-byte code
// page, say; the utility's own texts, which Windows converted into that code
// page, hold none) cannot reach STORECTL as it was built, and nothing is
// started: CreateProcessA would have passed a look-alike. Nor without the
// system folder or the original directory, where the search cannot be made
// safe. The child starts suspended and runs only once the original
// directory is current again; where that fails it is ended before any of
// its code ran, and counts as not started, as the same failure counts as a
// failed load of a library (libraries.cpp).
//
// A child started with CREATE_NEW_PROCESS_GROUP still shares the console
// (its output lands where ours does) but is the root of a group of its own,
// which Windows starts with Ctrl+C turned off: a Ctrl+C at the console, or
// GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) from any process of it, runs
// our handler and no longer ends the child. Ctrl+Break is not turned off:
// it still reaches the child, whose default handler ends it with
// STATUS_CONTROL_C_EXIT.
//
// The exit code is read only after the wait has seen the process end, so
// STILL_ACTIVE is never mistaken for an exit code. Both handles are closed
// on every path once the process has started.
#include "platform.h"

#include "later_windows.h"
#include "system_folder.h"

typedef BOOL(WINAPI* NeedCurrentDirectoryEntry)(LPCSTR program);

// 1 when the executable search leaves out the current directory from now on.
static int SkipCurrentDirectoryInExeSearch(void)
{
    NeedCurrentDirectoryEntry needCurrentDirectory =
        FindLaterKernelFunction<NeedCurrentDirectoryEntry>("NeedCurrentDirectoryForExePathA");
    if (needCurrentDirectory == NULL)
        return 0;
    if (!SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1"))
        return 0;
    // Any bare program name: a name with a backslash is always looked up
    // where it says.
    return !needCurrentDirectory("program.exe");
}

// The longest command line CreateProcess takes, with its NUL: a narrow line
// never converts into more wide characters than it has bytes.
enum { WIDE_COMMAND_LINE_CAPACITY = 32768 };

// The fallback: the child started from the system folder, in the original
// current directory. 1 with both handles in process; 0 with nothing started.
static int StartFromSystemFolder(const char* commandLine, DWORD creationFlags, PROCESS_INFORMATION* process)
{
    // The line may hold a password: the copy is wiped once the child has it.
    wchar_t wideCommandLine[WIDE_COMMAND_LINE_CAPACITY];
    int converted = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, commandLine, -1, wideCommandLine,
                                        WIDE_COMMAND_LINE_CAPACITY) != 0;
    char system[MAX_PATH];
    wchar_t original[MAX_PATH];
    BOOL started = FALSE;
    int returned = 0;
    if (converted && FindSystemFolder(system) && EnterFolder(system, original)) {
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        started = CreateProcessW(NULL, wideCommandLine, NULL, NULL, FALSE, creationFlags | CREATE_SUSPENDED,
                                 NULL, original, &startup, process);
        returned = ReturnToFolder(original);
    }
    SecureZeroMemory(wideCommandLine, sizeof wideCommandLine);
    if (!started)
        return 0;
    if (returned && ResumeThread(process->hThread) != static_cast<DWORD>(-1))
        return 1;
    // Ending takes effect a moment later: the wait sees it done.
    if (TerminateProcess(process->hProcess, 1))
        WaitForSingleObject(process->hProcess, INFINITE);
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
    return 0;
}

int OsRunAndWait(char* commandLine, uint32_t creationFlags, uint32_t* exitCode)
{
    DWORD flags = NORMAL_PRIORITY_CLASS | (creationFlags & CREATE_NEW_PROCESS_GROUP);
    PROCESS_INFORMATION process = {};
    BOOL started;
    if (SkipCurrentDirectoryInExeSearch()) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        started = CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, flags,
                                 NULL, NULL, &startup, &process);
    } else {
        started = StartFromSystemFolder(commandLine, flags, &process);
    }
    if (!started)
        return 0;

    int read = 0;
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process.hProcess, &code)) {
        *exitCode = code;
        read = 1;
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return read;
}
