// Libraries: LoadLibraryA and GetProcAddress.
//
// The utility runs elevated and loads the product's support library by its
// bare name, so a DLL of that name planted in the current directory must not
// be loaded in its place.
//
// Where kernel32 has SetDllDirectoryA (XP SP1, Server 2003 and later), it is
// given the system folder: that replaces the current directory in the
// standard search by a folder the search visits anyway and keeps everything
// else, the folder of Storeshift.exe, the system folders, the Windows folder
// and PATH, where the product's folder usually is. (SetDllDirectoryA("") is
// the documented way on Windows, but Wine 8 treats an empty directory as none
// set and keeps searching the current directory; SetDefaultDllDirectories
// would drop PATH.)
//
// Where it is missing (Windows 2000, XP before SP1), the system folder is
// made the current directory for the time of LoadLibraryA and the original
// one made current again after it (system_folder.h): the search then visits
// the system folder where it would have visited the current directory, in
// either search mode.
//
// Either way the search cannot be made safe without the system folder, and a
// current directory that cannot be made current again would become
// STORECTL's: both count as a failed load, as the same failure counts as a
// STORECTL that could not be started (processes.cpp). A library is never
// released: the utility keeps the support library until the process ends.
#include "platform.h"

#include "later_windows.h"
#include "system_folder.h"

typedef BOOL(WINAPI* SetDllDirectoryEntry)(LPCSTR folder);

OsLibrary OsLoadLibrary(const char* name)
{
    char system[MAX_PATH];
    if (!FindSystemFolder(system))
        return NULL;

    SetDllDirectoryEntry setDllDirectory = FindLaterKernelFunction<SetDllDirectoryEntry>("SetDllDirectoryA");
    if (setDllDirectory != NULL && setDllDirectory(system))
        return reinterpret_cast<OsLibrary>(LoadLibraryA(name));

    wchar_t original[MAX_PATH];
    if (!EnterFolder(system, original))
        return NULL;
    HMODULE library = LoadLibraryA(name);
    if (!ReturnToFolder(original))
        return NULL;
    return reinterpret_cast<OsLibrary>(library);
}

OsProc OsFindEntryPoint(OsLibrary library, const char* name)
{
    return reinterpret_cast<OsProc>(GetProcAddress(reinterpret_cast<HMODULE>(library), name));
}
