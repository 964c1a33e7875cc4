// Child processes: CreateProcessA, WaitForSingleObject, GetExitCodeProcess,
// CloseHandle.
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
// folder is made the current directory for the time of CreateProcessA, so
// that the search visits it where it would have visited the current
// directory, and the original directory is passed as the child's current
// directory, so that STORECTL still starts where it would have. Without the
// system folder or the original directory the search cannot be made safe,
// and nothing is started.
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

int OsRunAndWait(char* commandLine, uint32_t creationFlags, uint32_t* exitCode)
{
    DWORD flags = NORMAL_PRIORITY_CLASS | (creationFlags & CREATE_NEW_PROCESS_GROUP);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started;
    if (SkipCurrentDirectoryInExeSearch()) {
        started = CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, flags,
                                 NULL, NULL, &startup, &process);
    } else {
        char system[MAX_PATH];
        char original[MAX_PATH];
        if (!FindSystemFolder(system) || !EnterFolder(system, original))
            return 0;
        started = CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, flags,
                                 NULL, original, &startup, &process);
        // The child already has its own current directory; a failure here
        // would only leave ours in the system folder.
        SetCurrentDirectoryA(original);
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
