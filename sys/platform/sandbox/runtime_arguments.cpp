// The C runtime's own argument vector, as a Windows program built with
// MinGW has it: the start-up code gives main copies of the argument strings
// and the C runtime keeps the strings it parsed (__argv) for the whole run.
// glibc hands main the strings themselves, so the sandbox makes that second
// vector here, before main runs, in the executable's data, where the memory
// scan at exit looks (secret_scan.cpp): a password left in it is found, as
// one left in __argv would stay readable on Windows.
#include "backend.h"

#include <string.h>

namespace {

int runtimeCount = 0;
char* runtimeValues[kMaxArguments + 1];
char runtimeText[kCommandLineBytes];

// Called by the C library with main's arguments before main. Arguments
// that do not fit are left out, as a command line longer than Windows takes
// could not have started the program.
__attribute__((constructor)) void CopyArguments(int argc, char** argv, char**) {
    size_t used = 0;
    runtimeCount = 0;
    for (int i = 0; i < argc && i < kMaxArguments && argv != nullptr && argv[i] != nullptr; ++i) {
        size_t length = strlen(argv[i]);
        if (used + length + 1 > sizeof runtimeText) break;
        memcpy(runtimeText + used, argv[i], length + 1);
        runtimeValues[runtimeCount++] = runtimeText + used;
        used += length + 1;
    }
    runtimeValues[runtimeCount] = nullptr;
}

}  // namespace

char** OsRuntimeArguments(int* count) {
    *count = runtimeCount;
    return runtimeCount > 0 ? runtimeValues : nullptr;
}
