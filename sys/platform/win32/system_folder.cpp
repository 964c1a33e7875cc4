// Stepping into the system folder and back (system_folder.h).
#include "system_folder.h"

int FindSystemFolder(char* folder)
{
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    // On success the length leaves out the NUL; when the path does not fit it is the size needed,
    // NUL included.
    if (length == 0 || length >= MAX_PATH) {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

int EnterFolder(const char* folder, wchar_t* original)
{
    // Read before the change: afterwards the original could no longer be asked for.
    DWORD length = GetCurrentDirectoryW(MAX_PATH, original);
    if (length == 0 || length >= MAX_PATH) {
        original[0] = L'\0';
        return 0;
    }
    return SetCurrentDirectoryA(folder) ? 1 : 0;
}

int ReturnToFolder(const wchar_t* original)
{
    return SetCurrentDirectoryW(original) ? 1 : 0;
}
