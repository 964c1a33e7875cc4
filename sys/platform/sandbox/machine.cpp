// The simulated machine's folder: where it is, how a Windows path lands in
// it, and plain whole-file reads and writes. Stands in for the Windows file
// system's name handling: drive letters, the current directory, "." and
// "..", and names that match without regard to case. It differs from Windows
// in that trailing dots and spaces of a name are kept, a drive-relative path
// ("D:x") on another drive than the current one is taken from that drive's
// root, and there are no UNC paths, devices or alternate streams.
#include "machine.h"

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

namespace {

const char kCurrentDirectoryFile[] = "cwd";
const char kDefaultCurrentDirectory[] = "C:\\";
const char kDrivePrefix[] = "/drive_";

int IsSeparator(char c) { return c == '\\' || c == '/'; }

int Append(char* buffer, size_t capacity, size_t* length, const char* text, size_t count) {
    if (count >= capacity - *length) return 0;
    memcpy(buffer + *length, text, count);
    *length += count;
    buffer[*length] = '\0';
    return 1;
}

// Names compare as Windows compares them: character by character without
// regard to case. Characters are decoded in the current locale; a byte that
// does not decode is compared as a byte.
int NamesMatch(const char* a, size_t aLength, const char* b) {
    size_t bLength = strlen(b);
    mbstate_t aState;
    mbstate_t bState;
    memset(&aState, 0, sizeof aState);
    memset(&bState, 0, sizeof bState);
    size_t i = 0;
    size_t j = 0;
    while (i < aLength && j < bLength) {
        wchar_t aChar = 0;
        wchar_t bChar = 0;
        size_t aUsed = mbrtowc(&aChar, a + i, aLength - i, &aState);
        size_t bUsed = mbrtowc(&bChar, b + j, bLength - j, &bState);
        if (aUsed == 0 || aUsed > aLength - i || bUsed == 0 || bUsed > bLength - j) {
            memset(&aState, 0, sizeof aState);
            memset(&bState, 0, sizeof bState);
            if (tolower(static_cast<unsigned char>(a[i])) !=
                tolower(static_cast<unsigned char>(b[j])))
                return 0;
            ++i;
            ++j;
            continue;
        }
        if (towupper(static_cast<wint_t>(aChar)) != towupper(static_cast<wint_t>(bChar)))
            return 0;
        i += aUsed;
        j += bUsed;
    }
    return i == aLength && j == bLength;
}

// Appends "/<name>" to the host path, spelled as an entry of that folder
// spells it when one matches without regard to case (an exact match wins;
// among several others the first in byte order, so that the result does not
// depend on the folder's order). A name nothing matches is kept as given.
int AppendMatchingName(char* host, size_t capacity, size_t* length, const char* name,
                       size_t nameLength) {
    size_t folderLength = *length;
    if (!Append(host, capacity, length, "/", 1)) return 0;
    if (!Append(host, capacity, length, name, nameLength)) return 0;
    struct stat info;
    if (lstat(host, &info) == 0) return 1;

    host[folderLength] = '\0';
    DIR* folder = opendir(folderLength == 0 ? "/" : host);
    char best[256];
    best[0] = '\0';
    if (folder) {
        struct dirent* entry;
        while ((entry = readdir(folder)) != nullptr) {
            if (strlen(entry->d_name) >= sizeof best) continue;
            if (!NamesMatch(name, nameLength, entry->d_name)) continue;
            if (best[0] == '\0' || strcmp(entry->d_name, best) < 0)
                snprintf(best, sizeof best, "%s", entry->d_name);
        }
        closedir(folder);
    }
    *length = folderLength;
    host[folderLength] = '\0';
    if (!Append(host, capacity, length, "/", 1)) return 0;
    if (best[0] != '\0') return Append(host, capacity, length, best, strlen(best));
    return Append(host, capacity, length, name, nameLength);
}

// The names Windows reserves for devices in every folder, with or without
// an extension.
int IsDeviceName(const char* name, size_t length) {
    size_t base = 0;
    while (base < length && name[base] != '.') ++base;
    while (base > 0 && name[base - 1] == ' ') --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
    for (const char* device : kDevices)
        if (base == 3 && NamesMatch(name, 3, device)) return 1;
    if (base == 4 && isdigit(static_cast<unsigned char>(name[3])) && name[3] != '0' &&
        (NamesMatch(name, 3, "COM") || NamesMatch(name, 3, "LPT")))
        return 1;
    return 0;
}

int IsValidNameCharacter(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20) return 0;
    return strchr("<>:\"|?*", c) == nullptr;
}

// Walks the components of path (separated by '\' or '/') onto the host
// path. ".." removes the last component but never one of the first
// floorLength bytes, the drive.
int AppendComponents(char* host, size_t capacity, size_t* length, size_t floorLength,
                     const char* path) {
    const char* p = path;
    while (*p) {
        while (IsSeparator(*p)) ++p;
        const char* name = p;
        while (*p && !IsSeparator(*p)) ++p;
        size_t nameLength = static_cast<size_t>(p - name);
        if (nameLength == 0) break;
        if (nameLength == 1 && name[0] == '.') continue;
        if (!(nameLength == 2 && name[0] == '.' && name[1] == '.')) {
            // Win32 path normalization: the last component loses all its
            // trailing dots and blanks, any other one a single trailing dot.
            int last = *p == '\0';
            if (last) {
                while (nameLength > 0 && (name[nameLength - 1] == '.' || name[nameLength - 1] == ' '))
                    --nameLength;
                if (nameLength == 0) return 0;
            } else if (name[nameLength - 1] == '.') {
                --nameLength;
            }
        }
        if (nameLength == 2 && name[0] == '.' && name[1] == '.') {
            while (*length > floorLength && host[*length - 1] != '/') --*length;
            if (*length > floorLength) --*length;
            host[*length] = '\0';
            continue;
        }
        for (size_t i = 0; i < nameLength; ++i)
            if (!IsValidNameCharacter(name[i])) return 0;
        if (IsDeviceName(name, nameLength)) return 0;
        if (!AppendMatchingName(host, capacity, length, name, nameLength)) return 0;
    }
    return 1;
}

int IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Starts the host path at the drive's folder, <root>/drive_<letter>.
int StartAtDrive(char letter, char* host, size_t capacity, size_t* length) {
    const char* root = MachineRoot();
    if (!root) return 0;
    *length = 0;
    if (capacity == 0) return 0;
    host[0] = '\0';
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
    char drive[sizeof kDrivePrefix + 1];
    snprintf(drive, sizeof drive, "%s%c", kDrivePrefix,
             static_cast<char>(tolower(static_cast<unsigned char>(letter))));
    return Append(host, capacity, length, root, rootLength) &&
           Append(host, capacity, length, drive, strlen(drive));
}

// The machine's current directory mapped onto the host path; the drive
// letter is handed back so that a root-relative path can use it.
int StartAtCurrentDirectory(char* host, size_t capacity, size_t* length, size_t* driveLength,
                            char* driveLetter) {
    char cwd[MACHINE_HOST_PATH];
    long read = MachineReadText(kCurrentDirectoryFile, cwd, sizeof cwd);
    if (read < 0) {
        snprintf(cwd, sizeof cwd, "%s", kDefaultCurrentDirectory);
    } else {
        if (static_cast<size_t>(read) >= sizeof cwd - 1) return 0;
        size_t end = static_cast<size_t>(read);
        while (end > 0 && isspace(static_cast<unsigned char>(cwd[end - 1]))) --end;
        cwd[end] = '\0';
    }
    if (!IsDriveLetter(cwd[0]) || cwd[1] != ':' || (cwd[2] != '\0' && !IsSeparator(cwd[2])))
        return 0;
    if (!StartAtDrive(cwd[0], host, capacity, length)) return 0;
    *driveLength = *length;
    *driveLetter = cwd[0];
    return AppendComponents(host, capacity, length, *driveLength, cwd + 2);
}

// Creates every folder of path[0, upTo), where path[upTo] is a '/'.
int MakeFolders(char* path, size_t upTo) {
    for (size_t i = 1; i <= upTo; ++i) {
        if (path[i] != '/') continue;
        path[i] = '\0';
        int made = mkdir(path, 0755) == 0 || errno == EEXIST;
        path[i] = '/';
        if (!made) return 0;
    }
    return 1;
}

// Creates the folders above the file at path.
int MakeParentFolders(char* path) {
    const char* slash = strrchr(path, '/');
    if (!slash) return 1;
    return MakeFolders(path, static_cast<size_t>(slash - path));
}

int WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    return 1;
}

}  // namespace

const char* MachineRoot(void) {
    // Read on every call: a test that points the variable at a new machine
    // is seen at once, and the testbed's tools share the same rule.
    const char* root = getenv(MACHINE_ENVIRONMENT_VARIABLE);
    if (!root || root[0] == '\0') return nullptr;
    return root;
}

int MachineFilePath(const char* relative, char* hostPath, size_t capacity) {
    const char* root = MachineRoot();
    if (!root || !relative || !hostPath || capacity == 0) return 0;
    size_t rootLength = strlen(root);
    const char* separator = (rootLength > 0 && root[rootLength - 1] == '/') ? "" : "/";
    int needed = snprintf(hostPath, capacity, "%s%s%s", root, separator, relative);
    if (needed < 0 || static_cast<size_t>(needed) >= capacity) {
        hostPath[0] = '\0';
        return 0;
    }
    return 1;
}

int MachineMapPath(const char* windowsPath, char* hostPath, size_t capacity) {
    if (!windowsPath || !hostPath || capacity == 0) return 0;
    hostPath[0] = '\0';
    if (!MachineRoot() || windowsPath[0] == '\0') return 0;
    // "\\server\share", "\\.\device" and "\\?\path" have no place here.
    if (IsSeparator(windowsPath[0]) && IsSeparator(windowsPath[1])) return 0;

    size_t length = 0;
    size_t driveLength = 0;
    char currentDrive = 0;
    const char* rest = windowsPath;
    int ok = 0;
    if (IsDriveLetter(windowsPath[0]) && windowsPath[1] == ':') {
        rest = windowsPath + 2;
        char letter = windowsPath[0];
        if (!IsSeparator(rest[0]) &&
            StartAtCurrentDirectory(hostPath, capacity, &length, &driveLength, &currentDrive) &&
            tolower(static_cast<unsigned char>(currentDrive)) ==
                tolower(static_cast<unsigned char>(letter))) {
            ok = 1;
        } else {
            ok = StartAtDrive(letter, hostPath, capacity, &length);
            driveLength = length;
        }
    } else if (IsSeparator(windowsPath[0])) {
        ok = StartAtCurrentDirectory(hostPath, capacity, &length, &driveLength, &currentDrive) &&
             StartAtDrive(currentDrive, hostPath, capacity, &length);
        driveLength = length;
    } else {
        ok = StartAtCurrentDirectory(hostPath, capacity, &length, &driveLength, &currentDrive);
    }
    if (!ok || !AppendComponents(hostPath, capacity, &length, driveLength, rest)) {
        hostPath[0] = '\0';
        return 0;
    }
    return 1;
}

const char* MachineLastName(const char* windowsPath, size_t* length) {
    const char* end = windowsPath + strlen(windowsPath);
    const char* name = end;
    while (name > windowsPath && !IsSeparator(name[-1]) && name[-1] != ':') --name;
    *length = static_cast<size_t>(end - name);
    while (*length > 0 && (name[*length - 1] == '.' || name[*length - 1] == ' ')) --*length;
    return name;
}

int MachinePathIsDevice(const char* windowsPath) {
    if (!windowsPath) return 0;
    size_t length = 0;
    const char* name = MachineLastName(windowsPath, &length);
    return length > 0 && IsDeviceName(name, length);
}

int MachineFindPath(const char* relative, char* hostPath, size_t capacity) {
    if (!relative || !hostPath || capacity == 0) return 0;
    hostPath[0] = '\0';
    const char* root = MachineRoot();
    if (!root) return 0;
    size_t length = 0;
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/') --rootLength;
    if (!Append(hostPath, capacity, &length, root, rootLength)) return 0;
    const char* p = relative;
    for (;;) {
        const char* name = p;
        while (*p && *p != '/') ++p;
        size_t nameLength = static_cast<size_t>(p - name);
        int dots = (nameLength == 1 && name[0] == '.') ||
                   (nameLength == 2 && name[0] == '.' && name[1] == '.');
        if (nameLength == 0 || dots ||
            !AppendMatchingName(hostPath, capacity, &length, name, nameLength)) {
            hostPath[0] = '\0';
            return 0;
        }
        if (*p == '\0') return 1;
        ++p;
    }
}

long MachineReadText(const char* relative, char* buffer, size_t capacity) {
    char path[MACHINE_HOST_PATH];
    if (!MachineFilePath(relative, path, sizeof path)) return -1;
    return MachineReadHostText(path, buffer, capacity);
}

long MachineReadHostText(const char* hostPath, char* buffer, size_t capacity) {
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    long result = 0;
    while (capacity > 0 && total < capacity - 1) {
        ssize_t got = read(fd, buffer + total, capacity - 1 - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            result = -1;
            break;
        }
        if (got == 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    if (capacity > 0) buffer[result < 0 ? 0 : total] = '\0';
    return result < 0 ? -1 : static_cast<long>(total);
}

int MachineIsRegularFile(const char* hostPath) {
    struct stat info;
    return lstat(hostPath, &info) == 0 && S_ISREG(info.st_mode);
}

int MachineWriteText(const char* relative, const char* text, int ownerOnly) {
    char path[MACHINE_HOST_PATH];
    char temporary[MACHINE_HOST_PATH];
    if (!text || !MachineFilePath(relative, path, sizeof path)) return 0;
    int needed = snprintf(temporary, sizeof temporary, "%s.new-%ld", path,
                          static_cast<long>(getpid()));
    if (needed < 0 || static_cast<size_t>(needed) >= sizeof temporary) return 0;
    if (!MakeParentFolders(path)) return 0;
    // Written aside and renamed, so that a reader in another process sees the
    // old text or the new one, never half of it.
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0) return 0;
    int ok = (!ownerOnly || fchmod(fd, 0600) == 0) && WriteAll(fd, text, strlen(text));
    if (close(fd) != 0) ok = 0;
    if (ok && rename(temporary, path) != 0) ok = 0;
    if (!ok) unlink(temporary);
    return ok;
}

int MachineAppendLine(const char* relative, const char* text) {
    char path[MACHINE_HOST_PATH];
    if (!text || !MachineFilePath(relative, path, sizeof path)) return 0;
    if (!MakeParentFolders(path)) return 0;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    // One write for the text and its line end, so that a parent and a child
    // appending to the same log never interleave within a line.
    struct iovec parts[2];
    parts[0].iov_base = const_cast<char*>(text);
    parts[0].iov_len = strlen(text);
    parts[1].iov_base = const_cast<char*>("\n");
    parts[1].iov_len = 1;
    size_t total = parts[0].iov_len + 1;
    ssize_t written;
    do {
        written = writev(fd, parts, 2);
    } while (written < 0 && errno == EINTR);
    int ok = written == static_cast<ssize_t>(total);
    if (written >= 0 && !ok) {
        // A short write: finish what is left of the line.
        size_t done = static_cast<size_t>(written);
        if (done < parts[0].iov_len)
            ok = WriteAll(fd, text + done, parts[0].iov_len - done) && WriteAll(fd, "\n", 1);
        else
            ok = WriteAll(fd, "\n", 1);
    }
    if (close(fd) != 0) ok = 0;
    return ok;
}

wchar_t MachineAnsiCharacter(unsigned char byte) {
    // Code page 1252 at 0x80..0x9F; every other byte is the Unicode
    // character of the same number.
    static const unsigned short kHighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(kHighControls[byte - 0x80]);
    return static_cast<wchar_t>(byte);
}

wchar_t MachineOemCharacter(unsigned char byte) {
    // Code page 437, the upper half.
    static const unsigned short kUpperHalf[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
        0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
        0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
        0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
        0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
        0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
        0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
        0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
        0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
        0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
        0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
        0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
        0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
        0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
        0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};
    if (byte < 0x80) return static_cast<wchar_t>(byte);
    return static_cast<wchar_t>(kUpperHalf[byte - 0x80]);
}

namespace {

// The byte that stands for a character in a code page (given as the
// character each of its upper bytes stands for), or -1 when it has none.
int CodePageByte(unsigned long character, wchar_t (*characterOf)(unsigned char)) {
    if (character < 0x80) return static_cast<int>(character);
    for (int byte = 0x80; byte <= 0xFF; ++byte)
        if (static_cast<unsigned long>(characterOf(static_cast<unsigned char>(byte))) == character) return byte;
    return -1;
}

// The look-alike the system's best fit gives a letter with a mark,
// U+00C0-U+017F (Latin-1's letters and Latin Extended-A), whatever the code
// page; '?' where it gives none. A byte from 0x80 up stands for the Latin-1
// character of that number, itself looked up again where a code page lacks
// it (D with stroke is Eth in 1252, D in 437), as measured through
// WideCharToMultiByte under Wine, whose tables are Windows' best-fit tables.
const char kLookAlikes[] =
    "AAAAAA?CEEEEIIII" "DNOOOOOxOUUUUY_?" "aaaaaa?ceeeeiiii" "dnooooo?ouuuuy_y"
    "AaAaAaCcCcCcCcDd" "\xD0" "dEeEeEeEeEeGgGg" "GgGgHhHhIiIiIiIi" "Ii??JjKk?LlLlLl?"
    "?LlNnNnNn???OoOo" "OoOoRrRrRrSsSsSs" "SsTtTtTtUuUuUuUu" "UuUuWwYyYZzZzZz?";

// The byte for a character in a code page (given as the character each of
// its upper bytes stands for) as WideCharToMultiByte converts without
// WC_NO_BEST_FIT_CHARS: its own byte, else its look-alike's, else '?'.
char BestFit(unsigned long character, wchar_t (*characterOf)(unsigned char)) {
    for (int step = 0; step < 2; ++step) {
        int byte = CodePageByte(character, characterOf);
        if (byte >= 0) return static_cast<char>(byte);
        if (character < 0xC0 || character >= 0x180) return '?';
        character = static_cast<unsigned char>(kLookAlikes[character - 0xC0]);
    }
    return character < 0x80 ? static_cast<char>(character) : '?';
}

}  // namespace

int MachineAnsiByte(unsigned long character) { return CodePageByte(character, MachineAnsiCharacter); }

char MachineAnsiBestFit(unsigned long character) { return BestFit(character, MachineAnsiCharacter); }

char MachineOemBestFit(unsigned long character) { return BestFit(character, MachineOemCharacter); }
