// The Windows calls the backend's routines rest on, for the fault sweep's
// executable (fault_layer.h): each fails as it fails on Windows, with its
// documented failure result and a last error that Windows gives for it, when
// the seam call it serves is the one to fail; else it is the real call. A
// failed close leaves its handle open, as on Windows; a failed
// GetPrivateProfileStringA reads as a file that could not be opened, which
// Windows answers with the fallback. Where one Windows call serves several
// routines (CreateFileA, WriteFile, CloseHandle), it fails only for the
// routine whose call is armed, with that routine's error.
#include "fault_state.h"

#include <locale.h>
#include <string.h>

LONG WINAPI FaultyRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result) {
    if (FaultTakes("OsOpenMachineKey", ERROR_ACCESS_DENIED)) return ERROR_ACCESS_DENIED;
    return RegOpenKeyExA(key, subKey, options, access, result);
}

LONG WINAPI FaultyRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size) {
    // The value gone between the product's write and this read.
    if (FaultTakes("OsQueryValue", ERROR_FILE_NOT_FOUND)) return ERROR_FILE_NOT_FOUND;
    return RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WINAPI FaultyRegCloseKey(HKEY key) {
    if (FaultTakes("OsCloseKey", ERROR_INVALID_HANDLE)) return ERROR_INVALID_HANDLE;
    return RegCloseKey(key);
}

SC_HANDLE WINAPI FaultyOpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access) {
    if (FaultTakes("OsOpenServiceManager", ERROR_ACCESS_DENIED)) return NULL;
    return OpenSCManagerA(machine, database, access);
}

SC_HANDLE WINAPI FaultyOpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access) {
    if (FaultTakes("OsOpenService", ERROR_ACCESS_DENIED)) return NULL;
    return OpenServiceA(manager, name, access);
}

BOOL WINAPI FaultyQueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status) {
    if (FaultTakes("OsQueryServiceStatus", ERROR_ACCESS_DENIED)) return FALSE;
    return QueryServiceStatus(service, status);
}

BOOL WINAPI FaultyControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status) {
    // The control is not sent: the service cannot accept it now.
    if (FaultTakes("OsStopService", ERROR_SERVICE_CANNOT_ACCEPT_CTRL)) return FALSE;
    return ControlService(service, control, status);
}

BOOL WINAPI FaultyStartServiceA(SC_HANDLE service, DWORD count, LPCSTR* arguments) {
    if (FaultTakes("OsStartService", ERROR_ACCESS_DENIED)) return FALSE;
    return StartServiceA(service, count, arguments);
}

BOOL WINAPI FaultyCloseServiceHandle(SC_HANDLE handle) {
    if (FaultTakes("OsCloseService", ERROR_INVALID_HANDLE)) return FALSE;
    return CloseServiceHandle(handle);
}

BOOL WINAPI FaultyDeleteFileA(LPCSTR path) {
    if (FaultTakes("OsDeleteFile", ERROR_ACCESS_DENIED)) return FALSE;
    return DeleteFileA(path);
}

BOOL WINAPI FaultyMoveFileExA(LPCSTR source, LPCSTR target, DWORD flags) {
    // The target is held open without FILE_SHARE_DELETE, or read-only.
    if (FaultTakes("OsMoveFileReplacing", ERROR_ACCESS_DENIED)) return FALSE;
    return MoveFileExA(source, target, flags);
}

BOOL WINAPI FaultyCreateHardLinkA(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security) {
    // A FAT volume, which has no hard links.
    if (FaultTakes("OsLinkFile", ERROR_INVALID_FUNCTION)) return FALSE;
    return CreateHardLinkA(link, existing, security);
}

BOOL WINAPI FaultyCopyFileA(LPCSTR source, LPCSTR target, BOOL failIfExists) {
    if (FaultTakes("OsCopyFile", ERROR_ACCESS_DENIED)) return FALSE;
    return CopyFileA(source, target, failIfExists);
}

DWORD WINAPI FaultyGetFileAttributesA(LPCSTR path) {
    if (FaultTakes("OsFileExists", ERROR_ACCESS_DENIED) || FaultTakes("OsFileAttributes", ERROR_ACCESS_DENIED))
        return INVALID_FILE_ATTRIBUTES;
    return GetFileAttributesA(path);
}

BOOL WINAPI FaultySetFileAttributesA(LPCSTR path, DWORD attributes) {
    if (FaultTakes("OsSetFileAttributes", ERROR_ACCESS_DENIED)) return FALSE;
    return SetFileAttributesA(path, attributes);
}

HANDLE WINAPI FaultyCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Another process holds the file open.
    if (FaultTakes("OsOpenFileExclusive", ERROR_SHARING_VIOLATION)) return INVALID_HANDLE_VALUE;
    // The folder denies the user the new file or the append.
    if (FaultTakes("OsOpenForAppend", ERROR_ACCESS_DENIED) || FaultTakes("OsCreateFile", ERROR_ACCESS_DENIED) ||
        FaultTakes("OsCreateNewFile", ERROR_ACCESS_DENIED))
        return INVALID_HANDLE_VALUE;
    // Another run holds the journal's file open.
    if (FaultTakes("OsOpenFileForUpdate", ERROR_SHARING_VIOLATION)) return INVALID_HANDLE_VALUE;
    return CreateFileA(path, access, share, security, disposition, flags, templateFile);
}

BOOL WINAPI FaultyCloseHandle(HANDLE handle) {
    if (FaultTakes("OsCloseFile", ERROR_INVALID_HANDLE)) return FALSE;
    return CloseHandle(handle);
}

// The disk refuses the write-back: a removed or failing drive.
BOOL WINAPI FaultyFlushFileBuffers(HANDLE file) {
    if (FaultTakes("OsFlushFile", ERROR_WRITE_FAULT)) return FALSE;
    return FlushFileBuffers(file);
}

// The file pointer has moved; the end stays where it was.
BOOL WINAPI FaultySetEndOfFile(HANDLE file) {
    if (FaultTakes("OsTruncateFile", ERROR_WRITE_FAULT)) return FALSE;
    return SetEndOfFile(file);
}

BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD capacity, LPDWORD read, LPOVERLAPPED overlapped) {
    // A device error under the file.
    if (FaultTakes("OsReadFile", ERROR_GEN_FAILURE)) {
        if (read) *read = 0;
        return FALSE;
    }
    return ReadFile(file, buffer, capacity, read, overlapped);
}

DWORD WINAPI FaultyGetFileSize(HANDLE file, LPDWORD high) {
    if (FaultTakes("OsFileSize", ERROR_INVALID_HANDLE)) return INVALID_FILE_SIZE;
    return GetFileSize(file, high);
}

DWORD WINAPI FaultyGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity) {
    // A path longer than the buffer: Windows fills the buffer with the
    // path's start (Vista and later end it with a NUL in the last byte)
    // and returns the capacity.
    int fails = FaultTakes("OsProgramPath", ERROR_INSUFFICIENT_BUFFER);
    DWORD length = GetModuleFileNameA(module, buffer, capacity);
    if (!fails || capacity == 0) return length;
    buffer[capacity - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return capacity;
}

DWORD WINAPI FaultyGetTempPathA(DWORD capacity, LPSTR buffer) {
    // TMP names a folder longer than the buffer: Windows copies nothing and
    // returns the size the path needs, which is more than the capacity.
    if (FaultTakes("OsTempFolder", ERROR_INSUFFICIENT_BUFFER)) return capacity + 1;
    return GetTempPathA(capacity, buffer);
}

BOOL WINAPI FaultyGetVersionExA(LPOSVERSIONINFOA info) {
    if (FaultTakes("OsWindowsVersion", ERROR_INSUFFICIENT_BUFFER)) return FALSE;
    return GetVersionExA(info);
}

DWORD WINAPI FaultyGetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                                            DWORD size, LPCSTR file) {
    if (!FaultTakes("OsReadProfileString", ERROR_SHARING_VIOLATION))
        return GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
    // The file could not be opened: Windows copies the fallback, its
    // trailing blanks dropped, cut to size - 1 characters.
    const char* text = fallback ? fallback : "";
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    if (size == 0) return 0;
    if (length > size - 1) length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<DWORD>(length);
}

int WINAPI FaultyWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR target,
                                     int capacity, LPCCH defaultChar, LPBOOL usedDefault) {
    if (FaultTakes("OsWideToAnsi", ERROR_INSUFFICIENT_BUFFER)) return 0;
    return WideCharToMultiByte(codePage, flags, text, length, target, capacity, defaultChar, usedDefault);
}

BOOL WINAPI FaultyCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags,
                                 LPVOID environment, LPCSTR folder, LPSTARTUPINFOA startup,
                                 LPPROCESS_INFORMATION process) {
    // The program is not found where the search looks.
    if (FaultTakes("OsRunAndWait", ERROR_FILE_NOT_FOUND)) return FALSE;
    return CreateProcessA(application, commandLine, processSecurity, threadSecurity, inherit, flags, environment,
                          folder, startup, process);
}

// The start of the Windows 2000 and XP fallback (processes.cpp): it fails
// while the system folder is current, which is then left as it is left
// after a real failure.
BOOL WINAPI FaultyCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags,
                                 LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                 LPPROCESS_INFORMATION process) {
    if (FaultTakes("OsRunAndWait", ERROR_FILE_NOT_FOUND)) return FALSE;
    return CreateProcessW(application, commandLine, processSecurity, threadSecurity, inherit, flags, environment,
                          folder, startup, process);
}

// Never failed: a thread created suspended resumes. After the resume of the
// tool run that "end-in-tool N" names, the process ends here while the
// child runs on.
DWORD WINAPI FaultyResumeThread(HANDLE thread) {
    DWORD count = ResumeThread(thread);
    if (count != static_cast<DWORD>(-1)) FaultToolResumed();
    return count;
}

// The earlier run's tool is a process of another user or session.
HANDLE WINAPI FaultyOpenProcess(DWORD access, BOOL inherit, DWORD processId) {
    if (FaultTakes("OsWaitForProcessEnd", ERROR_ACCESS_DENIED)) return NULL;
    return OpenProcess(access, inherit, processId);
}

HMODULE WINAPI FaultyLoadLibraryA(LPCSTR name) {
    if (FaultTakes("OsLoadLibrary", ERROR_MOD_NOT_FOUND)) return NULL;
    return LoadLibraryA(name);
}

FARPROC WINAPI FaultyGetProcAddress(HMODULE library, LPCSTR name) {
    if (FaultTakes("OsFindEntryPoint", ERROR_PROC_NOT_FOUND)) return NULL;
    return GetProcAddress(library, name);
}

int WINAPI FaultyLoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity) {
    if (FaultTakes("OsLoadString", ERROR_RESOURCE_NAME_NOT_FOUND)) return 0;
    return LoadStringW(instance, id, buffer, capacity);
}

int WINAPI FaultyMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style) {
    // MessageBoxW returns 0 when there is not enough memory for the box.
    int failed = FaultTakes("OsMessageBox", ERROR_NOT_ENOUGH_MEMORY);
    int answered = FaultAnsweredBox(text, caption, style, failed);
    if (answered >= 0) return answered;
    return failed ? 0 : MessageBoxW(owner, text, caption, style);
}

namespace {

int WriteFails(void) {
    return FaultTakes("OsWriteConsoleWide", ERROR_INVALID_HANDLE) ||
           FaultTakes("OsWriteConsoleNarrow", ERROR_INVALID_HANDLE);
}

}  // namespace

BOOL WINAPI FaultyWriteConsoleW(HANDLE output, const VOID* text, DWORD length, LPDWORD written, LPVOID reserved) {
    if (WriteFails()) {
        if (written) *written = 0;
        return FALSE;
    }
    return WriteConsoleW(output, text, length, written, reserved);
}

BOOL WINAPI FaultyWriteConsoleA(HANDLE output, const VOID* text, DWORD length, LPDWORD written, LPVOID reserved) {
    if (WriteFails()) {
        if (written) *written = 0;
        return FALSE;
    }
    return WriteConsoleA(output, text, length, written, reserved);
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written, LPOVERLAPPED overlapped) {
    // Redirected output, or the run log, on a full disk.
    if (FaultTakes("OsWriteConsoleWide", ERROR_DISK_FULL) || FaultTakes("OsWriteConsoleNarrow", ERROR_DISK_FULL) ||
        FaultTakes("OsWriteFile", ERROR_DISK_FULL)) {
        if (written) *written = 0;
        return FALSE;
    }
    return WriteFile(file, bytes, length, written, overlapped);
}

BOOL WINAPI FaultySetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    BOOL done = SetConsoleCtrlHandler(handler, add);
    if (done && add && handler != NULL) FaultKeepControlHandler(handler);
    return done;
}

char* FaultySetlocale(int category, const char* locale) {
    if (FaultTakes("OsSetConsoleLocale", ERROR_INVALID_PARAMETER)) return NULL;
    return setlocale(category, locale);
}
