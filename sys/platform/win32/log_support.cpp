// What the run log needs of Windows: GetModuleFileNameA, GetTempPathA,
// GetLocalTime, GetVersionExA, and the log file's own calls: CreateFileA
// (append, create), WriteFile, ReadFile, GetFileSize, MoveFileExA.
//
// The log is opened with FILE_APPEND_DATA and no FILE_WRITE_DATA, so each
// WriteFile lands at the file's end whoever else appended meanwhile.
// GetModuleFileNameA fills the buffer without a NUL when the path does not
// fit (Windows 2000 and XP): a result as long as the buffer counts as cut.
// MoveFileExA with MOVEFILE_REPLACE_EXISTING exists on the NT line from
// NT 3.1, Windows 2000 included.
#include "platform.h"

#include <string.h>
#include <windows.h>

int OsProgramPath(char* buffer, uint32_t capacity)
{
    if (capacity == 0)
        return 0;
    DWORD length = GetModuleFileNameA(NULL, buffer, capacity);
    if (length == 0 || length >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

int OsTempFolder(char* buffer, uint32_t capacity)
{
    if (capacity == 0)
        return 0;
    DWORD length = GetTempPathA(capacity, buffer);
    if (length == 0 || length >= capacity) {
        buffer[0] = '\0';
        return 0;
    }
    return 1;
}

void OsLocalTime(struct OsTime* time)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    time->year = now.wYear;
    time->month = now.wMonth;
    time->day = now.wDay;
    time->hour = now.wHour;
    time->minute = now.wMinute;
    time->second = now.wSecond;
    time->milliseconds = now.wMilliseconds;
}

int OsWindowsVersion(struct OsVersion* version)
{
    OSVERSIONINFOA info;
    memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info))
        return 0;
    version->major = info.dwMajorVersion;
    version->minor = info.dwMinorVersion;
    version->build = info.dwBuildNumber;
    // Neither field's NUL is taken on trust; msvcrt.dll of Windows 2000 has
    // no strnlen.
    size_t length = 0;
    while (length < sizeof info.szCSDVersion && length + 1 < sizeof version->servicePack &&
           info.szCSDVersion[length] != '\0')
        ++length;
    memcpy(version->servicePack, info.szCSDVersion, length);
    version->servicePack[length] = '\0';
    return 1;
}

static OsFile FromHandle(HANDLE file)
{
    return file == INVALID_HANDLE_VALUE ? NULL : reinterpret_cast<OsFile>(file);
}

OsFile OsOpenForAppend(const char* path)
{
    return FromHandle(CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
}

OsFile OsCreateFile(const char* path)
{
    return FromHandle(CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL));
}

int OsWriteFile(OsFile file, const void* bytes, uint32_t length)
{
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(file), bytes, length, &written, NULL) &&
           written == length;
}

int OsReadFile(OsFile file, void* buffer, uint32_t capacity, uint32_t* read)
{
    DWORD count = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, capacity, &count, NULL))
        return 0;
    *read = count;
    return 1;
}

int OsFileSize(OsFile file, uint32_t* size)
{
    DWORD high = 0;
    DWORD low = GetFileSize(reinterpret_cast<HANDLE>(file), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    if (high != 0)
        return 0;
    *size = low;
    return 1;
}
