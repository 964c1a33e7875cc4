// The testbed seam's product registry values (common/testbed_os.h) in the
// sandbox: the key HKLM\SOFTWARE\Vantrel\TARN is the folder
// registry/HKLM/SOFTWARE/Vantrel/TARN of the machine, each value a file
// holding its bytes exactly as stored, the layout the sandbox backend reads.
// Key and value names match without regard to case, as in the registry; the
// value's type is not kept, since the product's values are all REG_SZ.
#include "common/testbed_os.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "common/text.h"
#include "machine.h"
#include "posix/product_values.h"

namespace {

const char* const kProductKey[] = {"registry", "HKLM", "SOFTWARE", "Vantrel", "TARN"};

// folder/name, spelled as an existing entry spells it when one matches
// without regard to case: an exact match wins, else the first in byte order,
// as the sandbox backend chooses.
std::string MatchingEntry(const std::string& folder, const std::string& name) {
    DIR* listing = opendir(folder.c_str());
    std::string best;
    bool exact = false;
    if (listing) {
        struct dirent* entry;
        while (!exact && (entry = readdir(listing)) != nullptr) {
            exact = strcmp(entry->d_name, name.c_str()) == 0;
            if (!exact && TestbedSameNoCase(entry->d_name, name) && (best.empty() || entry->d_name < best))
                best = entry->d_name;
        }
        closedir(listing);
    }
    return folder + "/" + (exact || best.empty() ? name : best);
}

std::string KeyFolder(const char* root) {
    std::string folder = root;
    for (const char* component : kProductKey) folder = MatchingEntry(folder, component);
    return folder;
}

// The host path of the value's file; the key's folders are made on the way
// when create is set.
bool ValuePath(const char* name, bool create, std::string* path) {
    if (!name || name[0] == '\0' || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    const char* root = MachineRoot();
    if (!root) return false;
    std::string folder = root;
    for (const char* component : kProductKey) {
        folder = MatchingEntry(folder, component);
        if (create && mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    *path = MatchingEntry(folder, name);
    return path->size() < MACHINE_HOST_PATH;
}

}  // namespace

int TestbedReadProductValue(const char* name, std::string* value) {
    std::string path;
    if (!ValuePath(name, false, &path)) return 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::string bytes;
    char chunk[1024];
    int ok = 1;
    for (;;) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = 0;
        if (got <= 0) break;
        bytes.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    if (!ok) return 0;
    size_t nul = bytes.find('\0');
    *value = nul == std::string::npos ? bytes : bytes.substr(0, nul);
    return 1;
}

int TestbedWriteProductValue(const char* name, const char* text) {
    std::string path;
    if (!text || !ValuePath(name, true, &path)) return 0;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return 0;
    // REG_SZ: the text and its terminating NUL.
    size_t length = strlen(text) + 1;
    const char* data = text;
    int ok = 1;
    while (ok && length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            ok = 0;
            break;
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
    if (close(fd) != 0) ok = 0;
    return ok;
}

int TestbedListProductValues(std::vector<std::string>* names) {
    const char* root = MachineRoot();
    if (!root) return 0;
    std::string folder = KeyFolder(root);
    DIR* listing = opendir(folder.c_str());
    if (!listing) return 0;
    std::vector<std::string> found;
    struct dirent* entry;
    while ((entry = readdir(listing)) != nullptr) {
        struct stat info;
        std::string path = folder + "/" + entry->d_name;
        if (stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) found.push_back(entry->d_name);
    }
    closedir(listing);
    std::sort(found.begin(), found.end());
    *names = found;
    return 1;
}
