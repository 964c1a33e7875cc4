// The testbed seam's machine and files (common/testbed_os.h) in the sandbox:
// a Windows path is mapped into the machine folder by MachineMapPath, which
// matches existing names without regard to case as Windows does, and the file
// is then worked on with plain POSIX calls. Unlike Windows nothing here locks
// a file against other processes; the stand-ins never keep one open.
#include "common/testbed_os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "machine.h"
#include "posix/host_files.h"

namespace {

// Yields nonzero only when windowsPath is not null and MachineMapPath accepts it. host must have
// room for MACHINE_HOST_PATH characters, since that size is passed on whatever the caller's buffer
// is.
int MapPath(const char* windowsPath, char* host) {
    return windowsPath && MachineMapPath(windowsPath, host, MACHINE_HOST_PATH);
}

// Folds only A to Z, so the order does not depend on the locale: "b.txt" sorts before "C.txt",
// although 'C' (67) is below 'b' (98) as a byte. The unsigned casts put bytes from 0x80 up after
// ASCII.
bool LessNoCase(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        unsigned char lx = static_cast<unsigned char>((x >= 'A' && x <= 'Z') ? x - 'A' + 'a' : x);
        unsigned char ly = static_cast<unsigned char>((y >= 'A' && y <= 'Z') ? y - 'A' + 'a' : y);
        return lx < ly;
    });
}

}  // namespace

int WriteHostBytes(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return 0;
        }
        // write may take fewer bytes than asked: of 10 bytes with 4 taken, the next round starts
        // at the fifth with 6 left.
        data += written;
        length -= static_cast<size_t>(written);
    }
    return 1;
}

int ReadHostFile(const char* host, std::string* bytes) {
    int fd = open(host, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string collected;
    char chunk[4096];
    int ok = 1;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = 0;
        if (got <= 0) break;
        collected.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    // Set only after a complete read, so a failure halfway leaves the caller's string as it was.
    if (ok) *bytes = collected;
    return ok;
}

int TestbedFindMachine(void) {
    const char* root = MachineRoot();
    struct stat info;
    return root && stat(root, &info) == 0 && S_ISDIR(info.st_mode);
}

int TestbedReadFile(const char* path, std::string* content) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(path, host) || !MachineIsRegularFile(host)) return 0;
    return ReadHostFile(host, content);
}

int TestbedWriteFile(const char* path, const std::string& content, int ownerOnly) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(path, host)) return 0;
    // The mode counts only for a file created here. O_TRUNC empties an existing one at once, so a
    // failure further down does not bring the old content back.
    int fd = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, ownerOnly ? 0600 : 0644);
    if (fd < 0) return 0;
    // An existing file keeps its mode through O_CREAT, so tighten it here.
    int ok = (!ownerOnly || fchmod(fd, 0600) == 0) && WriteHostBytes(fd, content.data(), content.size());
    // close can still report a write error that was held back, so its result counts too.
    if (close(fd) != 0) ok = 0;
    return ok;
}

int TestbedAppendFile(const char* path, const std::string& content) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(path, host)) return 0;
    // With O_APPEND each write lands at the end of the file as it is at that moment, so text added
    // meanwhile by another process is not overwritten.
    int fd = open(host, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    int ok = WriteHostBytes(fd, content.data(), content.size());
    if (close(fd) != 0) ok = 0;
    return ok;
}

int TestbedDeleteFile(const char* path) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(path, host) || !MachineIsRegularFile(host)) return 0;
    return unlink(host) == 0;
}

// Makes the missing parents too, and succeeds when the folder is already there.
int TestbedCreateFolder(const char* path) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(path, host)) return 0;
    // Only the folders below the machine folder are ever made.
    size_t floor = strlen(MachineRoot());
    size_t length = strlen(host);
    // Cuts the path at each separator and makes that much of it. With the root "/m" and the path
    // "/m/C/TARN", i starts at 3, makes "/m/C" at 4 and the whole path at 9, the closing NUL.
    for (size_t i = floor + 1; i <= length; ++i) {
        if (host[i] != '/' && host[i] != '\0') continue;
        char kept = host[i];
        host[i] = '\0';
        // EEXIST is also what a plain file of that name gives; then the next level's mkdir fails,
        // or the stat at the end finds no folder.
        int made = mkdir(host, 0755) == 0 || errno == EEXIST;
        host[i] = kept;
        if (!made) return 0;
    }
    struct stat info;
    return stat(host, &info) == 0 && S_ISDIR(info.st_mode);
}

int TestbedListFiles(const char* folder, std::vector<std::string>* names) {
    char host[MACHINE_HOST_PATH];
    if (!MapPath(folder, host)) return 0;
    DIR* listing = opendir(host);
    if (!listing) return 0;
    std::vector<std::string> found;
    std::string prefix = std::string(host) + "/";
    struct dirent* entry;
    while ((entry = readdir(listing)) != nullptr) {
        if (MachineIsRegularFile((prefix + entry->d_name).c_str())) found.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(found.begin(), found.end(), LessNoCase);
    *names = found;
    return 1;
}
