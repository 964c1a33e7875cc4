// GetModuleFileNameA, GetTempPathA, GetLocalTime and GetVersionExA, as the
// simulated machine answers them.
//
// The running program is a Linux file outside the machine, so the machine
// says where it lies: the file "program-folder" holds the Windows folder
// (the testbed puts it in the product's folder), "C:\Program Files\Storeshift"
// when absent; the name is the program's own, with ".exe" added when it has
// no extension, as its Windows name would read. The temporary folder is the
// first of environment/TMP, environment/TEMP and environment/USERPROFILE
// that is set, else C:\Windows\, with a backslash added, as GetTempPathA
// builds it (neither checks that the folder exists). The Windows version is
// the file "windows-version" ("<major>.<minor>.<build>" and optionally a
// blank and the service pack), "5.0.2195 Service Pack 4" when absent: the
// oldest system the utility supports. The local time is the host's.
#include "platform.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

namespace {

const char kDefaultProgramFolder[] = "C:\\Program Files\\Storeshift";
const char kDefaultVersion[] = "5.0.2195 Service Pack 4";
const char kWindowsFolder[] = "C:\\Windows";

enum { kSettingBytes = 1024 };

// The first line of a machine file, trailing blanks and line ends removed;
// 0 when the file is missing or that line is empty.
int ReadSetting(const char* relative, char* text, size_t capacity) {
    long read = MachineReadText(relative, text, capacity);
    if (read <= 0) return 0;
    char* end = strpbrk(text, "\r\n");
    if (end) *end = '\0';
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) --length;
    text[length] = '\0';
    return length > 0;
}

// folder, a backslash unless it ends in one, then name; 0 when it does not fit.
int JoinPath(char* buffer, uint32_t capacity, const char* folder, const char* name) {
    size_t length = strlen(folder);
    int needsSeparator = length > 0 && folder[length - 1] != '\\' && folder[length - 1] != '/';
    int written = snprintf(buffer, capacity, "%s%s%s", folder, needsSeparator ? "\\" : "", name);
    if (written < 0 || static_cast<uint32_t>(written) >= capacity) {
        if (capacity > 0) buffer[0] = '\0';
        return ErrorFail(kErrorInsufficientBuffer);
    }
    return 1;
}

}  // namespace

int OsProgramPath(char* buffer, uint32_t capacity) {
    if (FaultStrikes("OsProgramPath")) {
        if (buffer && capacity > 0) buffer[0] = '\0';
        return 0;
    }
    if (!buffer || capacity == 0) return ErrorFail(kErrorInsufficientBuffer);
    char folder[kSettingBytes];
    if (!ReadSetting("program-folder", folder, sizeof folder)) strcpy(folder, kDefaultProgramFolder);
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return ErrorFail(kErrorGenFailure);
    self[length] = '\0';
    const char* name = strrchr(self, '/');
    name = name ? name + 1 : self;
    char windowsName[PATH_MAX + 8];
    size_t nameLength = strlen(name);
    memcpy(windowsName, name, nameLength + 1);
    if (!strchr(name, '.')) memcpy(windowsName + nameLength, ".exe", 5);
    return JoinPath(buffer, capacity, folder, windowsName);
}

int OsTempFolder(char* buffer, uint32_t capacity) {
    if (FaultStrikes("OsTempFolder")) {
        if (buffer && capacity > 0) buffer[0] = '\0';
        return 0;
    }
    if (!buffer || capacity == 0) return ErrorFail(kErrorInsufficientBuffer);
    static const char* const kVariables[] = {"environment/TMP", "environment/TEMP", "environment/USERPROFILE"};
    char folder[kSettingBytes];
    int found = 0;
    for (const char* variable : kVariables)
        if (!found && ReadSetting(variable, folder, sizeof folder)) found = 1;
    if (!found) strcpy(folder, kWindowsFolder);
    return JoinPath(buffer, capacity, folder, "");
}

void OsLocalTime(struct OsTime* now) {
    struct timeval exact;
    gettimeofday(&exact, nullptr);
    time_t seconds = exact.tv_sec;
    struct tm local;
    localtime_r(&seconds, &local);
    now->year = static_cast<uint16_t>(local.tm_year + 1900);
    now->month = static_cast<uint16_t>(local.tm_mon + 1);
    now->day = static_cast<uint16_t>(local.tm_mday);
    now->hour = static_cast<uint16_t>(local.tm_hour);
    now->minute = static_cast<uint16_t>(local.tm_min);
    now->second = static_cast<uint16_t>(local.tm_sec);
    now->milliseconds = static_cast<uint16_t>(exact.tv_usec / 1000);
}

int OsWindowsVersion(struct OsVersion* version) {
    if (FaultStrikes("OsWindowsVersion")) return 0;
    if (!version) return ErrorFail(kErrorInsufficientBuffer);
    char text[kSettingBytes];
    if (!ReadSetting("windows-version", text, sizeof text)) strcpy(text, kDefaultVersion);
    unsigned long major = 0, minor = 0, build = 0;
    int used = 0;
    if (sscanf(text, "%lu.%lu.%lu%n", &major, &minor, &build, &used) != 3) return ErrorFail(kErrorGenFailure);
    const char* servicePack = text + used;
    while (*servicePack == ' ') ++servicePack;
    version->major = static_cast<uint32_t>(major);
    version->minor = static_cast<uint32_t>(minor);
    version->build = static_cast<uint32_t>(build);
    snprintf(version->servicePack, sizeof version->servicePack, "%s", servicePack);
    return 1;
}
