// The conformance table's machine on the sandbox: a folder of its own under
// the system's temporary folder, named by STORESHIFT_MACHINE, laid out as
// docs/sandbox.md says. The case's values are written as Windows stores a
// REG_SZ (UTF-16LE and its NUL), in the value's wide form.
#include "machine_setup.h"

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "sandbox.h"

namespace fs = std::filesystem;

namespace {

std::string root;
std::string childProgram;

// "C:\a\b" as <root>/drive_c/a/b: the setup writes where the machine's
// layout says, without the backend's own mapping.
std::string Host(const char* windowsPath) {
    std::string path = root + "/drive_";
    // The cast keeps tolower within its domain: a negative char would be undefined behaviour.
    path += static_cast<char>(tolower(static_cast<unsigned char>(windowsPath[0])));
    // Copying starts at index 2, past the letter and the colon, so the path must have both. In
    // "C:\conf\a.txt" the first backslash becomes the slash after drive_c.
    for (const char* p = windowsPath + 2; *p; ++p) path += *p == '\\' ? '/' : *p;
    return path;
}

// Truncating means a second call for the same path replaces the content. The parent folders come
// first because an ofstream creates the file but no folder.
void Write(const std::string& hostPath, const std::string& bytes) {
    fs::create_directories(fs::path(hostPath).parent_path());
    std::ofstream(hostPath, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

int SetupMachine(const char* programPath) {
    // An array and not a pointer to a literal, as mkdtemp writes the chosen name over the X's.
    char folder[] = "/tmp/storeshift-conformance-XXXXXX";
    if (!mkdtemp(folder)) return 0;
    root = folder;
    setenv("STORESHIFT_MACHINE", folder, 1);
    childProgram = fs::path(programPath).parent_path() / "conformance_child";
    // atexit takes a plain function, so the lambda captures nothing and reads the namespace's
    // root. It is registered after root was constructed and therefore runs before root is
    // destroyed.
    atexit([] { fs::remove_all(root); });
    return 1;
}

// remove_all accepts a folder that is not there, so the first case needs no special path. The
// environment folder is not made again: PATH has no file until SetupSearchPath writes one.
void SetupBegin(void) {
    SetupReleaseHolders();
    fs::remove_all(root + "/drive_c/conf");
    fs::remove_all(root + "/registry");
    fs::remove_all(root + "/services");
    fs::remove_all(root + "/environment");
    fs::create_directories(root + "/drive_c/conf");
    fs::create_directories(root + "/registry/HKLM/SOFTWARE/StoreshiftConformance");
    SandboxReset();
}

void SetupFile(const char* path, const std::string& bytes) { Write(Host(path), bytes); }

void SetupFolder(const char* path) { fs::create_directories(Host(path)); }

// Clears the write bits of owner, group and others, so mode 0644 becomes 0444; ListFolder reads
// the owner's bit back as "(ro)". A path that stat cannot find is left alone.
void SetupReadOnly(const char* path) {
    std::string host = Host(path);
    struct stat info;
    if (stat(host.c_str(), &info) == 0) chmod(host.c_str(), info.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
}

void SetupRegistryText(const char* name, const wchar_t* text) {
    std::string bytes;
    for (const wchar_t* p = text;; ++p) {
        // UTF-16LE, as the registry stores a REG_SZ; the table's texts lie
        // in the Basic Multilingual Plane.
        unsigned unit = static_cast<unsigned>(*p);
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
        // The loop ends after the NUL's two bytes are appended, as they belong to the stored
        // value: L"A" gives 41 00 00 00.
        if (*p == L'\0') break;
    }
    Write(root + "/registry/HKLM/SOFTWARE/StoreshiftConformance/" + name + ".wide", bytes);
}

void SetupSearchPath(const char* path) {
    std::string text = std::string("C:\\Windows\\System32;C:\\Windows;") + path;
    Write(root + "/environment/PATH", text);
}

// copy_file would throw on an existing target without overwrite_existing. It also carries over the
// source's permissions, so the copy stays executable.
void SetupChildProgram(const char* path) {
    std::string host = Host(path);
    fs::create_directories(fs::path(host).parent_path());
    fs::copy_file(childProgram, host, fs::copy_options::overwrite_existing);
}

void SetupStoppedService(const char* name) {
    Write(root + "/services/" + name + "/state", "stopped\n");
}

// Appending gives each holder its own line, such as "share-delete C:\conf\a.txt". The path stays
// in its Windows form and does not go through Host.
void SetupHolder(const char* path, int shareDelete) {
    std::ofstream(root + "/held-open", std::ios::app) << (shareDelete ? "share-delete " : "") << path << "\n";
}

void SetupReleaseHolders(void) { fs::remove(root + "/held-open"); }

std::string ListFolder(const char* path) {
    std::string host = Host(path);
    DIR* folder = opendir(host.c_str());
    if (!folder) return "-";
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info;
        // The mark is added before sorting and so takes part in the order: "a(ro)" sorts before
        // "a.txt". setup_win32.cpp does the same, which keeps both listings comparable.
        if (stat((host + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            (info.st_mode & S_IWUSR) == 0)
            name += "(ro)";
        names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
    return list;
}

std::string CaptureRedirectedOutput(void (*write)(void)) {
    SandboxCaptureConsole(1);
    write();
    SandboxCaptureConsole(0);
    return SandboxCapturedConsole();
}

uint32_t SetupOwnProcessId(void) { return static_cast<uint32_t>(getpid()); }

int RunningOnWine(void) { return 0; }

// The conformance table loads no catalogue text.
#include "string_resources.h"
// One entry, as C++ allows no array without elements; the count below must match it.
const SandboxStringResource SandboxStringTable[] = {{1, L""}};
const size_t SandboxStringCount = 1;
