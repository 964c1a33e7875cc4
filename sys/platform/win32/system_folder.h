// The fallback of Windows 2000 and XP for a search that must not visit the
// current directory (libraries.cpp, processes.cpp): the system folder is made
// the current directory for the time of the search, so that the search visits
// it where it would have visited the current directory, and the original one
// is made current again after it.
//
// The original directory is kept in wide characters (GetCurrentDirectoryW,
// SetCurrentDirectoryW): its name may hold characters that the ANSI code page
// cannot, and the narrow GetCurrentDirectoryA would hand back a name with
// question marks in their place, which no SetCurrentDirectoryA can go back to.
// The utility's one thread is the only one that uses the current directory.
#ifndef STORESHIFT_WIN32_SYSTEM_FOLDER_H
#define STORESHIFT_WIN32_SYSTEM_FOLDER_H

#include <windows.h>

// The system folder (GetSystemDirectoryA) in folder (MAX_PATH bytes). 0 when
// it cannot be read or does not fit.
int FindSystemFolder(char* folder);

// Keeps the current directory in original (MAX_PATH wide characters), then
// makes folder the current directory. 0, with nothing changed, when the
// current directory does not fit in MAX_PATH or the change fails.
int EnterFolder(const char* folder, wchar_t* original);

// Makes original, as EnterFolder kept it, the current directory again. 0 when
// that fails: the current directory then stays the folder that was entered.
int ReturnToFolder(const wchar_t* original);

#endif
