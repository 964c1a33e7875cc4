// The operating-system seam of Storeshift.
//
// Everything the utility needs from the machine it runs on goes through the
// routines declared here. Exactly one backend is linked into a build:
// win32/ on Windows, a thin translation to the Win32 calls named beside each
// routine, and sandbox/ everywhere else, a simulated Windows machine kept in
// a folder (see docs/architecture.md). Nothing above this header includes a
// platform header, and nothing above it knows which backend it runs on.
//
// Conventions: routines that can fail return 1 on success and 0 on failure,
// or a null handle; strings are NUL-terminated; narrow strings are in the
// ANSI code page (Windows) or the user's locale (sandbox). The constants
// below carry the Win32 values so that the Win32 backend passes them
// through unchanged.
#ifndef STORESHIFT_PLATFORM_H
#define STORESHIFT_PLATFORM_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

// The calling convention of the product's libraries. The Windows build
// defines it as __stdcall; everywhere else there is only one convention.
#ifndef OS_WINAPI
#define OS_WINAPI
#endif

// The longest path the utility handles, with its terminating NUL (MAX_PATH).
enum { OS_MAX_PATH = 260 };

// ---- Registry, HKEY_LOCAL_MACHINE only -------------------------------------

typedef struct OsRegistryKey* OsKey;

// RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ). Null on failure.
OsKey OsOpenMachineKey(const char* subKey);

// RegQueryValueExA(key, name, NULL, NULL, buffer, size). *size holds the
// buffer's capacity in bytes on entry and the bytes stored on return. Fails
// when the value is missing or needs more than the capacity. The bytes are
// taken as stored: a terminating NUL is not guaranteed.
int OsQueryValue(OsKey key, const char* name, void* buffer, uint32_t* size);

// RegCloseKey.
void OsCloseKey(OsKey key);

// ---- Service control -------------------------------------------------------

typedef struct OsServiceHandle* OsService;

enum {
    OS_SERVICE_STOPPED = 1,
    OS_SERVICE_START_PENDING = 2,
    OS_SERVICE_STOP_PENDING = 3,
    OS_SERVICE_RUNNING = 4,
    OS_SERVICE_CONTINUE_PENDING = 5,
    OS_SERVICE_PAUSE_PENDING = 6,
    OS_SERVICE_PAUSED = 7
};

// The part of SERVICE_STATUS that the utility reads.
struct OsServiceStatus {
    uint32_t currentState;
    uint32_t checkPoint;
    uint32_t waitHint;  // milliseconds
    uint32_t win32ExitCode;  // the service's own exit code (dwWin32ExitCode)
};

// OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS). Null on failure.
OsService OsOpenServiceManager(void);

// OpenServiceA(manager, name, SERVICE_ALL_ACCESS). Null on failure.
OsService OsOpenService(OsService manager, const char* name);

// QueryServiceStatus.
int OsQueryServiceStatus(OsService service, struct OsServiceStatus* status);

// ControlService(service, SERVICE_CONTROL_STOP, status): the request also
// returns the service's latest status. A failed one leaves *status as it
// was, and may have stopped the service all the same.
int OsStopService(OsService service, struct OsServiceStatus* status);

// StartServiceA(service, 0, NULL).
int OsStartService(OsService service);

// CloseServiceHandle, for a manager handle as for a service handle.
void OsCloseService(OsService handle);

// Sleep.
void OsSleep(uint32_t milliseconds);

// GetTickCount: milliseconds since the system started. The count wraps
// every 49.7 days; a difference of two counts taken in uint32_t arithmetic
// is right across the wrap, for any interval shorter than that.
uint32_t OsTickCount(void);

// ---- Interrupts ----------------------------------------------------------

// SetConsoleCtrlHandler with a handler that only records the event: from now
// on Ctrl+C, Ctrl+Break and closing the console no longer end the process at
// once but are recorded, for the run to stop changing things at its next
// step and unwind what it changed. Logoff and shutdown never reach the
// handler: Windows sends them to services only, and ends an interactive
// program (one that, like this one, loads user32.dll) without them.
void OsCatchInterrupts(void);

// 1 once an interrupt has been recorded. Read by the one thread of the run;
// the handler does nothing else but set it (and OsConsoleClosing's record).
int OsInterruptRequested(void);

// Which events have been recorded, as OS_INTERRUPT_* bits (0: none), so
// that the run can say which one it acted on. Read as OsInterruptRequested.
enum {
    OS_INTERRUPT_CTRL_C = 1,         // CTRL_C_EVENT
    OS_INTERRUPT_CTRL_BREAK = 2,     // CTRL_BREAK_EVENT
    OS_INTERRUPT_CONSOLE_CLOSE = 4   // CTRL_CLOSE_EVENT
};
uint32_t OsInterruptsRecorded(void);

// 1 once the console is closing (CTRL_CLOSE_EVENT), which also records an
// interrupt. Nobody is left to answer a box, and Windows ends the process
// about 5 s after the event: the handler holds the close for that time, or
// until OsRunEnded, whichever comes first. A box on screen when the close
// comes is ended as refused (OK where OK is its only button).
int OsConsoleClosing(void);

// The run is over and nothing more will change: a close being held is let
// go. Called once, just before the process exits.
void OsRunEnded(void);

// ---- Files ---------------------------------------------------------------

typedef struct OsFileHandle* OsFile;

// DeleteFileA.
int OsDeleteFile(const char* path);

// MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING): renames a file
// within its volume, replacing a file at the target name in the same step,
// so that the target name always names one of the two files. Fails,
// changing nothing, when no file lies at source, or a folder at target.
int OsMoveFileReplacing(const char* source, const char* target);

// CreateHardLinkA(link, existing, NULL): a second name for the file itself
// (its contents, security descriptor and times are the file's, whichever
// name reaches it). Fails, changing nothing, when a file or folder lies at
// link, none at existing, or the volume has no hard links (FAT).
int OsLinkFile(const char* existing, const char* link);

// CopyFileA(source, target, TRUE): a new file with the same bytes and
// attributes. Fails when a file or folder lies at target.
int OsCopyFile(const char* source, const char* target);

// GetFileAttributesA: 1 when a file (not a folder) lies at path. Opens
// nothing, so it answers also while another process holds the file open.
int OsFileExists(const char* path);

// The attribute bits of OsFileAttributes and OsSetFileAttributes that the
// utility looks at or changes (FILE_ATTRIBUTE_READONLY, _DIRECTORY,
// _NORMAL): a read-only file can be renamed, but neither deleted nor
// replaced.
enum {
    OS_FILE_ATTRIBUTE_READONLY = 0x01,
    OS_FILE_ATTRIBUTE_DIRECTORY = 0x10,
    OS_FILE_ATTRIBUTE_NORMAL = 0x80,
    // The bits SetFileAttributesA takes: read-only, hidden, system,
    // archive, normal, temporary, offline, not content indexed.
    OS_FILE_ATTRIBUTES_SETTABLE = 0x31A7
};

// GetFileAttributesA: 1 with the attributes of the file or folder at path
// (a hard link's names share them), 0 when none can be read
// (INVALID_FILE_ATTRIBUTES). Opens nothing.
int OsFileAttributes(const char* path, uint32_t* attributes);

// SetFileAttributesA(path, attributes): gives the file at path these
// attributes, on every name of it; OS_FILE_ATTRIBUTE_NORMAL alone stands
// for none. Works while another process holds the file open.
int OsSetFileAttributes(const char* path, uint32_t attributes);

// CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL, NULL): fails while another process holds the file
// open. Null on failure (INVALID_HANDLE_VALUE).
OsFile OsOpenFileExclusive(const char* path);

// CloseHandle: 1 when the handle was closed. A close that fails may leave
// the file open, with the sharing it was opened with.
int OsCloseFile(OsFile file);

// GetPrivateProfileStringA(section, key, fallback, buffer, size, file):
// section and key match without regard to case; the value is cut to
// size - 1 characters and NUL-terminated; the fallback is copied when the
// file, the section or the key is missing. Returns the characters copied.
uint32_t OsReadProfileString(const char* section, const char* key,
                             const char* fallback, char* buffer,
                             uint32_t size, const char* file);

// ---- Text ----------------------------------------------------------------

// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...) with the used-default
// check: the text in the ANSI code page, the one CreateProcessA reads a
// command line in. 1 with the NUL-terminated text; 0, and an empty target,
// when it does not fit in capacity bytes or holds a character that the code
// page cannot represent.
int OsWideToAnsi(const wchar_t* text, char* target, size_t capacity);

// ---- Processes -----------------------------------------------------------

enum {
    // The child becomes the root of a console process group of its own,
    // which starts with Ctrl+C turned off (as by SetConsoleCtrlHandler(NULL,
    // TRUE)): a Ctrl+C on the shared console no longer reaches it. Ctrl+Break
    // still does, as it reaches every process of the console.
    OS_CREATE_NEW_PROCESS_GROUP = 0x00000200
};

// The exit code of a console process that Ctrl+C, Ctrl+Break or the closing
// console ended through its default handler (STATUS_CONTROL_C_EXIT).
#define OS_STATUS_CONTROL_C_EXIT 0xC000013Au

// CreateProcessA(NULL, commandLine, NULL, NULL, FALSE, NORMAL_PRIORITY_CLASS
// | creationFlags, NULL, NULL, ...), WaitForSingleObject(INFINITE),
// GetExitCodeProcess, then CloseHandle on the process and the thread.
// creationFlags is 0 (the child shares the console and its Ctrl+C) or
// OS_CREATE_NEW_PROCESS_GROUP. The program is the first word of the command
// line, found by the standard executable search without the current
// directory. Returns 1 and the exit code when the process ran and its exit
// code could be read; 0 when it could not be started or its exit code could
// not be read. commandLine is writable, as CreateProcessA requires.
//
// The child is created suspended (CREATE_SUSPENDED), and, when started is
// given, its process id and creation time (GetProcessTimes, the FILETIME as
// 64 bits) are handed to it before the child runs a single instruction: a
// 0 from started ends the child unrun (TerminateProcess) and fails the call.
// Otherwise its thread is resumed (ResumeThread) and waited for as above.
typedef int (*OsProcessStarted)(uint32_t processId, uint64_t creationTime);
int OsRunAndWait(char* commandLine, uint32_t creationFlags, OsProcessStarted started, uint32_t* exitCode);

// OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId),
// GetProcessTimes and WaitForSingleObject(INFINITE): waits until the process
// of that id and creation time has ended. 1 once it has, or when no such
// process runs (the id is nobody's, ERROR_INVALID_PARAMETER, or another
// process's, with another creation time); 0 when that cannot be told (the
// open is denied, the times cannot be read, the wait fails). A process whose
// every thread is still suspended (its starter ended before it resumed it)
// never ran, and is ended first (TerminateProcess), so that the wait ends.
int OsWaitForProcessEnd(uint32_t processId, uint64_t creationTime);

// The C runtime's own argument vector, when it is not the one main was
// given: MinGW's start-up code hands main copies of the argument strings
// and leaves the ones the C runtime parsed (__argv, on the C runtime's heap,
// the program's memory) in place for the whole run. Null when main's vector
// is the only one. Only ever read, or wiped where it holds a password.
char** OsRuntimeArguments(int* count);

// ---- Libraries -----------------------------------------------------------

typedef struct OsLibraryHandle* OsLibrary;
typedef void (*OsProc)(void);

// LoadLibraryA, with the current directory removed from the search first.
// Null on failure. A library is never released.
OsLibrary OsLoadLibrary(const char* name);

// GetProcAddress. Null when the library has no entry point of that name.
OsProc OsFindEntryPoint(OsLibrary library, const char* name);

// ---- Catalogue, message boxes, console -----------------------------------

// LoadStringW(GetModuleHandleA(NULL), id, buffer, capacity): at most
// capacity - 1 characters and a NUL. Returns the characters copied, 0 when
// the catalogue has no such id.
int OsLoadString(uint32_t id, wchar_t* buffer, int capacity);

enum {
    OS_MB_OK = 0x0,
    OS_MB_OKCANCEL = 0x1,
    OS_MB_YESNO = 0x4,
    OS_MB_ICONERROR = 0x10,
    OS_MB_ICONQUESTION = 0x20,
    OS_MB_ICONWARNING = 0x30,
    OS_MB_ICONINFORMATION = 0x40
};

enum { OS_IDOK = 1, OS_IDCANCEL = 2, OS_IDYES = 6, OS_IDNO = 7 };

// MessageBoxW(NULL, text, caption, style). 0 when the box failed to appear.
int OsMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style);

// Writes wide text to standard output: WriteConsoleW on a console, the
// text in the OEM code page through WriteFile when redirected.
void OsWriteConsoleWide(const wchar_t* text, size_t length);

// Writes narrow text to standard output through the same path (WriteFile),
// so that wide and narrow output keep their order.
void OsWriteConsoleNarrow(const char* text, size_t length);

// setlocale(LC_ALL, ".OCP"): the C runtime's conversions between narrow and
// wide text follow the system's OEM code page. The result is not reported.
void OsSetConsoleLocale(void);

// ---- Errors ----------------------------------------------------------------

// GetLastError: the Windows error code that the last failing seam call left
// (ERROR_FILE_NOT_FOUND 2, ERROR_ACCESS_DENIED 5, ERROR_ALREADY_EXISTS 183,
// ERROR_SERVICE_REQUEST_TIMEOUT 1053, ...). Read it right after the call
// that failed: a later failure replaces it. Cannot fail.
uint32_t OsLastError(void);

// ---- What the run log needs ----------------------------------------------

// GetModuleFileNameA(NULL, buffer, capacity): the full path of the running
// program. 0 when it fails or does not fit.
int OsProgramPath(char* buffer, uint32_t capacity);

// GetTempPathA: the user's temporary folder (TMP, else TEMP, else
// USERPROFILE, else the Windows folder), ending in a backslash. 0 when it
// fails or does not fit.
int OsTempFolder(char* buffer, uint32_t capacity);

// The part of SYSTEMTIME that the log writes.
struct OsTime {
    uint16_t year, month, day, hour, minute, second, milliseconds;
};

// GetLocalTime. Cannot fail.
void OsLocalTime(struct OsTime* time);

// The part of OSVERSIONINFOA that the log writes.
struct OsVersion {
    uint32_t major, minor, build;
    char servicePack[128];  // szCSDVersion, "" when none
};

// GetVersionExA.
int OsWindowsVersion(struct OsVersion* version);

// CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
// FILE_ATTRIBUTE_NORMAL, NULL): the file, made when missing, every write
// going to its end. Null on failure.
OsFile OsOpenForAppend(const char* path);

// CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, ...): a new empty
// file, replacing one of that name. Null on failure.
OsFile OsCreateFile(const char* path);

// WriteFile of all the bytes: 1 when every byte was written.
int OsWriteFile(OsFile file, const void* bytes, uint32_t length);

// ReadFile of at most capacity bytes from the current position: 1 with the
// count in *read, 0 at the end; 0 on failure.
int OsReadFile(OsFile file, void* buffer, uint32_t capacity, uint32_t* read);

// GetFileSize: 1 with the size in bytes (files below 4 GB).
int OsFileSize(OsFile file, uint32_t* size);

// ---- The rollback journal's file -------------------------------------------

// CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
// FILE_ATTRIBUTE_NORMAL, NULL): a new empty file that nobody else may open
// while the handle lives. Fails (ERROR_FILE_EXISTS) when anything lies at
// path. Null on failure.
OsFile OsCreateNewFile(const char* path);

// CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
// FILE_ATTRIBUTE_NORMAL, NULL): an existing file, read from its start and
// written at the current position, that nobody else may open while the
// handle lives. Null on failure; OsLastError tells ERROR_FILE_NOT_FOUND (2)
// when nothing lies at path, ERROR_SHARING_VIOLATION (32) while another
// process holds it, ERROR_ACCESS_DENIED (5) for a read-only file or a
// folder.
OsFile OsOpenFileForUpdate(const char* path);

// FlushFileBuffers: 1 once every byte written through the handle has been
// handed to the disk. What a power cut leaves of bytes written but not yet
// flushed is not known; a process that ends at once loses none on Windows.
int OsFlushFile(OsFile file);

// SetFilePointer(file, size, NULL, FILE_BEGIN) and SetEndOfFile: the file
// cut to its first size bytes, the next write going to its end.
int OsTruncateFile(OsFile file, uint32_t size);

#endif
