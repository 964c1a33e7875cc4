// GetPrivateProfileStringA over an INI-form file of the machine.
//
// As Windows: section and key names match without regard to case; blanks
// (space, tab, CR, form feed, vertical tab) around names and values are
// ignored; a line ends at LF or at CR; a value between matching quotes
// (' or ") loses them; the value is cut to size - 1 characters and always
// NUL-terminated; the fallback (its trailing blanks removed) is copied when
// the file, the section or the key is missing; a file name without a path
// is looked for in the Windows folder. Only the first section of a name is
// read, and the first line of the key in it decides: a line holding only
// the key's name (no '=') is the key without a value, which gives the
// fallback. A file that starts with the UTF-16LE byte-order mark is read as
// UTF-16, one that starts with the UTF-8 one as UTF-8, both converted to the
// ANSI code page (1252) with the system's best fit, as the A function
// converts (MachineAnsiBestFit); a Ctrl+Z that is
// the file's last byte is not part of it. A file this process holds through
// its exclusive open, or one waiting for deletion, cannot be opened, and
// gives the fallback. Differences: there is no
// enumeration (a null section or key just yields the fallback), there is no
// profile mapping to the registry, and the part of a line beyond kLineBytes is ignored.
#include "platform.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

namespace {

enum {
    kLineBytes = 4096,
    kChunkBytes = 4096,
    kPathBytes = 1024
};

const char kWindowsFolder[] = "C:\\Windows\\";

int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Trims blanks off both ends of [*start, *end).
void Trim(const char** start, const char** end) {
    while (*start < *end && IsBlank(**start)) ++*start;
    while (*end > *start && IsBlank((*end)[-1])) --*end;
}

int SameName(const char* a, size_t aLength, const char* b) {
    size_t bLength = strlen(b);
    if (aLength != bLength) return 0;
    for (size_t i = 0; i < aLength; ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return 0;
    return 1;
}

uint32_t CopyOut(const char* text, size_t length, char* buffer, uint32_t size) {
    if (length > size - 1) length = size - 1;
    memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

struct Search {
    const char* section;
    const char* key;
    int inSection;
    int sectionSeen;  // the first section of the name has begun
    int done;         // that section ended, or the key was met without a value
    const char* value;  // set when found, into the line
    size_t valueLength;
};

// Looks at one line; 1 when it holds the key sought.
int TakeLine(Search* search, const char* line, size_t length) {
    const char* start = line;
    const char* end = line + length;
    Trim(&start, &end);
    if (start < end && *start == '[') {
        const char* close = end;
        while (close > start && close[-1] != ']') --close;
        if (close > start + 1) {
            const char* name = start + 1;
            const char* nameEnd = close - 1;
            Trim(&name, &nameEnd);
            if (search->inSection) search->done = 1;
            search->inSection = !search->sectionSeen &&
                                SameName(name, static_cast<size_t>(nameEnd - name), search->section);
            if (search->inSection) search->sectionSeen = 1;
            return 0;
        }
    }
    if (!search->inSection) return 0;
    const char* equals = static_cast<const char*>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (!equals) {
        if (SameName(start, static_cast<size_t>(end - start), search->key)) search->done = 1;
        return 0;
    }
    const char* keyEnd = equals;
    const char* keyStart = start;
    Trim(&keyStart, &keyEnd);
    if (!SameName(keyStart, static_cast<size_t>(keyEnd - keyStart), search->key)) return 0;
    const char* value = equals + 1;
    const char* valueEnd = end;
    Trim(&value, &valueEnd);
    if (valueEnd - value >= 2 && (*value == '"' || *value == '\'') && valueEnd[-1] == *value) {
        ++value;
        --valueEnd;
    }
    search->value = value;
    search->valueLength = static_cast<size_t>(valueEnd - value);
    return 1;
}

// The file as narrow text in the ANSI code page, one character at a time,
// whatever its encoding.
enum Encoding { kAnsi, kUtf16Le, kUtf8 };

struct Reader {
    int fd;
    Encoding encoding;
    long long left;  // bytes of the file not yet taken (a final Ctrl+Z excluded)
    unsigned char chunk[kChunkBytes];
    size_t used;
    size_t got;
};

int NextByte(Reader* reader) {
    if (reader->left <= 0) return -1;
    if (reader->used == reader->got) {
        ssize_t got;
        do got = read(reader->fd, reader->chunk, sizeof reader->chunk);
        while (got < 0 && errno == EINTR);
        if (got <= 0) return -1;
        reader->got = static_cast<size_t>(got);
        reader->used = 0;
    }
    --reader->left;
    return reader->chunk[reader->used++];
}

// The next character, -1 at the end of the file.
int NextCharacter(Reader* reader) {
    int first = NextByte(reader);
    if (first < 0 || reader->encoding == kAnsi) return first;
    if (reader->encoding == kUtf16Le) {
        int second = NextByte(reader);
        if (second < 0) return -1;
        uint32_t unit = static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 8;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A character beyond the Basic Multilingual Plane has no ANSI byte.
            NextByte(reader);
            NextByte(reader);
            return '?';
        }
        return static_cast<unsigned char>(MachineAnsiBestFit(unit));
    }
    if (first < 0x80) return first;
    int extra = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
    uint32_t character = static_cast<uint32_t>(first) & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        int next = NextByte(reader);
        if (next < 0) return -1;
        character = character << 6 | (static_cast<uint32_t>(next) & 0x3F);
    }
    return extra == 0 ? '?' : static_cast<unsigned char>(MachineAnsiBestFit(character));
}

// Sets the reader at the first character, past a byte-order mark.
int StartReading(int fd, Reader* reader) {
    struct stat info;
    if (fstat(fd, &info) != 0) return 0;
    unsigned char head[3] = {0, 0, 0};
    ssize_t got = pread(fd, head, sizeof head, 0);
    unsigned char last = 0;
    if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) != 1) return 0;
    reader->fd = fd;
    reader->encoding = kAnsi;
    reader->left = info.st_size;
    reader->used = reader->got = 0;
    off_t skip = 0;
    if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        reader->encoding = kUtf16Le;
        skip = 2;
    } else if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        reader->encoding = kUtf8;
        skip = 3;
    } else if (last == 0x1A) {
        --reader->left;
    }
    if (lseek(fd, skip, SEEK_SET) != skip) return 0;
    reader->left -= skip;
    return 1;
}

// Reads the file line by line until the key is found; the value is copied
// out while its line is still in the buffer. -1 when the key is missing.
long FindValue(int fd, Search* search, char* buffer, uint32_t size) {
    static char line[kLineBytes];
    static Reader reader;
    if (!StartReading(fd, &reader)) return -1;
    size_t used = 0;
    int overlong = 0;
    for (;;) {
        int c = NextCharacter(&reader);
        if (c < 0) break;
        if (c == '\n' || c == '\r') {
            if (TakeLine(search, line, used))
                return CopyOut(search->value, search->valueLength, buffer, size);
            if (search->done) return -1;
            used = 0;
            overlong = 0;
        } else if (used < sizeof line && !overlong) {
            line[used++] = static_cast<char>(c);
        } else {
            overlong = 1;
        }
    }
    if (used > 0 && TakeLine(search, line, used))
        return CopyOut(search->value, search->valueLength, buffer, size);
    return -1;
}

int OpenProfile(const char* file) {
    char windowsPath[kPathBytes];
    const char* path = file;
    if (!strchr(file, '\\') && !strchr(file, '/') && !(file[0] && file[1] == ':')) {
        if (strlen(kWindowsFolder) + strlen(file) >= sizeof windowsPath) return -1;
        strcpy(windowsPath, kWindowsFolder);
        strcat(windowsPath, file);
        path = windowsPath;
    }
    char hostPath[MACHINE_HOST_PATH];
    if (!MachineMapPath(path, hostPath, sizeof hostPath)) return -1;
    // A file held without read sharing, or waiting for deletion, does not
    // open: the value is the fallback, as for a missing file.
    if (!FileReadableWhileHeld(hostPath)) return -1;
    return open(hostPath, O_RDONLY | O_CLOEXEC);
}

}  // namespace

uint32_t OsReadProfileString(const char* section, const char* key, const char* fallback,
                             char* buffer, uint32_t size, const char* file) {
    if (FaultStrikes("OsReadProfileString")) {
        // Read as "nothing there", without even the fallback.
        if (buffer && size > 0) buffer[0] = '\0';
        return 0;
    }
    if (!buffer || size == 0) return 0;
    if (section && key && file) {
        int fd = OpenProfile(file);
        if (fd >= 0) {
            Search search = {section, key, 0, 0, 0, nullptr, 0};
            long copied = FindValue(fd, &search, buffer, size);
            close(fd);
            if (copied >= 0) return static_cast<uint32_t>(copied);
        }
    }
    const char* text = fallback ? fallback : "";
    size_t length = strlen(text);
    while (length > 0 && IsBlank(text[length - 1])) --length;
    return CopyOut(text, length, buffer, size);
}
