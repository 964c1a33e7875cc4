// The helpers of the fallbacks (later_windows.h): the system folder, and
// stepping into a folder while keeping the current directory to go back to.
#include "later_windows.h"

int FindSystemFolder(char* folder)
{
    UINT length = GetSystemDirectoryA(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        folder[0] = '\0';
        return 0;
    }
    return 1;
}

int EnterFolder(const char* folder, char* original)
{
    DWORD length = GetCurrentDirectoryA(MAX_PATH, original);
    if (length == 0 || length >= MAX_PATH) {
        original[0] = '\0';
        return 0;
    }
    return SetCurrentDirectoryA(folder) ? 1 : 0;
}
