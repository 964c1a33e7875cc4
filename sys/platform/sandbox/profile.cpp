// GetPrivateProfileStringA over an INI-form file of the machine.
//
// As Windows: section and key names match without regard to case; blanks
// around names and values are ignored; a value between matching quotes
// (' or ") loses them; the value is cut to size - 1 characters and always
// NUL-terminated; the fallback (its trailing blanks removed) is copied when
// the file, the section or the key is missing; a file name without a path
// is looked for in the Windows folder. The first matching key wins, in any
// section of that name. Differences: there is no enumeration (a null
// section or key just yields the fallback), there is no profile mapping to
// the registry, and the part of a line beyond kLineBytes is ignored.
#include "platform.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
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

int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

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
            search->inSection = SameName(name, static_cast<size_t>(nameEnd - name), search->section);
            return 0;
        }
    }
    if (!search->inSection) return 0;
    const char* equals = static_cast<const char*>(memchr(start, '=', static_cast<size_t>(end - start)));
    if (!equals) return 0;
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

// Reads the file line by line until the key is found; the value is copied
// out while its line is still in the buffer. -1 when the key is missing.
long FindValue(int fd, Search* search, char* buffer, uint32_t size) {
    static char line[kLineBytes];
    static char chunk[kChunkBytes];
    size_t used = 0;
    int overlong = 0;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) {
            char c = chunk[i];
            if (c == '\n') {
                if (TakeLine(search, line, used))
                    return CopyOut(search->value, search->valueLength, buffer, size);
                used = 0;
                overlong = 0;
            } else if (used < sizeof line && !overlong) {
                line[used++] = c;
            } else {
                overlong = 1;
            }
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
            Search search = {section, key, 0, nullptr, 0};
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
