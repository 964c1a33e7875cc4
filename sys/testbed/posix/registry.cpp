// The testbed seam's product registry values (common/testbed_os.h) in the
// sandbox: the key HKLM\SOFTWARE\Vantrel\TARN is the folder
// registry/HKLM/SOFTWARE/Vantrel/TARN of the machine, each value a file
// holding its bytes exactly as stored, the layout the sandbox backend reads.
// Key and value names match without regard to case, as in the registry
// (MachineFindPath); the value's type is not kept, since the product's values
// are all REG_SZ.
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
#include "posix/product_values.h"

namespace {

const char kProductKey[] = "registry/HKLM/SOFTWARE/Vantrel/TARN";

bool KeyFolder(std::string* folder) {
    char host[MACHINE_HOST_PATH];
    if (!MachineFindPath(kProductKey, host, sizeof host)) return false;
    *folder = host;
    return true;
}

// The host path of the value's file; the key's folders are made on the way
// when create is set.
bool ValuePath(const char* name, bool create, std::string* path) {
    if (!name || name[0] == '\0' || strchr(name, '/') || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return false;
    std::string folder;
    if (!KeyFolder(&folder)) return false;
    if (create) {
        for (size_t i = strlen(MachineRoot()) + 1; i <= folder.size(); ++i) {
            if (i < folder.size() && folder[i] != '/') continue;
            if (mkdir(folder.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    char host[MACHINE_HOST_PATH];
    std::string relative = std::string(kProductKey) + "/" + name;
    if (!MachineFindPath(relative.c_str(), host, sizeof host)) return false;
    *path = host;
    return true;
}

}  // namespace

int TestbedReadProductValue(const char* name, std::string* value) {
    std::string path;
    if (!ValuePath(name, false, &path)) return 0;
    std::string bytes;
    if (!ReadHostFile(path.c_str(), &bytes)) return 0;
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
    int ok = WriteHostBytes(fd, text, strlen(text) + 1);
    if (close(fd) != 0) ok = 0;
    return ok;
}

int TestbedListProductValues(std::vector<std::string>* names) {
    std::string folder;
    if (!KeyFolder(&folder)) return 0;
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
