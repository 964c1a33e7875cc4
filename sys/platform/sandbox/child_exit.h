// How a program of the sandbox machine ends with a full 32-bit exit code.
// Linux keeps only the low 8 bits of an exit status, where Windows'
// GetExitCodeProcess reads all 32 (256 is not 0 there). OsRunAndWait names
// a file in the child's environment (SANDBOX_EXIT_CODE_VARIABLE); a child
// that ends through SandboxChildExit writes its whole code there, and the
// parent reads it back after the wait.
#ifndef STORESHIFT_SANDBOX_CHILD_EXIT_H
#define STORESHIFT_SANDBOX_CHILD_EXIT_H

#include <stdint.h>

#define SANDBOX_EXIT_CODE_VARIABLE "STORESHIFT_EXIT_CODE_FILE"

// Records code for the parent (when it asked for it) and ends the process
// with exit(), its status code's low 8 bits.
[[noreturn]] void SandboxChildExit(uint32_t code);

// A child whose parent the fault form "end-in-tool N" ends finds this
// variable set to a number of milliseconds: it waits that long before its
// work (SandboxChildStartDelay), as a tool slower than the run that follows
// its parent's end. Unset for every other child.
#define SANDBOX_START_DELAY_VARIABLE "STORESHIFT_START_DELAY_MS"

// Waits as long as SANDBOX_START_DELAY_VARIABLE says (real time, up to
// 10 s); at once when it is unset or does not parse.
void SandboxChildStartDelay(void);

#endif
