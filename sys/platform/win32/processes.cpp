// Child processes: CreateProcessA, WaitForSingleObject, GetExitCodeProcess,
// CloseHandle.
//
// The utility runs elevated and starts the product's tool by its bare name,
// so a program of that name planted in the current directory must not run in
// its place. Setting NoDefaultCurrentDirectoryInExePath in our own
// environment is the documented way to drop the current directory from
// CreateProcess's search (the folder of Storeshift.exe, the system folders
// and PATH stay); Wine 8 honours it the same way. The variable is inherited
// by the child, which is harmless: it only narrows the child's own searches.
//
// The exit code is read only after the wait has seen the process end, so
// STILL_ACTIVE is never mistaken for an exit code. Both handles are closed
// on every path once the process has started.
#include "platform.h"

#include <windows.h>

static void SkipCurrentDirectoryInExeSearch(void)
{
    SetEnvironmentVariableA("NoDefaultCurrentDirectoryInExePath", "1");
}

int OsRunAndWait(char* commandLine, uint32_t* exitCode)
{
    SkipCurrentDirectoryInExeSearch();

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS,
                        NULL, NULL, &startup, &process))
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
