// SandboxReset: the backend's per-process state back to what a new process
// starts with, so that each in-process test begins on a fresh machine. The
// machine folder itself is read from the environment on every use.
#include "sandbox.h"

#include "backend.h"

void SandboxReset(void) {
    FaultsReset();
    HandlesReset();
    RegistryReset();
    ServicesReset();
    FilesReset();
    ClockReset();
    ProcessesReset();
    ConsoleReset();
    InterruptReset();
    ErrorsReset();
}
