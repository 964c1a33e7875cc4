// DeleteFileA, MoveFileExA (MOVEFILE_REPLACE_EXISTING),
// CreateHardLinkA, CopyFileA (fail if exists), GetFileAttributesA,
// SetFileAttributesA, CreateFileA (read access, no sharing, OPEN_EXISTING) and CloseHandle, on
// the machine's drives; and the run log's files: CreateFileA for appending
// (OPEN_ALWAYS) and for a new file (CREATE_ALWAYS), WriteFile, ReadFile and
// GetFileSize; and the rollback journal's: CreateFileA for reading and
// writing, sharing nothing, of a new file (CREATE_NEW) or an existing one
// (OPEN_EXISTING), FlushFileBuffers and SetEndOfFile, whose unflushed
// bytes the fault form "end N" drops (unflushed.cpp). A failure leaves the
// Windows error for OsLastError.
//
// A file carries the read-only attribute when its host mode lacks the
// owner's write bit (chmod u-w): DeleteFileA refuses it (access denied),
// and so does a replacing move onto it, while it can be moved and opened
// for reading, and a move keeps the attribute; SetFileAttributesA sets or
// clears it on every name of the file. A folder listed in the
// machine's file "read-only" stands for one whose access control list lets
// the user only read: creating, writing, moving or deleting a file in it
// (or below it) is denied (ERROR_ACCESS_DENIED); Linux permissions cannot
// say that for a test run as root. A path that ends in a separator names a
// folder, never a file. A device name (NUL, CON, COM1, ... in any folder)
// names a device: it exists for GetFileAttributesA, NUL opens (as
// /dev/null), and it cannot be deleted or be the target of a move.
//
// Linux has no share modes, so "another process holds the file open" is
// the machine's file "held-open", one holder a line: a bare Windows path is
// a process that opened the file for reading sharing read access only
// (FILE_SHARE_READ); "share-delete <path>" one that opened it for reading
// sharing read, write and delete access. A holder holds the file, not the
// name: every hard link of it is held too (lines and files are compared by
// device and inode). This process's own handles hold their files as well:
// the exclusive open, a new log file and both journal opens share nothing,
// an append handle shares read access. What Windows makes of a holder:
// - DeleteFileA and MoveFileExA (of the source) need delete access, which
//   a holder without FILE_SHARE_DELETE refuses (ERROR_SHARING_VIOLATION).
//   With it, a rename goes ahead and the holder keeps the file under its
//   new name (its line follows); a delete marks the file for deletion on
//   close: the name stays until the last handle closes, and meanwhile every
//   open of it, GetFileAttributesA, a delete, a rename of it and a move
//   onto it fail with ERROR_ACCESS_DENIED. The machine's file
//   "delete-pending" keeps such names; the name goes at the first file call
//   after its holder's line is gone (the holder closed its handle).
// - MoveFileExA does not replace a file that is open, whatever it shares
//   (ERROR_ACCESS_DENIED).
// - CreateHardLinkA opens the file for its attributes only, which no share
//   mode refuses; CopyFileA reads it, which only a holder that shares no
//   reading refuses (this process's exclusive open).
// - The exclusive open and the journal's update open fail for any holder
//   (a new journal file finds the name taken first); the run log's append
//   (write access, sharing read) for a holder that does not share writing;
//   the run log's new file (sharing nothing) for any holder.
// Differences from Windows: a move changes nothing but the name, so no
// folder is ever moved across drives. A failed copy leaves nothing behind
// (Windows may leave part of the new file).
//
// Every drive of the machine has hard links, as NTFS has, unless the
// machine holds the file "no-hard-links": then its drives are FAT volumes,
// where CreateHardLinkA fails and a copy is the only way to keep a file
// under a second name.
#include "platform.h"

#include <ctype.h>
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
    int writable;
    int readable;
    int holding;  // how this handle holds its file (Holding, below)
    int updating; // opened by OsCreateNewFile or OsOpenFileForUpdate
    dev_t device;
    ino_t inode;
    char hostPath[MACHINE_HOST_PATH];
};

namespace {

enum {
    kMaxFiles = 16,
    kHeldOpenBytes = 16384,
    kReadOnlyBytes = 16384,
    kDeletePendingBytes = 16384,
    kMaxHolderLines = 256
};

// How a file is held open, the most restrictive holder deciding.
enum Holding {
    kNotHeld = 0,
    kHeldSharingDelete = 1,  // shares read, write and delete access
    kHeldSharingRead = 2,    // shares read access only
    kHeldExclusively = 3     // shares nothing
};

const char kHeldOpen[] = "held-open";
const char kDeletePending[] = "delete-pending";
const char kShareDeleteWord[] = "share-delete ";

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
    size_t length = 0;
    const char* name = MachineLastName(path, &length);
    return (name[0] == 'N' || name[0] == 'n') && (name[1] == 'U' || name[1] == 'u') &&
           (name[2] == 'L' || name[2] == 'l') && (name[3] == '\0' || name[3] == '.' || name[3] == ' ');
}

int Exists(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0;
}

// Whether any Windows path that the machine file `list` names, one a line,
// answers `match` for hostPath, or for otherPath where one is given, once
// mapped: a call on two paths reads the list once. A list cut by the buffer
// could match a shorter path; it counts as none.
int AnyListedPath(const char* list, char* text, size_t capacity, const char* hostPath, const char* otherPath,
                  int (*match)(const char* listed, const char* hostPath)) {
    long read = MachineReadText(list, text, capacity);
    if (read < 0 || static_cast<size_t>(read) >= capacity - 1) return 0;
    char* line = text;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        size_t length = strlen(line);
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ')) --length;
        line[length] = '\0';
        char mapped[MACHINE_HOST_PATH];
        if (length > 0 && MachineMapPath(line, mapped, sizeof mapped) &&
            (match(mapped, hostPath) || (otherPath && match(mapped, otherPath))))
            return 1;
        line = end ? end + 1 : nullptr;
    }
    return 0;
}

int SamePath(const char* listed, const char* hostPath) {
    return strcmp(listed, hostPath) == 0;
}

int SameFile(const char* hostPath, const struct stat& file) {
    struct stat info;
    return stat(hostPath, &info) == 0 && info.st_dev == file.st_dev && info.st_ino == file.st_ino;
}

// One line of held-open, trimmed in place: the holder's form and the
// Windows path it holds. 0 for an empty line.
int ParseHolderLine(char* line, Holding* holding, const char** path) {
    size_t length = strlen(line);
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ')) --length;
    line[length] = '\0';
    *holding = kHeldSharingRead;
    *path = line;
    if (strncmp(line, kShareDeleteWord, sizeof kShareDeleteWord - 1) == 0) {
        *holding = kHeldSharingDelete;
        *path = line + sizeof kShareDeleteWord - 1;
    }
    return (*path)[0] != '\0';
}

// Reads held-open into text and splits it into lines. The number of lines,
// or -1 when there is no file or it does not fit (a list cut by the buffer
// could name a shorter path; it counts as none).
int ReadHolderLines(char* text, size_t capacity, char** lines) {
    long read = MachineReadText(kHeldOpen, text, capacity);
    if (read < 0 || static_cast<size_t>(read) >= capacity - 1) return -1;
    int count = 0;
    char* line = text;
    while (line && count < kMaxHolderLines) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        lines[count++] = line;
        line = end ? end + 1 : nullptr;
    }
    return count;
}

// How the files at paths[0..count) are held (held[i] for paths[i]): by this
// process's handles and by the holders of held-open, compared as files
// (every name of a file is held), held-open read once for all of them.
// Where naming is given, it gets the lines that name paths[0] exactly, a
// bit per line: after a rename they hold the file under its new name.
void ReadHolders(const char* const* paths, int count, Holding* held, unsigned long long* naming) {
    enum { kMaxPaths = 2 };
    struct stat fileAt[kMaxPaths];
    int found[kMaxPaths];
    if (naming) *naming = 0;
    for (int p = 0; p < count && p < kMaxPaths; ++p) {
        held[p] = kNotHeld;
        found[p] = stat(paths[p], &fileAt[p]) == 0;
        if (!found[p]) continue;
        for (const OsFileHandle& own : files)
            if (own.open && own.device == fileAt[p].st_dev && own.inode == fileAt[p].st_ino && own.holding > held[p])
                held[p] = static_cast<Holding>(own.holding);
    }
    static char text[kHeldOpenBytes];
    static char* lines[kMaxHolderLines];
    int lineCount = ReadHolderLines(text, sizeof text, lines);
    for (int i = 0; i < lineCount; ++i) {
        Holding holding;
        const char* path;
        char mapped[MACHINE_HOST_PATH];
        if (!ParseHolderLine(lines[i], &holding, &path) || !MachineMapPath(path, mapped, sizeof mapped)) continue;
        for (int p = 0; p < count && p < kMaxPaths; ++p)
            if (found[p] && holding > held[p] && SameFile(mapped, fileAt[p])) held[p] = holding;
        if (naming && i < 64 && strcmp(mapped, paths[0]) == 0) *naming |= 1ull << i;
    }
}

Holding HeldAs(const char* hostPath) {
    Holding held;
    ReadHolders(&hostPath, 1, &held, nullptr);
    return held;
}

// The Windows path of a host path inside the machine's drives: the mapping
// read backwards. 0 when it lies outside them or does not fit.
int WindowsPathOf(const char* hostPath, char* windowsPath, size_t capacity) {
    const char* root = MachineRoot();
    static const char kDrive[] = "/drive_";
    size_t rootLength = root ? strlen(root) : 0;
    if (!root || strncmp(hostPath, root, rootLength) != 0 ||
        strncmp(hostPath + rootLength, kDrive, sizeof kDrive - 1) != 0)
        return 0;
    const char* drive = hostPath + rootLength + sizeof kDrive - 1;
    if (drive[0] == '\0' || (drive[1] != '/' && drive[1] != '\0')) return 0;
    const char* rest = drive[1] == '/' ? drive + 2 : drive + 1;
    if (strlen(rest) + 4 > capacity) return 0;
    windowsPath[0] = static_cast<char>(toupper(static_cast<unsigned char>(drive[0])));
    windowsPath[1] = ':';
    windowsPath[2] = '\\';
    size_t used = 3;
    for (const char* p = rest; *p; ++p) windowsPath[used++] = *p == '/' ? '\\' : *p;
    windowsPath[used] = '\0';
    return 1;
}

// Rewrites the chosen lines of held-open to name the file's new place,
// keeping each holder's form.
void FollowHolders(unsigned long long naming, const char* newHostPath) {
    char windowsPath[MACHINE_HOST_PATH];
    if (naming == 0 || !WindowsPathOf(newHostPath, windowsPath, sizeof windowsPath)) return;
    static char text[kHeldOpenBytes];
    static char* lines[kMaxHolderLines];
    static char rewritten[kHeldOpenBytes + MACHINE_HOST_PATH * 8];
    int count = ReadHolderLines(text, sizeof text, lines);
    size_t used = 0;
    for (int i = 0; i < count; ++i) {
        Holding holding;
        const char* path;
        const char* line = lines[i];
        char moved[MACHINE_HOST_PATH + sizeof kShareDeleteWord];
        if (i < 64 && (naming >> i & 1) && ParseHolderLine(lines[i], &holding, &path)) {
            snprintf(moved, sizeof moved, "%s%s", holding == kHeldSharingDelete ? kShareDeleteWord : "",
                     windowsPath);
            line = moved;
        }
        size_t length = strlen(line);
        if (used + length + 2 > sizeof rewritten) return;
        memcpy(rewritten + used, line, length);
        used += length;
        if (i + 1 < count || length > 0) rewritten[used++] = '\n';
    }
    rewritten[used] = '\0';
    MachineWriteText(kHeldOpen, rewritten, 0);
}

// Whether the name at hostPath, or the one at otherPath where one is given,
// waits for its deletion (delete-pending, read once).
int EitherDeletePending(const char* hostPath, const char* otherPath) {
    static char listed[kDeletePendingBytes];
    return AnyListedPath(kDeletePending, listed, sizeof listed, hostPath, otherPath, SamePath);
}

int IsDeletePending(const char* hostPath) {
    return EitherDeletePending(hostPath, nullptr);
}

int MarkDeletePending(const char* hostPath) {
    char windowsPath[MACHINE_HOST_PATH];
    return WindowsPathOf(hostPath, windowsPath, sizeof windowsPath) &&
           MachineAppendLine(kDeletePending, windowsPath);
}

// The last handle of a file marked for deletion has closed once no holder
// holds it any more: its name goes now. Runs before every file call.
void SettlePendingDeletes(void) {
    static char text[kDeletePendingBytes];
    static char kept[kDeletePendingBytes];
    long read = MachineReadText(kDeletePending, text, sizeof text);
    if (read <= 0 || static_cast<size_t>(read) >= sizeof text - 1) return;
    size_t used = 0;
    int changed = 0;
    char* line = text;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        char mapped[MACHINE_HOST_PATH];
        if (line[0] != '\0' && MachineMapPath(line, mapped, sizeof mapped)) {
            if (Exists(mapped) && HeldAs(mapped) != kNotHeld) {
                size_t length = strlen(line);
                memcpy(kept + used, line, length);
                used += length;
                kept[used++] = '\n';
            } else {
                unlink(mapped);
                changed = 1;
            }
        } else if (line[0] != '\0') {
            changed = 1;
        }
        line = end ? end + 1 : nullptr;
    }
    kept[used] = '\0';
    if (!changed) return;
    char path[MACHINE_HOST_PATH];
    if (used == 0 && MachineFilePath(kDeletePending, path, sizeof path))
        unlink(path);
    else
        MachineWriteText(kDeletePending, kept, 0);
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

int InsideFolder(const char* folder, const char* hostPath) {
    size_t folderLength = strlen(folder);
    while (folderLength > 0 && folder[folderLength - 1] == '/') --folderLength;
    return strncmp(hostPath, folder, folderLength) == 0 && hostPath[folderLength] == '/';
}

// Whether hostPath, or otherPath where one is given, lies in (or below) a
// folder the machine lists in "read-only" (read once).
int EitherInReadOnlyFolder(const char* hostPath, const char* otherPath) {
    static char listed[kReadOnlyBytes];
    return AnyListedPath("read-only", listed, sizeof listed, hostPath, otherPath, InsideFolder);
}

int InReadOnlyFolder(const char* hostPath) {
    return EitherInReadOnlyFolder(hostPath, nullptr);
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

OsFileHandle* TakeHandle(int fd, const char* path, const char* hostPath, int writable, int readable,
                         Holding holding) {
    struct stat info;
    if (fstat(fd, &info) != 0) memset(&info, 0, sizeof info);
    for (OsFileHandle& file : files) {
        if (file.open) continue;
        file.slot = HandleTrack("file", path);
        if (file.slot < 0) break;
        file.fd = fd;
        file.open = 1;
        file.writable = writable;
        file.readable = readable;
        file.holding = holding;
        file.updating = 0;
        file.device = info.st_dev;
        file.inode = info.st_ino;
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

int IsFolder(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// A move onto another spelling of the source's own name: Windows renames
// the file to the new spelling of its last component, as normalized (a
// trailing dot is no part of the name).
int RenameToSpelling(const char* from, char* to, size_t capacity, const char* target) {
    size_t length = 0;
    const char* wanted = MachineLastName(target, &length);
    char* last = strrchr(to, '/');
    if (!last || static_cast<size_t>(last + 1 - to) + length >= capacity) return 0;
    memcpy(last + 1, wanted, length);
    last[1 + length] = '\0';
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

// A path that names a file: one ending in a separator names none, although
// its mapping drops the separator. The names waiting for deletion are
// settled first (SettlePendingDeletes) by the callers below.
int MapSettledFileOrFail(const char* path, char* hostPath) {
    if (!path || !MachineMapPath(path, hostPath, MACHINE_HOST_PATH)) return ErrorFail(kErrorPathNotFound);
    return EndsInSeparator(path) ? ErrorFail(kErrorFileNotFound) : 1;
}

int MapFileOrFail(const char* path, char* hostPath) {
    SettlePendingDeletes();
    return MapSettledFileOrFail(path, hostPath);
}

// The two paths of a rename, a link or a copy, mapped after one settling.
int MapFilesOrFail(const char* source, char* from, const char* target, char* to) {
    SettlePendingDeletes();
    return MapSettledFileOrFail(source, from) && MapSettledFileOrFail(target, to);
}

}  // namespace

static int DeleteFileNow(const char* path) {
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapFileOrFail(path, hostPath)) return 0;
    if (lstat(hostPath, &info) != 0) return MissingError(hostPath);
    if (S_ISDIR(info.st_mode) || IsReadOnly(info) || InReadOnlyFolder(hostPath)) return ErrorFail(kErrorAccessDenied);
    if (IsDeletePending(hostPath)) return ErrorFail(kErrorAccessDenied);
    Holding held = HeldAs(hostPath);
    if (held >= kHeldSharingRead) return ErrorFail(kErrorSharingViolation);
    // Marked for deletion on close: the name stays while the holder has it.
    if (held == kHeldSharingDelete) return MarkDeletePending(hostPath) ? 1 : ErrorFail(kErrorAccessDenied);
    return unlink(hostPath) == 0 ? 1 : ErrorFail(kErrorAccessDenied);
}

static int MoveFileReplacingNow(const char* source, const char* target) {
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapFilesOrFail(source, from, target, to)) return 0;
    if (lstat(from, &info) != 0) return MissingError(from);
    if (!S_ISREG(info.st_mode) || IsFolder(to) || EitherInReadOnlyFolder(from, to))
        return ErrorFail(kErrorAccessDenied);
    if (lstat(to, &info) == 0 && IsReadOnly(info)) return ErrorFail(kErrorAccessDenied);
    if (EitherDeletePending(from, to)) return ErrorFail(kErrorAccessDenied);
    // The source needs delete access; a file that is open is never
    // replaced, whatever its holder shares.
    const char* const paths[] = {from, to};
    Holding held[2];
    unsigned long long holders = 0;
    ReadHolders(paths, 2, held, &holders);
    if (held[0] >= kHeldSharingRead) return ErrorFail(kErrorSharingViolation);
    if (strcmp(from, to) != 0 && held[1] != kNotHeld) return ErrorFail(kErrorAccessDenied);
    if (strcmp(from, to) == 0) return RenameToSpelling(from, to, sizeof to, target) ? 1 : ErrorFail(kErrorAccessDenied);
    // rename(2) replaces a file at the target in one step, as NTFS does.
    if (rename(from, to) == 0) {
        FollowHolders(holders, to);
        UnflushedRenamed(to);
        return 1;
    }
    return errno == ENOENT ? ErrorFail(kErrorPathNotFound) : ErrorFail(kErrorAccessDenied);
}

static int LinkFileNow(const char* existing, const char* link) {
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MapFilesOrFail(existing, from, link, to)) return 0;
    if (!MachineIsRegularFile(from)) return MissingError(from);
    if (Exists(to)) return ErrorFail(kErrorAlreadyExists);
    // Opened for its attributes only: no holder refuses that.
    if (IsDeletePending(from)) return ErrorFail(kErrorAccessDenied);
    if (InReadOnlyFolder(to)) return ErrorFail(kErrorAccessDenied);
    // What CreateHardLinkA answers on a volume without hard links.
    if (!VolumesHaveHardLinks()) return ErrorFail(kErrorInvalidFunction);
    return ::link(from, to) == 0 ? 1 : ErrorFail(kErrorAccessDenied);
}

static int CopyFileNow(const char* source, const char* target) {
    char from[MACHINE_HOST_PATH];
    char to[MACHINE_HOST_PATH];
    if (!MapFilesOrFail(source, from, target, to)) return 0;
    if (!MachineIsRegularFile(from)) return MissingError(from);
    if (Exists(to)) return ErrorFail(kErrorFileExists);
    if (IsDeletePending(from)) return ErrorFail(kErrorAccessDenied);
    // The copy reads the source: only a holder that shares no reading refuses.
    if (HeldAs(from) == kHeldExclusively) return ErrorFail(kErrorSharingViolation);
    if (InReadOnlyFolder(to)) return ErrorFail(kErrorAccessDenied);
    return CopyWhole(from, to) ? 1 : ErrorFail(kErrorAccessDenied);
}

int OsFileExists(const char* path) {
    if (FaultStrikes("OsFileExists")) return 0;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (path && !EndsInSeparator(path) && MachinePathIsDevice(path)) return 1;
    if (!MapFileOrFail(path, hostPath)) return 0;
    if (stat(hostPath, &info) != 0) return MissingError(hostPath);
    if (S_ISDIR(info.st_mode)) return ErrorFail(kErrorFileNotFound);
    return IsDeletePending(hostPath) ? ErrorFail(kErrorAccessDenied) : 1;
}

// ---- attributes ----------------------------------------------------------

// The read-only bit is the owner's write bit; every other file reads as
// one with no other attributes, a folder as a folder.
int OsFileAttributes(const char* path, uint32_t* attributes) {
    if (FaultStrikes("OsFileAttributes")) return 0;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!attributes) return ErrorFail(kErrorInvalidParameter);
    if (path && !EndsInSeparator(path) && MachinePathIsDevice(path)) {
        *attributes = OS_FILE_ATTRIBUTE_NORMAL;
        return 1;
    }
    if (!MapFileOrFail(path, hostPath)) return 0;
    if (stat(hostPath, &info) != 0) return MissingError(hostPath);
    if (S_ISDIR(info.st_mode)) {
        *attributes = OS_FILE_ATTRIBUTE_DIRECTORY;
    } else {
        *attributes = IsReadOnly(info) ? OS_FILE_ATTRIBUTE_READONLY : OS_FILE_ATTRIBUTE_NORMAL;
    }
    return 1;
}

// Only the read-only bit is kept (the host mode's write bits, on every name
// of the file, as a hard link's names share it); the other settable bits
// are taken and not kept. A file held open is no hindrance: share modes do
// not govern the attributes. A folder is refused (access denied), where
// Windows would set its bits: the utility never sets a folder's.
static int SetFileAttributesNow(const char* path, uint32_t attributes) {
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapFileOrFail(path, hostPath)) return 0;
    if (attributes & ~static_cast<uint32_t>(OS_FILE_ATTRIBUTES_SETTABLE)) return ErrorFail(kErrorInvalidParameter);
    if (lstat(hostPath, &info) != 0) return MissingError(hostPath);
    if (!S_ISREG(info.st_mode) || InReadOnlyFolder(hostPath)) return ErrorFail(kErrorAccessDenied);
    mode_t mode = info.st_mode & 07777;
    mode = (attributes & OS_FILE_ATTRIBUTE_READONLY) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return chmod(hostPath, mode) == 0 ? 1 : ErrorFail(kErrorAccessDenied);
}

// ---- the calls that change names or attributes -----------------------------

// Each can be carried out and still report failure ("OsMoveFileReplacing 1
// carried-out"), as Windows allows: a filter driver's post-operation
// callback may fail a rename or delete that the file system has made,
// which does not undo it, and a request over a network can be made on the
// server while its answer is lost.
static int CarriedOutOrDone(int fault, int done) {
    return fault == kCarriedOut ? 0 : done;
}

int OsDeleteFile(const char* path) {
    int fault = FaultStrikesRequest("OsDeleteFile");
    return fault == kFails ? 0 : CarriedOutOrDone(fault, DeleteFileNow(path));
}

int OsMoveFileReplacing(const char* source, const char* target) {
    int fault = FaultStrikesRequest("OsMoveFileReplacing");
    return fault == kFails ? 0 : CarriedOutOrDone(fault, MoveFileReplacingNow(source, target));
}

int OsLinkFile(const char* existing, const char* link) {
    int fault = FaultStrikesRequest("OsLinkFile");
    return fault == kFails ? 0 : CarriedOutOrDone(fault, LinkFileNow(existing, link));
}

int OsCopyFile(const char* source, const char* target) {
    int fault = FaultStrikesRequest("OsCopyFile");
    return fault == kFails ? 0 : CarriedOutOrDone(fault, CopyFileNow(source, target));
}

int OsSetFileAttributes(const char* path, uint32_t attributes) {
    int fault = FaultStrikesRequest("OsSetFileAttributes");
    return fault == kFails ? 0 : CarriedOutOrDone(fault, SetFileAttributesNow(path, attributes));
}

OsFile OsOpenFileExclusive(const char* path) {
    if (FaultStrikes("OsOpenFileExclusive")) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (path && !EndsInSeparator(path) && IsNulDevice(path)) {
        strcpy(hostPath, "/dev/null");
    } else {
        if (!MapFileOrFail(path, hostPath)) return nullptr;
        if (stat(hostPath, &info) != 0) {
            MissingError(hostPath);
            return nullptr;
        }
        if (S_ISDIR(info.st_mode)) {
            ErrorFail(kErrorAccessDenied);
            return nullptr;
        }
        if (IsDeletePending(hostPath)) {
            ErrorFail(kErrorAccessDenied);
            return nullptr;
        }
        if (HeldAs(hostPath) != kNotHeld) {
            ErrorFail(kErrorSharingViolation);
            return nullptr;
        }
    }
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    return TakeHandle(fd, path, hostPath, 0, 1, kHeldExclusively);
}

// Both log opens: the folder must exist (CreateFileA makes none), a folder
// at the name is denied, as is a folder listed read-only and a name waiting
// for deletion; a holder that the new handle's sharing excludes, or that
// does not share writing, is a sharing violation. The append handle shares
// read access, so it only stands beside a holder that shares writing; the
// new file shares nothing.
static OsFile OpenForWriting(const char* path, int flags, Holding holding) {
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapFileOrFail(path, hostPath)) return nullptr;
    if (stat(hostPath, &info) == 0 && S_ISDIR(info.st_mode)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (IsDeletePending(hostPath)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    Holding held = HeldAs(hostPath);
    if (held >= kHeldSharingRead || (held != kNotHeld && holding == kHeldExclusively)) {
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
    return TakeHandle(fd, path, hostPath, 1, 0, holding);
}

OsFile OsOpenForAppend(const char* path) {
    if (FaultStrikes("OsOpenForAppend")) return nullptr;
    return OpenForWriting(path, O_WRONLY | O_APPEND | O_CREAT, kHeldSharingRead);
}

// A call on a handle of the update opens (the rollback journal's) is
// counted with the file's name after the routine's in the trace
// ("OsWriteFile Storeshift.journal"), so that a test can tell those calls
// from the run log's, which keep the routine's name alone.
int StrikesOnHandle(const char* routine, OsFile file) {
    if (file == nullptr || !IsOpenFile(file) || !file->updating) return FaultStrikes(routine);
    const char* slash = strrchr(file->hostPath, '/');
    return FaultStrikesOnFile(routine, slash != nullptr ? slash + 1 : file->hostPath);
}

OsFile OsCreateFile(const char* path) {
    if (FaultStrikes("OsCreateFile")) return nullptr;
    return OpenForWriting(path, O_WRONLY | O_CREAT | O_TRUNC, kHeldExclusively);
}

int OsWriteFile(OsFile file, const void* bytes, uint32_t length) {
    if (StrikesOnHandle("OsWriteFile", file)) return 0;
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
    if (StrikesOnHandle("OsReadFile", file)) return 0;
    if (!IsOpenFile(file) || !file->readable || !buffer || !read) return ErrorFail(kErrorInvalidHandle);
    for (;;) {
        ssize_t got = ::read(file->fd, buffer, capacity);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ErrorFail(kErrorGenFailure);
        *read = static_cast<uint32_t>(got);
        return 1;
    }
}

int OsFileSize(OsFile file, uint32_t* size) {
    if (StrikesOnHandle("OsFileSize", file)) return 0;
    struct stat info;
    if (!IsOpenFile(file) || !size || fstat(file->fd, &info) != 0) return ErrorFail(kErrorInvalidHandle);
    if (info.st_size > 0xFFFFFFFFll) return ErrorFail(kErrorGenFailure);
    *size = static_cast<uint32_t>(info.st_size);
    return 1;
}

int OsCloseFile(OsFile file) {
    if (StrikesOnHandle("OsCloseFile", file)) return 0;
    if (!IsOpenFile(file)) return ErrorFail(kErrorInvalidHandle);
    close(file->fd);
    HandleRelease(file->slot);
    file->open = 0;
    return 1;
}

// ---- the rollback journal's file ---------------------------------------------

// Both share nothing, so any holder refuses them, and both read and write.
// A path the new file would take is refused for anything already there,
// a folder or a device included, before the holders are looked at: NTFS
// finds the name taken first. A name waiting for deletion is denied, as
// for every open. The update open asks for write access, which a
// read-only file, a folder and a folder listed read-only deny before any
// share mode is looked at.
OsFile OsCreateNewFile(const char* path) {
    if (FaultStrikes("OsCreateNewFile")) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (path && !EndsInSeparator(path) && MachinePathIsDevice(path)) {
        ErrorFail(kErrorFileExists);
        return nullptr;
    }
    if (!MapFileOrFail(path, hostPath)) return nullptr;
    if (IsDeletePending(hostPath)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (lstat(hostPath, &info) == 0) {
        ErrorFail(kErrorFileExists);
        return nullptr;
    }
    if (InReadOnlyFolder(hostPath)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    int fd = open(hostPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST) {
            ErrorFail(kErrorFileExists);
        } else if (errno == ENOENT || errno == ENOTDIR) {
            ErrorFail(kErrorPathNotFound);
        } else {
            ErrorFail(kErrorAccessDenied);
        }
        return nullptr;
    }
    if (!UnflushedTrack(fd, hostPath, 1)) {
        close(fd);
        unlink(hostPath);
        ErrorFail(kErrorGenFailure);  // too many open files
        return nullptr;
    }
    OsFile file = TakeHandle(fd, path, hostPath, 1, 1, kHeldExclusively);
    if (!file) unlink(hostPath);
    if (file) file->updating = 1;
    return file;
}

OsFile OsOpenFileForUpdate(const char* path) {
    if (FaultStrikes("OsOpenFileForUpdate")) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!MapFileOrFail(path, hostPath)) return nullptr;
    if (stat(hostPath, &info) != 0) {
        MissingError(hostPath);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode) || IsDeletePending(hostPath) || IsReadOnly(info) || InReadOnlyFolder(hostPath)) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (HeldAs(hostPath) != kNotHeld) {
        ErrorFail(kErrorSharingViolation);
        return nullptr;
    }
    int fd = open(hostPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ErrorFail(kErrorAccessDenied);
        return nullptr;
    }
    if (!UnflushedTrack(fd, hostPath, 0)) {
        close(fd);
        ErrorFail(kErrorGenFailure);  // too many open files
        return nullptr;
    }
    OsFile file = TakeHandle(fd, path, hostPath, 1, 1, kHeldExclusively);
    if (file) file->updating = 1;
    return file;
}

// What the flush hands to the disk is what a later "end N" keeps
// (unflushed.cpp). Nothing is synced on the host: the power cut is the
// sandbox's own. FlushFileBuffers needs write access.
int OsFlushFile(OsFile file) {
    if (StrikesOnHandle("OsFlushFile", file)) return 0;
    if (!IsOpenFile(file)) return ErrorFail(kErrorInvalidHandle);
    if (!file->writable) return ErrorFail(kErrorAccessDenied);
    return UnflushedFlushed(file->fd) ? 1 : ErrorFail(kErrorGenFailure);
}

// SetEndOfFile needs write access; it also lengthens a file, with zeros.
int OsTruncateFile(OsFile file, uint32_t size) {
    if (StrikesOnHandle("OsTruncateFile", file)) return 0;
    if (!IsOpenFile(file)) return ErrorFail(kErrorInvalidHandle);
    if (!file->writable) return ErrorFail(kErrorAccessDenied);
    if (lseek(file->fd, static_cast<off_t>(size), SEEK_SET) < 0) return ErrorFail(kErrorGenFailure);
    if (ftruncate(file->fd, static_cast<off_t>(size)) != 0)
        return ErrorFail(errno == ENOSPC || errno == EFBIG ? kErrorDiskFull : kErrorGenFailure);
    return 1;
}

int FileReadableWhileHeld(const char* hostPath) {
    SettlePendingDeletes();
    return !IsDeletePending(hostPath) && HeldAs(hostPath) != kHeldExclusively;
}

void FilesReset(void) {
    for (OsFileHandle& file : files)
        if (file.open) close(file.fd);
    memset(files, 0, sizeof files);
    UnflushedReset();
}

void EndProcessNow(void) {
    UnflushedDrop();
    _exit(1);
}
