// The executable search that CreateProcess and LoadLibrary use, over the
// machine: the system folder, the Windows folder, then %PATH% (the machine's
// file environment/PATH). It differs from Windows in two ways: the current
// directory is never searched (the utility removes it from its searches on
// Windows too), and neither is the folder of the running program, which in
// the sandbox lies outside the machine. Relative PATH entries are skipped
// for the same reason as the current directory.
#include "backend.h"

#include <string.h>

#include "machine.h"

namespace {

enum {
    kNameBytes = 1024,
    kPathFileBytes = 8192
};

const char kPathFile[] = "environment/PATH";
const char* const kSystemFolders[] = {"C:\\Windows\\System32", "C:\\Windows"};

int HasPath(const char* name) {
    if (strchr(name, '\\') || strchr(name, '/')) return 1;
    return name[0] != '\0' && name[1] == ':';
}

// The name as Windows completes it: the default extension when the last
// component has none; a trailing '.' means "no extension" and is dropped.
int CompleteName(const char* name, const char* defaultExtension, char* out, size_t capacity) {
    size_t length = strlen(name);
    if (length == 0 || length >= capacity) return 0;
    memcpy(out, name, length + 1);
    if (out[length - 1] == '.') {
        out[length - 1] = '\0';
        return length > 1;
    }
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') last = p + 1;
    if (strchr(last, '.')) return 1;
    size_t extensionLength = strlen(defaultExtension);
    if (extensionLength >= capacity - length) return 0;
    memcpy(out + length, defaultExtension, extensionLength + 1);
    return 1;
}

int FindIn(const char* folder, size_t folderLength, const char* name, char* hostPath,
           size_t capacity) {
    char windowsPath[kNameBytes * 2];
    if (folderLength + 1 + strlen(name) >= sizeof windowsPath) return 0;
    memcpy(windowsPath, folder, folderLength);
    windowsPath[folderLength] = '\\';
    strcpy(windowsPath + folderLength + 1, name);
    return MachineMapPath(windowsPath, hostPath, capacity) && MachineIsRegularFile(hostPath);
}

// Each folder of the machine's PATH, separated by ';'. CreateProcess's
// search takes an entry as it stands: blanks around it are part of it (a
// leading one makes it relative) and quotes are not removed, so a quoted
// entry names no folder (cmd.exe strips them, CreateProcess does not). Empty entries are skipped, and
// so are relative ones (".", "bin"), which Windows would take against the
// current directory.
int FindOnPath(const char* name, char* hostPath, size_t capacity) {
    static char path[kPathFileBytes];
    long read = MachineReadText(kPathFile, path, sizeof path);
    // A PATH cut by the buffer could name a shorter folder; it counts as none.
    if (read < 0 || static_cast<size_t>(read) >= sizeof path - 1) return 0;
    const char* entry = path;
    for (;;) {
        const char* end = entry;
        while (*end && *end != ';' && *end != '\n' && *end != '\r') ++end;
        const char* first = entry;
        const char* last = end;
        int absolute = last - first >= 3 && first[1] == ':' && (first[2] == '\\' || first[2] == '/');
        if (absolute &&
            FindIn(first, static_cast<size_t>(last - first), name, hostPath, capacity))
            return 1;
        if (*end == '\0') return 0;
        entry = end + 1;
    }
}

}  // namespace

int SearchMachine(const char* name, const char* defaultExtension, char* hostPath,
                  size_t capacity) {
    if (capacity > 0) hostPath[0] = '\0';
    char complete[kNameBytes];
    if (!name || !CompleteName(name, defaultExtension, complete, sizeof complete)) return 0;
    if (HasPath(complete))
        return MachineMapPath(complete, hostPath, capacity) && MachineIsRegularFile(hostPath);
    for (const char* folder : kSystemFolders)
        if (FindIn(folder, strlen(folder), complete, hostPath, capacity)) return 1;
    return FindOnPath(complete, hostPath, capacity);
}
