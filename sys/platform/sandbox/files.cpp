// DeleteFileA, MoveFileA, MoveFileExA (MOVEFILE_REPLACE_EXISTING),
// CreateHardLinkA, CopyFileA (fail if exists), GetFileAttributesA,
// CreateFileA (read access, no sharing, OPEN_EXISTING) and CloseHandle, on
// the machine's drives.
//
// A file carries the read-only attribute when its host mode lacks the
// owner's write bit (chmod u-w): DeleteFileA refuses it (access denied),
// while it can be moved and opened for reading, and a move keeps the
// attribute. A path that ends in a separator names a folder, never a file.
// A device name (NUL, CON, COM1, ... in any folder) names a device: it
// exists for GetFileAttributesA, NUL opens (as /dev/null), and it cannot be
// deleted or be the target of a move.
//
// Linux has no share modes, so "another process holds the file open" is
// the machine's file "held-open": Windows paths, one a line, compared with
// the file as mapped paths. An exclusive open also fails while this process
// holds the same file open exclusively, and so do a replacing move, a hard
// link and a copy that would touch such a file, as on Windows. Differences
// from Windows: a file held open can still be deleted or moved by
// OsMoveFile, and a move changes nothing but the name, so no folder is ever
// moved across drives. A failed copy leaves nothing behind (Windows may
// leave part of the new file).
//
// Every drive of the machine has hard links, as NTFS has, unless the
// machine holds the file "no-hard-links": then its drives are FAT volumes,
// where CreateHardLinkA fails and a copy is the only way to keep a file
// under a second name.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

struct OsFileHandle {
    int open;
    int slot;
    int fd;
    char hostPath[MACHINE_HOST_PATH];
};

namespace {

enum {
    kMaxFiles = 16,
    kHeldOpenBytes = 16384
};

OsFileHandle files[kMaxFiles];

int IsReadOnly(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

int EndsInSeparator(const char* path) {
    size_t length = strlen(path);
    return length > 0 && (path[length - 1] == '\\' || path[length - 1] == '/');
}

// The device NUL, under any folder and with any extension.
int IsNulDevice(const char* path) {
    if (!MachinePathIsDevice(path)) return 0;
    const char* name = path + strlen(path);
    while (name > path && name[-1] != '\\' && name[-1] != '/' && name[-1] != ':') --name;
    return (name[0] == 'N' || name[0] == 'n') && (name[1] == 'U' || name[1] == 'u') &&
           (name[2] == 'L' || name[2] == 'l') && (name[3] == '\0' || name[3] == '.' || name[3] == ' ');
}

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

int IsRegularFile(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0 && S_ISREG(info.st_mode);
}

int IsFolder(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// A move onto another spelling of the source's own name: Windows renames
// the file to the new spelling of its last component.
int RenameToSpelling(const char* from, char* to, size_t capacity, const char* target) {
    const char* wanted = target + strlen(target);
    while (wanted > target && wanted[-1] != '\\' && wanted[-1] != '/' && wanted[-1] != ':') --wanted;
    char* last = strrchr(to, '/');
    if (!last || static_cast<size_t>(last + 1 - to) + strlen(wanted) >= capacity) return 0;
    strcpy(last + 1, wanted);
    return strcmp(from, to) == 0 || rename(from, to) == 0;
}

int VolumesHaveHardLinks(void) {
    char marker[MACHINE_HOST_PATH];
    return !MachineFilePath("no-hard-links", marker, sizeof marker) || !Exists(marker);
}

// The bytes and mode of from in a new file at to, written under a
// temporary name beside it and renamed into place without replacing, so
// that a copy either happens whole or not at all.
int CopyWhole(const char* from, const char* to) {
    struct stat info;
    if (stat(from, &info) != 0) return 0;
    char temporary[MACHINE_HOST_PATH];
    const char* slash = strrchr(to, '/');
    size_t folder = slash ? static_cast<size_t>(slash + 1 - to) : 0;
    static const char kPattern[] = ".copy-XXXXXX";
    if (folder + sizeof kPattern > sizeof temporary) return 0;
    memcpy(temporary, to, folder);
    memcpy(temporary + folder, kPattern, sizeof kPattern);
    int out = mkstemp(temporary);
    if (out < 0) return 0;
    int in = open(from, O_RDONLY | O_CLOEXEC);
    int ok = in >= 0;
    char buffer[8192];
    while (ok) {
        ssize_t got = read(in, buffer, sizeof buffer);
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        ok = write(out, buffer, static_cast<size_t>(got)) == got;
    }
    if (in >= 0) close(in);
    ok = ok && fchmod(out, info.st_mode & 07777) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && RenameNoReplace(temporary, to);
    if (!ok) unlink(temporary);
    return ok;
}

}  // namespace

int OsDeleteFile(const char* path) {
    if (FaultStrikes("OsDeleteFile") || !path || EndsInSeparator(path)) return 0;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MachineMapPath(path, hostPath, sizeof hostPath) || lstat(hostPath, &info) != 0 ||
        S_ISDIR(info.st_mode) || IsReadOnly(info))
        return 0;
    return unlink(hostPath) == 0;
}

int OsMoveFile(const char* source, const char* target) {
    if (FaultStrikes("OsMoveFile") || !source || !target || EndsInSeparator(source) ||
        EndsInSeparator(target))
        return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MachineMapPath(source, from, sizeof from) || !MachineMapPath(target, to, sizeof to) ||
        !Exists(from))
        return 0;
    if (strcmp(from, to) == 0) return RenameToSpelling(from, to, sizeof to, target);
    return RenameNoReplace(from, to);
}

int OsMoveFileReplacing(const char* source, const char* target) {
    if (FaultStrikes("OsMoveFileReplacing") || !source || !target) return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MachineMapPath(source, from, sizeof from) || !MachineMapPath(target, to, sizeof to) ||
        !IsRegularFile(from) || IsFolder(to) || IsHeldOpen(from) || IsHeldOpen(to))
        return 0;
    if (strcmp(from, to) == 0) return RenameToSpelling(from, to, sizeof to, target);
    // rename(2) replaces a file at the target in one step, as NTFS does.
    return rename(from, to) == 0;
}

int OsLinkFile(const char* existing, const char* link) {
    if (FaultStrikes("OsLinkFile") || !existing || !link) return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MachineMapPath(existing, from, sizeof from) || !MachineMapPath(link, to, sizeof to) ||
        !IsRegularFile(from) || Exists(to) || IsHeldOpen(from) || !VolumesHaveHardLinks())
        return 0;
    return ::link(from, to) == 0;
}

int OsCopyFile(const char* source, const char* target) {
    if (FaultStrikes("OsCopyFile") || !source || !target) return 0;
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MachineMapPath(source, from, sizeof from) || !MachineMapPath(target, to, sizeof to) ||
        !IsRegularFile(from) || Exists(to) || IsHeldOpen(from))
        return 0;
    return CopyWhole(from, to);
}

int OsFileExists(const char* path) {
    if (FaultStrikes("OsFileExists") || !path || EndsInSeparator(path)) return 0;
    if (MachinePathIsDevice(path)) return 1;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    return MachineMapPath(path, hostPath, sizeof hostPath) && stat(hostPath, &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

OsFile OsOpenFileExclusive(const char* path) {
    if (FaultStrikes("OsOpenFileExclusive") || !path || EndsInSeparator(path)) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (IsNulDevice(path)) {
        strcpy(hostPath, "/dev/null");
    } else if (!MachineMapPath(path, hostPath, sizeof hostPath) || stat(hostPath, &info) != 0 ||
               S_ISDIR(info.st_mode) || IsHeldOpen(hostPath)) {
        return nullptr;
    }
    for (OsFileHandle& file : files) {
        if (file.open) continue;
        file.fd = open(hostPath, O_RDONLY | O_CLOEXEC);
        if (file.fd < 0) return nullptr;
        file.slot = HandleTrack("file", path);
        if (file.slot < 0) {
            close(file.fd);
            return nullptr;
        }
        file.open = 1;
        strcpy(file.hostPath, hostPath);
        return &file;
    }
    return nullptr;
}

void OsCloseFile(OsFile file) {
    if (FaultStrikes("OsCloseFile")) return;
    if (!file || file < files || file >= files + kMaxFiles || !file->open) return;
    close(file->fd);
    HandleRelease(file->slot);
    file->open = 0;
}

void FilesReset(void) {
    for (OsFileHandle& file : files)
        if (file.open) close(file.fd);
    memset(files, 0, sizeof files);
}
