// Child processes: CreateProcessA (CreateProcessW in the fallback below),
// GetProcessTimes, ResumeThread, TerminateProcess where the start is called
// off, WaitForSingleObject, GetExitCodeProcess, CloseHandle; and the wait for
// a process of an earlier run: OpenProcess, GetProcessTimes,
// WaitForSingleObject.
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
// safe. The child is resumed only once the original directory is current
// again; where that fails it is ended before any of its code ran, and counts
// as not started, as the same failure counts as a failed load of a library
// (libraries.cpp).
//
// Every child starts suspended (CREATE_SUSPENDED), so that the caller can
// record which process it is before it runs a single instruction: a run
// that is ended while the child works leaves the child running, and the
// next run must wait for that very process (OsWaitForProcessEnd). A process
// id alone is reused once the process is gone and its handles closed; the id
// with the creation time (GetProcessTimes, 100 ns units since 1601, fixed
// for the process's life) names one process for good. A child whose times
// cannot be read, that the caller refuses, or whose thread cannot be
// resumed is ended unrun, waited for and counts as not started. Ending takes
// effect a moment after TerminateProcess returns: the wait sees it done.
// Where even TerminateProcess fails, the child stays suspended and never
// runs: a thread created suspended runs only when resumed.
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

// After windows.h, which later_windows.h brings.
#include <tlhelp32.h>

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

// Ends the suspended child before any of its code ran and closes both
// handles.
static void EndUnrun(PROCESS_INFORMATION* process)
{
    if (TerminateProcess(process->hProcess, 1))
        WaitForSingleObject(process->hProcess, INFINITE);
    CloseHandle(process->hProcess);
    CloseHandle(process->hThread);
}

// The fallback: the child started suspended from the system folder, in the
// original current directory. 1 with both handles in process and the child
// not yet resumed; 0 with nothing started.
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
        started = CreateProcessW(NULL, wideCommandLine, NULL, NULL, FALSE, creationFlags,
                                 NULL, original, &startup, process);
        returned = ReturnToFolder(original);
    }
    SecureZeroMemory(wideCommandLine, sizeof wideCommandLine);
    if (!started)
        return 0;
    if (returned)
        return 1;
    EndUnrun(process);
    return 0;
}

// The creation time of the process as one 64-bit count. 0 when it cannot be
// read.
static int ReadCreationTime(HANDLE process, uint64_t* creationTime)
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(process, &creation, &exit, &kernel, &user))
        return 0;
    *creationTime = static_cast<uint64_t>(creation.dwHighDateTime) << 32 | creation.dwLowDateTime;
    return 1;
}

int OsRunAndWait(char* commandLine, uint32_t creationFlags, OsProcessStarted started, uint32_t* exitCode)
{
    DWORD flags = NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED | (creationFlags & CREATE_NEW_PROCESS_GROUP);
    PROCESS_INFORMATION process = {};
    BOOL created;
    if (SkipCurrentDirectoryInExeSearch()) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        created = CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, flags,
                                 NULL, NULL, &startup, &process);
    } else {
        created = StartFromSystemFolder(commandLine, flags, &process);
    }
    if (!created)
        return 0;

    if (started != NULL) {
        uint64_t creationTime = 0;
        if (!ReadCreationTime(process.hProcess, &creationTime) ||
            !started(process.dwProcessId, creationTime)) {
            EndUnrun(&process);
            return 0;
        }
    }
    // A thread created suspended has a suspend count of 1: the resume that
    // finds it so lets it run.
    if (ResumeThread(process.hThread) != 1) {
        EndUnrun(&process);
        return 0;
    }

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

typedef HANDLE(WINAPI* CreateToolhelp32SnapshotEntry)(DWORD flags, DWORD processId);
typedef BOOL(WINAPI* Thread32Entry)(HANDLE snapshot, LPTHREADENTRY32 entry);
typedef HANDLE(WINAPI* OpenThreadEntry)(DWORD access, BOOL inherit, DWORD threadId);

// Whether every thread of the process is suspended: then it never ran.
// Each is suspended and resumed again at once, which tells its suspend
// count before (0: it runs) and leaves it as it was. 0 where that cannot be
// told (no Toolhelp, a thread that will not open).
static int EveryThreadSuspended(DWORD processId)
{
    CreateToolhelp32SnapshotEntry snapshotOf =
        FindLaterKernelFunction<CreateToolhelp32SnapshotEntry>("CreateToolhelp32Snapshot");
    Thread32Entry first = FindLaterKernelFunction<Thread32Entry>("Thread32First");
    Thread32Entry next = FindLaterKernelFunction<Thread32Entry>("Thread32Next");
    OpenThreadEntry openThread = FindLaterKernelFunction<OpenThreadEntry>("OpenThread");
    if (snapshotOf == NULL || first == NULL || next == NULL || openThread == NULL)
        return 0;
    HANDLE snapshot = snapshotOf(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    int threads = 0;
    int suspended = 1;
    for (BOOL more = first(snapshot, &entry); more && suspended; more = next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        ++threads;
        HANDLE thread = openThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (thread == NULL) {
            suspended = 0;
            break;
        }
        DWORD before = SuspendThread(thread);
        if (before != static_cast<DWORD>(-1))
            ResumeThread(thread);
        if (before == 0 || before == static_cast<DWORD>(-1))
            suspended = 0;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return suspended && threads > 0;
}

// SYNCHRONIZE for the wait, PROCESS_QUERY_INFORMATION for the times (Windows
// 2000 and XP know no PROCESS_QUERY_LIMITED_INFORMATION). A process that has
// ended but whose object another handle still keeps opens, reads its times
// and is signalled: the wait returns at once. OpenProcess fails with
// ERROR_INVALID_PARAMETER for an id that no process has (and for 0, the idle
// process, which is never a tool of ours); any other failure (access denied:
// a process of another session or user) leaves unknown whether that process
// is ours.
//
// A tool whose starter ended between recording it and resuming it stays
// suspended for ever (a thread created suspended runs only when resumed),
// and a wait for it would never end: one whose every thread is suspended
// never ran a single instruction of its own, and is ended (PROCESS_TERMINATE),
// which changes nothing, then waited for.
int OsWaitForProcessEnd(uint32_t processId, uint64_t creationTime)
{
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE, processId);
    if (process == NULL)
        return GetLastError() == ERROR_INVALID_PARAMETER ? 1 : 0;
    uint64_t created = 0;
    int ended;
    if (!ReadCreationTime(process, &created))
        ended = 0;
    else if (created != creationTime)
        ended = 1;  // the id is another process's now: ours has ended
    else {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && EveryThreadSuspended(processId))
            TerminateProcess(process, 1);
        ended = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0;
    }
    // What the close returns changes nothing the wait found; a failed close
    // leaves a handle to an ended process, nothing more.
    CloseHandle(process);
    return ended;
}
