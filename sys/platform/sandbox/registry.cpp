// The registry under HKEY_LOCAL_MACHINE: RegOpenKeyExA, RegQueryValueExA,
// RegCloseKey. A key is the folder registry/HKLM/<key path>, a value a file
// in it holding the value's bytes exactly as stored (a REG_SZ holds its text
// and its NUL). Key and value names match without regard to case.
//
// A value is kept in one of two forms. The file <name> holds the bytes the
// A function returns, as they are (the machine's ANSI form). The file
// <name>.wide holds a REG_SZ as Windows stores it, UTF-16LE with its NUL;
// RegQueryValueExA converts it to the ANSI code page (1252) as Windows
// does, with the system's best fit: a character the code page lacks
// becomes its look-alike (o for o with double acute) where Latin Extended-A
// has one, else '?'. So a path that holds such a character names another
// file once read through the A function. The wide form wins when both are
// there.
//
// Differences from Windows: there are no other value types; the unnamed (default) value and names holding '/' or '\' (legal
// in value names on Windows) cannot be stored, and querying them fails.
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

enum { kKeyNameBytes = 1024 };

struct OsRegistryKey {
    int open;
    int slot;  // in the handle table
    char relative[kKeyNameBytes];  // registry/HKLM/<key path>, for its values
};

namespace {

enum { kMaxKeys = 16 };

const char kHive[] = "registry/HKLM";

OsRegistryKey keys[kMaxKeys];

int IsKey(OsKey key) {
    return key && key >= keys && key < keys + kMaxKeys && key->open;
}

// "SOFTWARE\Vantrel\TARN" as "registry/HKLM/SOFTWARE/Vantrel/TARN". Empty
// components (a leading, trailing or doubled '\') are skipped.
int KeyPath(const char* subKey, char* relative, size_t capacity) {
    size_t length = strlen(kHive);
    if (length >= capacity) return 0;
    memcpy(relative, kHive, length + 1);
    for (const char* p = subKey; *p; ++p) {
        if (*p == '/') return 0;
        if (*p == '\\') continue;
        if (p == subKey || p[-1] == '\\') {
            if (length + 1 >= capacity) return 0;
            relative[length++] = '/';
        }
        if (length + 1 >= capacity) return 0;
        relative[length++] = *p;
    }
    relative[length] = '\0';
    return 1;
}

int ReadAll(int fd, unsigned char* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t got = read(fd, buffer + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return 0;
        done += static_cast<size_t>(got);
    }
    return 1;
}

// Converts the UTF-16LE bytes of the wide form in place to the ANSI code
// page; returns the bytes of the result (never more than half the input).
size_t WideToAnsiInPlace(unsigned char* bytes, size_t count) {
    size_t out = 0;
    for (size_t i = 0; i + 1 < count; i += 2) {
        uint32_t unit = static_cast<uint32_t>(bytes[i]) | static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (unit >= 0xDC00 && unit <= 0xDFFF) continue;  // the second half of a pair: one '?'
        bytes[out++] = static_cast<unsigned char>(unit >= 0xD800 && unit <= 0xDBFF ? '?' : MachineAnsiBestFit(unit));
    }
    return out;
}

// How RegQueryValueExA hands over a value of `needed` bytes, whichever
// form it is kept in: 1 when the caller's buffer takes it, for the caller to
// copy. Otherwise 0, with *answer the query's result: a query without a
// buffer succeeds, reporting the size only; a buffer too small fails with
// ERROR_MORE_DATA, and either way *size becomes the size needed.
int BufferTakes(uint64_t needed, const void* buffer, uint32_t* size, int* answer) {
    *answer = 0;
    if (needed > UINT32_MAX) return 0;
    if (buffer && needed <= *size) return 1;
    *size = static_cast<uint32_t>(needed);
    *answer = buffer ? ErrorFail(kErrorMoreData) : 1;
    return 0;
}

enum { kWideValueBytes = 65536 };

// The value's wide form, converted: 1 and *length when there is one.
int ReadWideForm(const char* relative, unsigned char* converted, size_t* length) {
    char wideName[kKeyNameBytes + 8];
    char hostPath[MACHINE_HOST_PATH];
    if (snprintf(wideName, sizeof wideName, "%s.wide", relative) >= static_cast<int>(sizeof wideName) ||
        !MachineFindPath(wideName, hostPath, sizeof hostPath))
        return 0;
    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    struct stat info;
    int ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kWideValueBytes &&
             ReadAll(fd, converted, static_cast<size_t>(info.st_size));
    close(fd);
    if (ok) *length = WideToAnsiInPlace(converted, static_cast<size_t>(info.st_size));
    return ok;
}

}  // namespace

OsKey OsOpenMachineKey(const char* subKey) {
    if (FaultStrikes("OsOpenMachineKey") || !subKey) return nullptr;
    char relative[kKeyNameBytes];
    char hostPath[MACHINE_HOST_PATH];
    struct stat info;
    if (!KeyPath(subKey, relative, sizeof relative) || !MachineFindPath(relative, hostPath, sizeof hostPath) ||
        stat(hostPath, &info) != 0 || !S_ISDIR(info.st_mode)) {
        ErrorFail(kErrorFileNotFound);
        return nullptr;
    }
    for (OsRegistryKey& key : keys) {
        if (key.open) continue;
        key.slot = HandleTrack("registry key", subKey);
        if (key.slot < 0) return nullptr;
        key.open = 1;
        strcpy(key.relative, relative);
        return &key;
    }
    return nullptr;
}

int OsQueryValue(OsKey key, const char* name, void* buffer, uint32_t* size) {
    if (FaultStrikes("OsQueryValue") || !IsKey(key) || !name || !size) return 0;
    if (name[0] == '\0' || strchr(name, '/') || strchr(name, '\\')) return 0;
    char relative[kKeyNameBytes];
    size_t keyLength = strlen(key->relative);
    size_t nameLength = strlen(name);
    if (keyLength + 1 + nameLength >= sizeof relative) return 0;
    memcpy(relative, key->relative, keyLength);
    relative[keyLength] = '/';
    memcpy(relative + keyLength + 1, name, nameLength + 1);
    static unsigned char converted[kWideValueBytes];
    size_t convertedLength = 0;
    int answer = 0;
    if (ReadWideForm(relative, converted, &convertedLength)) {
        if (!BufferTakes(convertedLength, buffer, size, &answer)) return answer;
        memcpy(buffer, converted, convertedLength);
        *size = static_cast<uint32_t>(convertedLength);
        return 1;
    }
    char hostPath[MACHINE_HOST_PATH];
    if (!MachineFindPath(relative, hostPath, sizeof hostPath)) return 0;

    int fd = open(hostPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorFail(kErrorFileNotFound);
    struct stat info;
    int ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        uint64_t needed = static_cast<uint64_t>(info.st_size);
        if (BufferTakes(needed, buffer, size, &answer)) {
            ok = ReadAll(fd, static_cast<unsigned char*>(buffer), static_cast<size_t>(needed));
            if (ok) *size = static_cast<uint32_t>(needed);
        } else {
            ok = answer;
        }
    }
    close(fd);
    return ok;
}

void OsCloseKey(OsKey key) {
    if (FaultStrikes("OsCloseKey") || !IsKey(key)) return;
    HandleRelease(key->slot);
    key->open = 0;
}

void RegistryReset(void) {
    memset(keys, 0, sizeof keys);
}
