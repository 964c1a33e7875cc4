// Libraries: LoadLibraryA and GetProcAddress.
//
// The utility runs elevated and loads the product's support library by its
// bare name, so a DLL of that name planted in the current directory must not
// be loaded in its place. SetDllDirectoryA with a folder replaces the current
// directory in the standard search by that folder and keeps everything else:
// the folder of Storeshift.exe, the system folders, the Windows folder and
// PATH, where the product's folder usually is. We name the system folder,
// which the search visits anyway. (SetDllDirectoryA("") is the documented
// way on Windows, but Wine 8 treats an empty directory as none set and keeps
// searching the current directory; SetDefaultDllDirectories would drop PATH.)
//
// A library is never released: the utility keeps the support library until
// the process ends.
#include "platform.h"

#include <windows.h>

static void SkipCurrentDirectoryInDllSearch(void)
{
    char system[MAX_PATH];
    UINT length = GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    SetDllDirectoryA(system);
}

OsLibrary OsLoadLibrary(const char* name)
{
    SkipCurrentDirectoryInDllSearch();
    return reinterpret_cast<OsLibrary>(LoadLibraryA(name));
}

OsProc OsFindEntryPoint(OsLibrary library, const char* name)
{
    return reinterpret_cast<OsProc>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
