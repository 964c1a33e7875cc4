// Files: DeleteFileA, MoveFileExA, CreateHardLinkA, CopyFileA,
// GetFileAttributesA, SetFileAttributesA, CreateFileA, CloseHandle.
//
// MoveFileExA with MOVEFILE_REPLACE_EXISTING and no MOVEFILE_COPY_ALLOWED is
// a rename within the volume that replaces the target in the same step; the
// DSN swap relies on the target name never being empty. CreateHardLinkA (Windows 2000, NTFS
// only) gives the file itself a second name; on a FAT volume it fails and
// CopyFileA, told to fail if the target exists, makes a new file instead,
// with the bytes, attributes and last-write time of the original but the
// security descriptor the folder gives new files and a creation time of its
// own. All three are in the kernel32.dll of Windows 2000 (_WIN32_WINNT
// 0x0500 declares them).
//
// The exclusive open asks for no sharing, so it fails while the product (or
// anyone) holds the file open; without FILE_FLAG_BACKUP_SEMANTICS it also
// fails for a folder. CreateFileA reports failure as
// INVALID_HANDLE_VALUE, which becomes the seam's null handle.
//
// The rollback journal's file: CreateFileA (CREATE_NEW, OPEN_EXISTING, for
// reading and writing, no sharing), FlushFileBuffers, SetFilePointer and
// SetEndOfFile. CREATE_NEW fails with ERROR_FILE_EXISTS for a file, a
// read-only file and a folder alike: the name is taken. OPEN_EXISTING for
// writing fails with ERROR_ACCESS_DENIED for a read-only file, and for a
// folder (no FILE_FLAG_BACKUP_SEMANTICS). Without sharing, any further open
// of the file, by this process or another, fails with
// ERROR_SHARING_VIOLATION while the handle lives, and so does a delete or a
// rename of it.
#include "platform.h"

#include <windows.h>

int OsDeleteFile(const char* path)
{
    return DeleteFileA(path) ? 1 : 0;
}

int OsMoveFileReplacing(const char* source, const char* target)
{
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING) ? 1 : 0;
}

int OsLinkFile(const char* existing, const char* link)
{
    return CreateHardLinkA(link, existing, NULL) ? 1 : 0;
}

int OsCopyFile(const char* source, const char* target)
{
    return CopyFileA(source, target, TRUE) ? 1 : 0;
}

int OsFileExists(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int OsFileAttributes(const char* path, uint32_t* attributes)
{
    DWORD read = GetFileAttributesA(path);
    if (read == INVALID_FILE_ATTRIBUTES)
        return 0;
    *attributes = read;
    return 1;
}

// Asks for FILE_WRITE_ATTRIBUTES only, which share modes do not govern:
// it works on a file that another process holds open without sharing.
int OsSetFileAttributes(const char* path, uint32_t attributes)
{
    return SetFileAttributesA(path, attributes) ? 1 : 0;
}

OsFile OsOpenFileExclusive(const char* path)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return NULL;
    return reinterpret_cast<OsFile>(file);
}

int OsCloseFile(OsFile file)
{
    return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0;
}

static OsFile FromFileHandle(HANDLE file)
{
    return file == INVALID_HANDLE_VALUE ? NULL : reinterpret_cast<OsFile>(file);
}

OsFile OsCreateNewFile(const char* path)
{
    return FromFileHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, NULL));
}

OsFile OsOpenFileForUpdate(const char* path)
{
    return FromFileHandle(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, NULL));
}

int OsFlushFile(OsFile file)
{
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) != 0;
}

// The high half of the distance is passed (0), so that the low half is
// read as unsigned: without it SetFilePointer takes the distance as a
// signed LONG, and a size from 2 GB up as a seek before the start. With it,
// INVALID_SET_FILE_POINTER is also a valid position (4 GB - 1): only the
// last error tells a failure apart.
int OsTruncateFile(OsFile file, uint32_t size)
{
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    LONG high = 0;
    SetLastError(NO_ERROR);
    DWORD low = SetFilePointer(handle, static_cast<LONG>(size), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return 0;
    if (low != size || high != 0)
        return 0;
    return SetEndOfFile(handle) != 0;
}
