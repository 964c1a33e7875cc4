// Running the built executable as a user would, on a machine folder, and
// reading what it left behind.
#ifndef STORESHIFT_TESTS_RUN_STORESHIFT_H
#define STORESHIFT_TESTS_RUN_STORESHIFT_H

#include <string>
#include <vector>

struct RunResult {
    int exitCode;         // as Linux reports it: -1 arrives as 255; -2000 a signal, -1000 no start
    std::string console;  // standard output, byte for byte
    std::string errors;   // standard error, which the children it starts share
};

// Runs Storeshift with the arguments (argument zero is the executable's path
// unless given), standard input from /dev/null, the machine folder in
// STORESHIFT_MACHINE (none when machine is empty), in a process group of
// its own.
RunResult RunStoreshift(const std::string& machine, const std::vector<std::string>& arguments,
                        const std::string& argumentZero = "");

// The path of the built executable.
std::string StoreshiftPath();

// One line of the machine's message box log.
struct Box {
    std::string caption;
    std::string text;
    std::string icon;
    std::string buttons;
    std::string answer;
};

std::vector<Box> ReadBoxes(const std::string& machine);

// Names the passwords whose copies must be gone from the utility's memory
// when it exits: the sandbox scans for them at exit (memory-secrets,
// written hex-encoded). The stored one and any /ACCESSPWD: value of the
// arguments, the option in any case; empty ones are skipped.
void NameSecretsToFind(const std::string& machine, const std::string& storedPassword,
                       const std::vector<std::string>& arguments);

// Has the scan also look at every seam call in the stack frames that have
// returned by then, where a copy that was not wiped still lies (by exit,
// later calls have mostly overwritten them). Costs a scan per seam call.
void ScanReturnedFramesToo(const std::string& machine);

// What the scan at exit found: "" when it ran and found nothing, else why
// not (it did not run, or the places where a password remained).
std::string SecretsLeftInMemory(const std::string& machine);

// The lines of a text file, without their line ends; none when it is missing.
std::vector<std::string> ReadLines(const std::string& path);

#endif
