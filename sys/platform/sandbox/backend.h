// What the files of the sandbox backend share among themselves: the fault
// file, the table of open handles, the executable search, and the reset of
// each file's per-process state for SandboxReset. Not part of the seam.
#ifndef STORESHIFT_SANDBOX_BACKEND_H
#define STORESHIFT_SANDBOX_BACKEND_H

#include <stddef.h>
#include <stdint.h>

// ---- faults.cpp ------------------------------------------------------------

// Counts a call of the seam routine and tells whether the machine's fault
// file makes this call fail (1). routine is the name in platform.h.
int FaultStrikes(const char* routine);

// The same for a request that a fault may let be carried out and still
// report failure: a service's ("OsStopService 2 carried-out") or a file
// call that changes a name or an attribute ("OsDeleteFile 1 carried-out").
enum FaultOutcome { kNoFault, kFails, kCarriedOut };
int FaultStrikesRequest(const char* routine);

// The same for OsFindEntryPoint: counts the call both under the routine's
// name and under "OsFindEntryPoint:<entryName>"; fails when either says so.
int FaultStrikesEntryPoint(const char* entryName);

void FaultsReset(void);

// ---- errors.cpp --------------------------------------------------------------

// The Windows error codes the backend leaves for OsLastError.
enum {
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorPathNotFound = 3,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorFileExists = 80,
    kErrorInvalidParameter = 87,
    kErrorBrokenPipe = 109,
    kErrorDiskFull = 112,
    kErrorInsufficientBuffer = 122,
    kErrorModNotFound = 126,
    kErrorProcNotFound = 127,
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorInvalidServiceControl = 1052,
    kErrorServiceRequestTimeout = 1053,
    kErrorServiceAlreadyRunning = 1056,
    kErrorServiceDisabled = 1058,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceCannotAcceptControl = 1061,
    kErrorServiceNotActive = 1062,
    kErrorNoUnicodeTranslation = 1113,
    kErrorResourceNameNotFound = 1814
};

// Leaves code for OsLastError and returns 0, for `return ErrorFail(...)`.
int ErrorFail(uint32_t code);

void ErrorsReset(void);

// ---- interrupt.cpp ---------------------------------------------------------

// Records an interrupt, a Ctrl+C, as the signal handler does for SIGINT
// (for the fault file).
void InterruptRecord(void);

// Records that the console is closing, and the interrupt that comes with
// it, as the handler does for SIGHUP (for the fault file).
void CloseRecord(void);

// ---- handles.cpp -----------------------------------------------------------

// Records a handle handed out by the seam; kind and name say what it is for
// the leak log. Returns its slot, or -1 when the table is full (the open
// then fails, as it would when a process runs out of handles).
int HandleTrack(const char* kind, const char* name);

// Forgets a handle recorded by HandleTrack.
void HandleRelease(int slot);

void HandlesReset(void);

// ---- search.cpp ------------------------------------------------------------

// Finds a program or a library by the name the utility gives, the way
// Windows finds it minus the current directory: a name with a path is
// mapped as it is; a bare name is looked for in C:\Windows\System32,
// C:\Windows, then each folder of environment/PATH. defaultExtension
// (".exe", ".dll") is appended when the name's last component has none; a
// name that ends in '.' loses the dot and gets none. 1 with the host path of
// an existing regular file, else 0.
int SearchMachine(const char* name, const char* defaultExtension, char* hostPath,
                  size_t capacity);

// ---- command_line.cpp ------------------------------------------------------

enum {
    kMaxArguments = 128,      // argv entries, argv[0] included
    kCommandLineBytes = 32768 // CreateProcess takes at most 32767 characters
};

struct ArgumentVector {
    int count;
    char* values[kMaxArguments + 1];  // null-terminated, as execv wants it
    char text[kCommandLineBytes];
};

// The program name CreateProcess finds in a command line: the text between
// the first pair of double quotes when it starts with one, else its first
// blank-delimited word. 0 when there is none or it does not fit.
int ProgramName(const char* commandLine, char* name, size_t capacity);

// The argv[] the Microsoft C runtime builds from a command line. 0 when the
// line has more than kMaxArguments arguments or does not fit.
int SplitCommandLine(const char* commandLine, ArgumentVector* arguments);

// The command line as it may be logged: the value of every argument whose
// option name (the part before its first ':') ends in "PWD", without regard
// to case, becomes "********"; an empty value stays empty. Line breaks
// become blanks. Cut to capacity - 1 bytes.
void MaskCommandLine(const char* commandLine, char* masked, size_t capacity);

// ---- secret_scan.cpp -------------------------------------------------------

// Once per process: at exit, looks for the secrets the machine's file
// "memory-secrets" names in the process's writable memory (secret_scan.cpp).
void SecretScanArm(void);

// When the machine file "memory-scan-returned-frames" asks for it: looks for
// those secrets in the stack below the caller's frame, the frames that have
// returned, and reports each place once, naming routine, the seam call.
void SecretScanReturnedFrames(const char* routine);

// ---- processes.cpp ---------------------------------------------------------

// Wipes the backend's own copies of the last child's command line.
void ProcessesForgetCommandLines(void);

// ---- files.cpp: files held open ---------------------------------------------

// Whether GetPrivateProfileStringA's open (read access, sharing read and
// write) of the file at hostPath succeeds: not while this process holds it
// through a handle that shares no reading (the exclusive open), nor while
// it waits for deletion.
int FileReadableWhileHeld(const char* hostPath);

// ---- unflushed.cpp: what a power cut takes ----------------------------------

// Keeps the durable image of a file opened through fd by OsCreateNewFile
// (created: 1, an empty file) or OsOpenFileForUpdate (its bytes as found,
// unless an earlier handle of this process left some unflushed). 0 when it
// cannot be kept (too many files).
int UnflushedTrack(int fd, const char* hostPath, int created);

// OsFlushFile: the file's present bytes become its durable image. 1 also
// for a file that is not kept.
int UnflushedFlushed(int fd);

// A kept file that a move gave a new name (newHostPath) is followed there.
void UnflushedRenamed(const char* newHostPath);

// Puts every kept file back to its durable image: the power cut of "end N".
void UnflushedDrop(void);

void UnflushedReset(void);

// ---- files.cpp, faults.cpp: the end of a process without warning ------------

// Ends the process at once, as TerminateProcess on itself (exit code 1):
// no handler, no atexit routine, no leak log; the files' unflushed bytes
// are dropped first (UnflushedDrop).
[[noreturn]] void EndProcessNow(void);

// Whether this OsRunAndWait call, counted among the process's calls of it,
// is the one an "end-in-tool N" line names: the process then ends once the
// child has been let go.
int FaultEndsInTool(void);

// ---- the per-process state of the other files ------------------------------

void RegistryReset(void);
void ServicesReset(void);
void ClockReset(void);
void FilesReset(void);
void ProcessesReset(void);
void ConsoleReset(void);
void InterruptReset(void);

// Writes console bytes: to standard output, or into the capture buffer
// while SandboxCaptureConsole is on (console.cpp).
void ConsoleWrite(const char* bytes, size_t length);

#endif
