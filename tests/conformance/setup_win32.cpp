// The conformance table's machine on Windows (the Wine suite's prefix): the
// case folder C:\conf on the real drive, the case key under
// HKEY_LOCAL_MACHINE\SOFTWARE, the process's own PATH, and a service
// registered with the service control manager and never started.
#include "machine_setup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

// SetupBegin removes the service by this name, so a case has to hand SetupStoppedService the same
// one for it to be cleared away.
const char kServiceName[] = "StoreshiftConformance";

// The holders' handles: a handle of this process stands for another
// process's, as sharing is checked handle by handle.
enum { MaxHolders = 4 };
// NULL marks a free slot, and static storage starts out so. A failed CreateFileA gives
// INVALID_HANDLE_VALUE instead, which SetupHolder does not store.
HANDLE holders[MaxHolders];

std::string childProgram;

// The length -1 makes the conversion include the NUL, so buffer can be read as a string. A text
// too long for the buffer yields 0 and an empty result.
std::wstring Wide(const char* text) {
    wchar_t buffer[MAX_PATH * 2];
    int length = MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, MAX_PATH * 2);
    return length > 0 ? std::wstring(buffer) : std::wstring();
}

// Empties a folder and removes it, read-only files included.
void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            // Without this the recursion would enter the same folder again and again.
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                // DeleteFileA refuses a read-only file, so the attribute goes first.
                SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &found));
        // An open search keeps the folder in use, so it has to be closed before RemoveDirectoryA.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

// Starts at index 3, past "C:\", and creates a folder at each backslash and at the end:
// "C:\conf\a" makes "C:\conf" at 7 and "C:\conf\a" at 9. Folders that exist just make the call
// fail, which is ignored.
void MakeFolders(const std::string& path) {
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), NULL);
}

// A file directly on the drive, "C:\a", gives "C:", which is too short for MakeFolders to do
// anything.
std::string Parent(const char* path) {
    std::string text = path;
    size_t slash = text.rfind('\\');
    return slash == std::string::npos ? text : text.substr(0, slash);
}

void RemoveService(void) {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    SC_HANDLE service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    if (service) {
        // This only marks the service; it disappears once its last handle is closed, hence the
        // close that follows here and the one in SetupStoppedService.
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

}  // namespace

int SetupMachine(const char* programPath) {
    std::string folder = Parent(programPath);
    childProgram = folder + "\\conformance_child.exe";
    // Without the child program SetupChildProgram would have nothing to copy, so the setup fails
    // here at the start.
    return GetFileAttributesA(childProgram.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void SetupBegin(void) {
    // Comes before RemoveTree: a file held without delete sharing could not be deleted, and its
    // folder would stay.
    SetupReleaseHolders();
    RemoveTree(CASE_FOLDER);
    CreateDirectoryA(CASE_FOLDER, NULL);
    // Deleting the key takes its values along, and the call below makes it anew without any. The
    // handle is of no further use and is closed at once.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, CASE_KEY);
    HKEY key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, CASE_KEY, 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) ==
        ERROR_SUCCESS)
        RegCloseKey(key);
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    SetEnvironmentVariableA("PATH", (std::string(windows) + "\\system32;" + windows).c_str());
    RemoveService();
}

void SetupFile(const char* path, const std::string& bytes) {
    MakeFolders(Parent(path));
    // CREATE_ALWAYS empties an existing file but fails on a read-only one, so SetupReadOnly has to
    // come after the bytes are written.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
}

void SetupFolder(const char* path) { MakeFolders(path); }

void SetupReadOnly(const char* path) { SetFileAttributesA(path, FILE_ATTRIBUTE_READONLY); }

void SetupRegistryText(const char* name, const wchar_t* text) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CASE_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    std::wstring wideName = Wide(name);
    // The wide call keeps characters that the ANSI code page lacks. The size counts bytes with the
    // NUL: L"AB" is (2 + 1) * 2 = 6.
    RegSetValueExW(key, wideName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void SetupSearchPath(const char* path) {
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, MAX_PATH);
    // Built afresh from the system folders, so a second call replaces the first one's path instead
    // of adding to it.
    SetEnvironmentVariableA("PATH", (std::string(windows) + "\\system32;" + windows + ";" + path).c_str());
}

void SetupChildProgram(const char* path) {
    MakeFolders(Parent(path));
    // FALSE lets the copy replace a file already there.
    CopyFileA(childProgram.c_str(), path, FALSE);
}

void SetupStoppedService(const char* name) {
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (!manager) return;
    // Quoted, because the service manager would otherwise split a path with blanks at the first
    // one.
    std::string binary = "\"" + childProgram + "\"";
    SC_HANDLE service = CreateServiceA(manager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, binary.c_str(), NULL,
                                       NULL, NULL, NULL, NULL);
    if (service) CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

std::string ListFolder(const char* path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((std::string(path) + "\\*").c_str(), &found);
    // An empty folder below the root still yields "." and "..", so it passes here and lists as an
    // empty string, unlike a missing one.
    if (search == INVALID_HANDLE_VALUE) return "-";
    std::vector<std::string> names;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..") continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
            name += "(ro)";
        names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    return list;
}

// Swaps the process's standard output handle for a file, so write has to fetch that handle while
// it runs. The file lies in the case folder and is deleted before the return, to stay out of a
// later ListFolder.
std::string CaptureRedirectedOutput(void (*write)(void)) {
    const char* path = CASE_FOLDER "\\console.out";
    HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return "(no file)";
    HANDLE original = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    write();
    SetStdHandle(STD_OUTPUT_HANDLE, original);
    std::string bytes;
    // Reading and writing share one file position, which write left behind its last byte.
    SetFilePointer(file, 0, NULL, FILE_BEGIN);
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    DeleteFileA(path);
    return bytes;
}

uint32_t SetupOwnProcessId(void) { return GetCurrentProcessId(); }

int RunningOnWine(void) {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    // Wine's ntdll exports this function and Windows' own does not. The handle from
    // GetModuleHandleA adds no reference, so there is nothing to free.
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != NULL;
}

// Takes the first free slot and tries once, whether or not the open succeeds. With all four slots
// in use the call does nothing.
void SetupHolder(const char* path, int shareDelete) {
    DWORD share = shareDelete ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ;
    for (HANDLE& holder : holders) {
        if (holder) continue;
        HANDLE file = CreateFileA(path, GENERIC_READ, share, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE) holder = file;
        return;
    }
}

void SetupReleaseHolders(void) {
    for (HANDLE& holder : holders) {
        if (holder) CloseHandle(holder);
        // Cleared so that the next release, which SetupBegin makes for each case, does not close
        // the handle twice.
        holder = NULL;
    }
}
