// The testbed seam (common/testbed_os.h) on Windows: the stand-ins' files,
// the product's registry values and their secrets, on the real machine.
//
// Windows and Wine alike: paths are taken as they are; the registry is the
// machine's own under HKEY_LOCAL_MACHINE; secrets are sealed with the data
// protection API for the current user, so a sealed secret copied to another
// machine or user does not open. Every handle is closed before a routine
// returns.
#include "testbed_os.h"
#include "wide_text.h"

#include <windows.h>
#include <stdlib.h>
#include <wincrypt.h>

#include <algorithm>
#include <string.h>

namespace {

const char ProductKey[] = "SOFTWARE\\Vantrel\\TARN";

int WriteAll(HANDLE file, const std::string& content)
{
    size_t done = 0;
    while (done < content.size()) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(content.size() - done, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(file, content.data() + done, piece, &written, NULL) || written == 0)
            return 0;
        done += written;
    }
    return 1;
}

int LessIgnoringCase(const std::string& a, const std::string& b)
{
    return CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

}  // namespace

int TestbedFindMachine(void)
{
    return 1;
}

int TestbedReadFile(const char* path, std::string* content)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    std::string bytes;
    char piece[4096];
    DWORD got = 0;
    int ok = 1;
    for (;;) {
        if (!ReadFile(file, piece, sizeof piece, &got, NULL)) {
            ok = 0;
            break;
        }
        if (got == 0)
            break;
        bytes.append(piece, got);
    }
    CloseHandle(file);
    if (ok)
        content->swap(bytes);
    return ok;
}

int TestbedWriteFile(const char* path, const std::string& content, int /*ownerOnly*/)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int ok = WriteAll(file, content);
    CloseHandle(file);
    return ok;
}

// Several processes append to the same logs one after the other (the
// utility's support library, each STORECTL run). Appends share the file for
// writing, since each write lands at the end as a whole, and retry for a
// moment on a sharing violation: under Wine a process that has just ended may
// still hold its handle while the next one starts.
int TestbedAppendFile(const char* path, const std::string& content)
{
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 50; ++attempt) {
        file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION)
            break;
        Sleep(20);
    }
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    int ok = WriteAll(file, content);
    CloseHandle(file);
    return ok;
}

int TestbedDeleteFile(const char* path)
{
    return DeleteFileA(path) ? 1 : 0;
}

int TestbedCreateFolder(const char* path)
{
    std::string folder(path);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    if (folder.empty())
        return 0;
    DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t slash = folder.find_last_of("\\/");
    // "C:" or a bare name has no parent to make first.
    if (slash != std::string::npos && slash > 0 && folder[slash - 1] != ':')
        if (!TestbedCreateFolder(folder.substr(0, slash).c_str()))
            return 0;
    if (CreateDirectoryA(folder.c_str(), NULL))
        return 1;
    return GetLastError() == ERROR_ALREADY_EXISTS;
}

int TestbedListFiles(const char* folder, std::vector<std::string>* names)
{
    std::string pattern(folder);
    if (!pattern.empty() && pattern.back() != '\\')
        pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern.c_str(), &found);
    std::vector<std::string> files;
    if (search == INVALID_HANDLE_VALUE) {
        // An empty folder still has "." and ".."; no match means no folder.
        return 0;
    }
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            files.push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(files.begin(), files.end(), LessIgnoringCase);
    names->swap(files);
    return 1;
}

int TestbedReadProductValue(const char* name, std::string* value)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD size = 0;
    int ok = 0;
    if (RegQueryValueExA(key, name, NULL, NULL, NULL, &size) == ERROR_SUCCESS) {
        std::string bytes(size, '\0');
        if (RegQueryValueExA(key, name, NULL, NULL,
                             reinterpret_cast<BYTE*>(bytes.empty() ? NULL : &bytes[0]),
                             &size) == ERROR_SUCCESS) {
            bytes.resize(size);
            size_t end = bytes.find('\0');
            if (end != std::string::npos)
                bytes.resize(end);
            value->swap(bytes);
            ok = 1;
        }
    }
    RegCloseKey(key);
    return ok;
}

int TestbedWriteProductValue(const char* name, const char* text)
{
    HKEY key = NULL;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, ProductKey, 0, NULL, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE, NULL, &key, NULL) != ERROR_SUCCESS)
        return 0;
    LONG result = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(strlen(text) + 1));
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

int TestbedProtectSecret(const std::string& clear, std::string* sealed)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(clear.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()));
    DATA_BLOB out = {};
    if (!CryptProtectData(&in, L"TARN secret", NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return 0;
    sealed->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return 1;
}

int TestbedUnprotectSecret(const std::string& sealed, std::string* clear)
{
    DATA_BLOB in;
    in.cbData = static_cast<DWORD>(sealed.size());
    in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()));
    DATA_BLOB out = {};
    if (!CryptUnprotectData(&in, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return 0;
    clear->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return 1;
}

std::string TestbedArgumentText(const char* argument)
{
    int length = MultiByteToWideChar(CP_ACP, 0, argument, -1, NULL, 0);
    if (length <= 0)
        return std::string();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(CP_ACP, 0, argument, -1, &wide[0], length) <= 0)
        return std::string();
    return TestbedUtf8OfWide(wide.c_str());
}

void TestbedCloseConsole(void)
{
    HWND console = GetConsoleWindow();
    if (console != NULL)
        PostMessageA(console, WM_CLOSE, 0, 0);
    // Windows ends this program through its default handler within moments.
    Sleep(5000);
}

void TestbedIgnoreCtrlC(void)
{
    SetConsoleCtrlHandler(NULL, TRUE);
}

void TestbedStartDelay(void)
{
    // Nothing on Windows asks a tool to be slow.
}

void TestbedEndAsInterrupted(void)
{
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

void TestbedInterruptConsole(void)
{
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    // Windows delivers the event on a thread it starts in each process of
    // the console; give the parent's handler the time to run (and ours, the
    // default one, the time to end this program when Ctrl+C is on here).
    Sleep(1000);
}

// exit() flushes the C runtime's streams first, then hands all 32 bits to
// ExitProcess.
void TestbedExit(int code)
{
    exit(code);
}
