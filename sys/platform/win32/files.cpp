// Files: DeleteFileA, MoveFileA, GetFileAttributesA, CreateFileA,
// CloseHandle.
//
// MoveFileA never replaces an existing target, which is what the DSN swap
// relies on. The exclusive open asks for no sharing, so it fails while the
// product (or anyone) holds the file open; without FILE_FLAG_BACKUP_SEMANTICS
// it also fails for a folder. CreateFileA reports failure as
// INVALID_HANDLE_VALUE, which becomes the seam's null handle.
#include "platform.h"

#include <windows.h>

int OsDeleteFile(const char* path)
{
    return DeleteFileA(path) ? 1 : 0;
}

int OsMoveFile(const char* source, const char* target)
{
    return MoveFileA(source, target) ? 1 : 0;
}

int OsFileExists(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

OsFile OsOpenFileExclusive(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    return reinterpret_cast<OsFile>(file);
}

void OsCloseFile(OsFile file)
{
    CloseHandle(reinterpret_cast<HANDLE>(file));
}
