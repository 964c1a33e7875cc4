// LoadLibraryA and GetProcAddress. A library in the machine is a Linux
// shared object under its Windows name ("OrloConfigSupport.dll"), found by
// the executable search of search.cpp (".dll" appended to a name without an
// extension, a trailing '.' meaning none), never in the current directory,
// and loaded with every symbol resolved at once. As on Windows a library is
// loaded once however often it is asked for, and never released; libraries
// are not counted as handles. The fault file can hide a single entry point
// with "OsFindEntryPoint:<name>". Entry point names match exactly.
#include "platform.h"

#include <dlfcn.h>

#include "backend.h"
#include "machine.h"

OsLibrary OsLoadLibrary(const char* name) {
    if (FaultStrikes("OsLoadLibrary")) return nullptr;
    char hostPath[MACHINE_HOST_PATH];
    void* library = SearchMachine(name, ".dll", hostPath, sizeof hostPath) ? dlopen(hostPath, RTLD_NOW | RTLD_LOCAL)
                                                                            : nullptr;
    if (!library) ErrorFail(kErrorModNotFound);
    return static_cast<OsLibrary>(library);
}

OsProc OsFindEntryPoint(OsLibrary library, const char* name) {
    if (FaultStrikesEntryPoint(name) || !library || !name) return nullptr;
    void* address = dlsym(library, name);
    if (!address) ErrorFail(kErrorProcNotFound);
    // POSIX guarantees that a function's address survives this conversion.
    return reinterpret_cast<OsProc>(address);
}
