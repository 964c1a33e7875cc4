// Hooks of the sandbox backend for in-process tests. The utility never calls
// these; a test uses them to start each case on a fresh machine and to look
// at what the seam saw.
#ifndef STORESHIFT_SANDBOX_H
#define STORESHIFT_SANDBOX_H

#include <stddef.h>

// Forgets every per-process state of the backend, as if a new process had
// started: the cached machine folder (read again from the environment), the
// fault counters, the virtual clock, the open-handle count, the services'
// in-memory progress and the captured console.
void SandboxReset(void);

// Handles that the seam handed out and that have not been closed: registry
// keys, service manager and service handles, files. Libraries, which are
// never released, do not count.
int SandboxOpenHandleCount(void);

// The exact command line of the last child that OsRunAndWait was asked to
// start, unmasked, kept in memory only. Empty before the first.
const char* SandboxLastCommandLine(void);

// From the next write on, console output is kept in memory instead of being
// written to standard output (on), or written again (off). Capturing empties
// the buffer.
void SandboxCaptureConsole(int on);

// The console bytes captured so far, as they would have reached standard
// output.
const char* SandboxCapturedConsole(void);

#endif
