// DeleteFileA, MoveFileA, GetFileAttributesA, CreateFileA (read access, no
// sharing, OPEN_EXISTING) and CloseHandle, on the machine's drives; and the
// run log's files: CreateFileA for appending (OPEN_ALWAYS) and for a new
// file (CREATE_ALWAYS), WriteFile, ReadFile, GetFileSize, MoveFileExA with
// MOVEFILE_REPLACE_EXISTING.
//
// A folder listed in the machine's file "read-only" stands for one whose
// access control list lets the user only read: creating, writing, moving or
// deleting a file in it (or below it) is denied (ERROR_ACCESS_DENIED).
// Linux permissions cannot say that for a test run as root.
//
// Linux has no share modes, so "another process holds the file open" is
// the machine's file "held-open": Windows paths, one a line, compared with
// the file as mapped paths. An exclusive open also fails while this process
// holds the same file open exclusively. Differences from Windows: a file
// held open can still be deleted or moved, and a move changes nothing but
// the name, so no folder is ever moved across drives.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

struct OsFileHandle {
    int open;
    int slot;
    int fd;
    int writable;
    char hostPath[MACHINE_HOST_PATH];
};

namespace {

enum {
    kMaxFiles = 16,
    kHeldOpenBytes = 16384,
    kReadOnlyBytes = 16384
};

OsFileHandle files[kMaxFiles];

int Exists(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0;
}

int IsHeldOpen(const char* hostPath) {
    for (const OsFileHandle& file : files)
        if (file.open && strcmp(file.hostPath, hostPath) == 0) return 1;
    static char held[kHeldOpenBytes];
    long read = MachineReadText("held-open", held, sizeof held);
    // A list cut by the buffer could match a shorter path; it counts as none.
    if (read < 0 || static_cast<size_t>(read) >= sizeof held - 1) return 0;
    char* line = held;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        size_t length = strlen(line);
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ')) --length;
        line[length] = '\0';
        char mapped[MACHINE_HOST_PATH];
        if (length > 0 && MachineMapPath(line, mapped, sizeof mapped) &&
            strcmp(mapped, hostPath) == 0)
            return 1;
        line = end ? end + 1 : nullptr;
    }
    return 0;
}

// Whether hostPath lies in (or below) a folder the machine lists in
// "read-only".
int InReadOnlyFolder(const char* hostPath) {
    static char listed[kReadOnlyBytes];
    long read = MachineReadText("read-only", listed, sizeof listed);
    if (read < 0 || static_cast<size_t>(read) >= sizeof listed - 1) return 0;
    char* line = listed;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        size_t length = strlen(line);
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ')) --length;
        line[length] = '\0';
        char folder[MACHINE_HOST_PATH];
        if (length > 0 && MachineMapPath(line, folder, sizeof folder)) {
            size_t folderLength = strlen(folder);
            while (folderLength > 0 && folder[folderLength - 1] == '/') --folderLength;
            if (strncmp(hostPath, folder, folderLength) == 0 && hostPath[folderLength] == '/') return 1;
        }
        line = end ? end + 1 : nullptr;
    }
    return 0;
}

// The Windows error for a path that cannot be opened: its folder missing,
// or only the file.
int MissingError(const char* hostPath) {
    char folder[MACHINE_HOST_PATH];
    strcpy(folder, hostPath);
    char* last = strrchr(folder, '/');
    if (last) *last = '\0';
    struct stat info;
    if (last && (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode))) return ErrorFail(kErrorPathNotFound);
    return ErrorFail(kErrorFileNotFound);
}

OsFileHandle* TakeHandle(int fd, const char* path, const char* hostPath, int writable) {
    for (OsFileHandle& file : files) {
        if (file.open) continue;
        file.slot = HandleTrack("file", path);
        if (file.slot < 0) break;
        file.fd = fd;
        file.open = 1;
        file.writable = writable;
        strcpy(file.hostPath, hostPath);
        return &file;
    }
    close(fd);
    ErrorFail(kErrorGenFailure);  // too many open files
    return nullptr;
}

int IsOpenFile(OsFile file) {
    return file && file >= files && file < files + kMaxFiles && file->open;
}

// rename(2) that never replaces: the target is checked and taken in one
// step where the file system allows it.
int RenameNoReplace(const char* source, const char* target) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 1;
    if (errno != EINVAL && errno != ENOSYS) return 0;
#endif
    if (Exists(target)) return 0;
    return rename(source, target) == 0;
}

int MapOrFail(const char* path, char* hostPath) {
    if (!path || !MachineMapPath(path, hostPath, MACHINE_HOST_PATH)) return ErrorFail(kErrorPathNotFound);
    return 1;
}

}  // namespace

int OsDeleteFile(const char* path) {
    if (FaultStrikes("OsDeleteFile")) return 0;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapOrFail(path, hostPath)) return 0;
    if (lstat(hostPath, &info) != 0) return MissingError(hostPath);
    if (S_ISDIR(info.st_mode) || InReadOnlyFolder(hostPath)) return ErrorFail(kErrorAccessDenied);
    return unlink(hostPath) == 0 ? 1 : ErrorFail(kErrorAccessDenied);
}

int OsMoveFile(const char* source, const char* target) {
    if (FaultStrikes("OsMoveFile")) return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MapOrFail(source, from) || !MapOrFail(target, to)) return 0;
    if (!Exists(from)) return MissingError(from);
    if (InReadOnlyFolder(from) || InReadOnlyFolder(to)) return ErrorFail(kErrorAccessDenied);
    if (strcmp(from, to) == 0) {
        // The same file under another spelling: Windows renames it to the
        // new spelling of its last component.
        const char* wanted = target + strlen(target);
        while (wanted > target && wanted[-1] != '\\' && wanted[-1] != '/' && wanted[-1] != ':')
            --wanted;
        char* last = strrchr(to, '/');
        if (!last || static_cast<size_t>(last + 1 - to) + strlen(wanted) >= sizeof to)
            return ErrorFail(kErrorPathNotFound);
        strcpy(last + 1, wanted);
        return strcmp(from, to) == 0 || rename(from, to) == 0 ? 1 : ErrorFail(kErrorAccessDenied);
    }
    if (RenameNoReplace(from, to)) return 1;
    if (Exists(to)) return ErrorFail(kErrorAlreadyExists);
    return MissingError(to);
}

int OsFileExists(const char* path) {
    if (FaultStrikes("OsFileExists")) return 0;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapOrFail(path, hostPath)) return 0;
    if (stat(hostPath, &info) != 0) return MissingError(hostPath);
    return S_ISDIR(info.st_mode) ? ErrorFail(kErrorFileNotFound) : 1;
}

OsFile OsOpenFileExclusive(const char* path) {
    if (FaultStrikes("OsOpenFileExclusive")) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapOrFail(path, hostPath)) return nullptr;
    if (stat(hostPath, &info) != 0) {
        MissingError(hostPath);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (IsHeldOpen(hostPath)) {
        ErrorFail(kErrorSharingViolation);
        return nullptr;
    }
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    return TakeHandle(fd, path, hostPath, 0);
}

// Both log opens: the folder must exist (CreateFileA makes none), a folder
// at the name is denied, as is a folder listed read-only; a file this
// process holds open exclusively, or another process holds open, is a
// sharing violation.
static OsFile OpenForWriting(const char* path, int flags) {
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapOrFail(path, hostPath)) return nullptr;
    if (stat(hostPath, &info) == 0 && S_ISDIR(info.st_mode)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (IsHeldOpen(hostPath)) {
        ErrorFail(kErrorSharingViolation);
        return nullptr;
    }
    if (InReadOnlyFolder(hostPath)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    int fd = open(hostPath, flags | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            ErrorFail(kErrorPathNotFound);
        } else {
            ErrorFail(kErrorAccessDenied);
        }
        return nullptr;
    }
    return TakeHandle(fd, path, hostPath, 1);
}

OsFile OsOpenForAppend(const char* path) {
    if (FaultStrikes("OsOpenForAppend")) return nullptr;
    return OpenForWriting(path, O_WRONLY | O_APPEND | O_CREAT);
}

OsFile OsCreateFile(const char* path) {
    if (FaultStrikes("OsCreateFile")) return nullptr;
    return OpenForWriting(path, O_WRONLY | O_CREAT | O_TRUNC);
}

int OsWriteFile(OsFile file, const void* bytes, uint32_t length) {
    if (FaultStrikes("OsWriteFile")) return 0;
    if (!IsOpenFile(file) || !file->writable || (!bytes && length > 0)) return ErrorFail(kErrorInvalidHandle);
    const char* next = static_cast<const char*>(bytes);
    size_t left = length;
    while (left > 0) {
        ssize_t written = write(file->fd, next, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return ErrorFail(errno == ENOSPC ? kErrorDiskFull : kErrorGenFailure);
        next += written;
        left -= static_cast<size_t>(written);
    }
    return 1;
}

int OsReadFile(OsFile file, void* buffer, uint32_t capacity, uint32_t* read) {
    if (FaultStrikes("OsReadFile")) return 0;
    if (!IsOpenFile(file) || file->writable || !buffer || !read) return ErrorFail(kErrorInvalidHandle);
    for (;;) {
        ssize_t got = ::read(file->fd, buffer, capacity);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ErrorFail(kErrorGenFailure);
        *read = static_cast<uint32_t>(got);
        return 1;
    }
}

int OsFileSize(OsFile file, uint32_t* size) {
    if (FaultStrikes("OsFileSize")) return 0;
    struct stat info;
    if (!IsOpenFile(file) || !size || fstat(file->fd, &info) != 0) return ErrorFail(kErrorInvalidHandle);
    if (info.st_size > 0xFFFFFFFFll) return ErrorFail(kErrorGenFailure);
    *size = static_cast<uint32_t>(info.st_size);
    return 1;
}

int OsReplaceFile(const char* source, const char* target) {
    if (FaultStrikes("OsReplaceFile")) return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapOrFail(source, from) || !MapOrFail(target, to)) return 0;
    if (lstat(from, &info) != 0) return MissingError(from);
    if (S_ISDIR(info.st_mode) || InReadOnlyFolder(from) || InReadOnlyFolder(to)) return ErrorFail(kErrorAccessDenied);
    if (lstat(to, &info) == 0 && S_ISDIR(info.st_mode)) return ErrorFail(kErrorAccessDenied);
    // Windows refuses to replace a file that is open without delete sharing.
    if (IsHeldOpen(to)) return ErrorFail(kErrorSharingViolation);
    if (rename(from, to) == 0) return 1;
    return errno == ENOENT ? ErrorFail(kErrorPathNotFound) : ErrorFail(kErrorAccessDenied);
}

void OsCloseFile(OsFile file) {
    if (FaultStrikes("OsCloseFile")) return;
    if (!IsOpenFile(file)) return;
    close(file->fd);
    HandleRelease(file->slot);
    file->open = 0;
}

void FilesReset(void) {
    for (OsFileHandle& file : files)
        if (file.open) close(file.fd);
    memset(files, 0, sizeof files);
}
