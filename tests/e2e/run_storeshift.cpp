#include "run_storeshift.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

extern char** environ;

std::string StoreshiftPath() {
    return STORESHIFT_EXE;
}

// The bytes of a file, which is then removed.
static std::string TakeFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    unlink(path);
    return bytes.str();
}

RunResult RunStoreshift(const std::string& machine, const std::vector<std::string>& arguments,
                        const std::string& argumentZero) {
    char outputPath[] = "/tmp/storeshift-console-XXXXXX";
    char errorsPath[] = "/tmp/storeshift-errors-XXXXXX";
    RunResult result{-1000, "", ""};
    int output = mkstemp(outputPath);
    if (output < 0) return result;
    int errors = mkstemp(errorsPath);
    if (errors < 0) {
        close(output);
        unlink(outputPath);
        return result;
    }

    std::vector<std::string> texts;
    texts.push_back(argumentZero.empty() ? StoreshiftPath() : argumentZero);
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(&text[0]);
    argv.push_back(nullptr);

    // Bound at load, as Windows' loader binds every import before the
    // program runs. Left lazy, glibc's binding trampoline saves the vector
    // registers on the stack at each first call, with whatever bytes of the
    // command line the start-up code or a strlen left in them: the scan for
    // passwords at exit then finds a copy no routine of ours made (a run in
    // about twenty, depending on where the stack and the arguments lie).
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string text(*entry);
        if (text.rfind("STORESHIFT_MACHINE=", 0) != 0 && text.rfind("LD_BIND_NOW=", 0) != 0)
            environment.push_back(text);
    }
    environment.push_back("LD_BIND_NOW=1");
    if (!machine.empty()) environment.push_back("STORESHIFT_MACHINE=" + machine);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, errors, 2);
    // A process group of its own, as a console of its own: a Ctrl+C that a
    // STORECTL stand-in presses reaches the utility and its children only.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    std::string program = StoreshiftPath();
    if (posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data()) == 0) {
        int status = 0;
        waitpid(child, &status, 0);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -2000;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(output);
    close(errors);
    result.console = TakeFile(outputPath);
    result.errors = TakeFile(errorsPath);
    return result;
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

static std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        char next = field[++i];
        text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
    }
    return text;
}

std::vector<Box> ReadBoxes(const std::string& machine) {
    std::vector<Box> boxes;
    for (const std::string& line : ReadLines(machine + "/messagebox.log")) {
        std::vector<std::string> fields;
        std::stringstream in(line);
        for (std::string field; std::getline(in, field, '\t');) fields.push_back(Unescape(field));
        fields.resize(5);
        boxes.push_back(Box{fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return boxes;
}

void NameSecretsToFind(const std::string& machine, const std::string& storedPassword,
                       const std::vector<std::string>& arguments) {
    std::vector<std::string> secrets;
    if (!storedPassword.empty()) secrets.push_back(storedPassword);
    const std::string option = "/ACCESSPWD:";
    for (const std::string& argument : arguments)
        if (argument.size() > option.size() && strncasecmp(argument.c_str(), option.c_str(), option.size()) == 0)
            secrets.push_back(argument.substr(option.size()));
    std::string hex;
    for (const std::string& secret : secrets) {
        for (unsigned char c : secret) {
            const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        hex += "\n";
    }
    std::ofstream(machine + "/memory-secrets", std::ios::binary | std::ios::trunc) << hex;
}

void ScanReturnedFramesToo(const std::string& machine) {
    std::ofstream(machine + "/memory-scan-returned-frames", std::ios::binary | std::ios::trunc);
}

std::string SecretsLeftInMemory(const std::string& machine) {
    std::vector<std::string> scans = ReadLines(machine + "/memory-scan.log");
    if (scans.size() != 1 || scans[0].rfind("scanned ", 0) != 0 || scans[0].rfind("scanned 0 regions", 0) == 0)
        return "the scan for passwords at exit did not run";
    const std::string during = ", and the returned stack frames at ";
    size_t at = scans[0].find(during);
    bool asked = std::ifstream(machine + "/memory-scan-returned-frames").good();
    if (asked && (at == std::string::npos || scans[0].compare(at + during.size(), 2, "0 ") == 0))
        return "the scan of returned stack frames did not run: " + scans[0];
    std::string found;
    for (const std::string& line : ReadLines(machine + "/secrets-left.log")) found += "  " + line + "\n";
    return found.empty() ? "" : "a password remains in memory at exit:\n" + found;
}
