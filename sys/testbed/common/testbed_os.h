// The testbed's operating-system seam.
//
// The stand-ins for the product's own pieces (the configuration support
// library, the system library, the maintenance tool STORECTL) are written
// once, in common/, over the few routines below, and run on two machines:
//   posix/  inside a sandbox machine folder, over sys/platform/sandbox/machine.h;
//   win32/  on Windows or Wine for real, a short file of the Win32 calls named
//           beside each routine.
// Nothing in common/ includes a platform header or knows which one is linked.
//
// Conventions:
// - Routines return 1 on success and 0 on failure.
// - Paths are narrow Windows paths ("C:\ProgramData\Vantrel\Testbed\calls.log")
//   in the ANSI code page. Windows takes them as they are; the sandbox maps
//   them into its machine folder, matching names without regard to case as
//   Windows does.
// - File contents are bytes: nothing translates line ends or encodings.
// - Registry values live under HKEY_LOCAL_MACHINE "SOFTWARE\Vantrel\TARN", the
//   product's key, and are REG_SZ: the text and its terminating NUL.
// - No routine keeps a handle open past its return.
#ifndef STORESHIFT_TESTBED_OS_H
#define STORESHIFT_TESTBED_OS_H

#include <string>
#include <vector>

// ---- The machine -----------------------------------------------------------

// Finds the machine the stand-ins work on: 1 when there is one. Windows: always
// 1. Sandbox: when the variable STORESHIFT_MACHINE names an existing folder.
// Without a machine every other routine fails.
int TestbedFindMachine(void);

// ---- Files, by Windows path --------------------------------------------------

// CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
// OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL), ReadFile to the end, CloseHandle.
// Replaces *content with the file's bytes. 0 when the file is missing, is a
// folder or cannot be read.
int TestbedReadFile(const char* path, std::string* content);

// CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, ...), WriteFile,
// CloseHandle: the file holds exactly these bytes afterwards. Never creates a
// folder: fails when the file's folder is missing. ownerOnly marks a file that
// holds a protected secret: sandbox mode 0600; on Windows the secret's
// protection is CryptProtectData's, so the backend may leave the inherited
// access control as it is.
int TestbedWriteFile(const char* path, const std::string& content, int ownerOnly);

// CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, ...),
// WriteFile, CloseHandle: adds the bytes at the end, creating the file (never
// its folder) when it is missing.
int TestbedAppendFile(const char* path, const std::string& content);

// DeleteFileA. 0 when there was no file to delete.
int TestbedDeleteFile(const char* path);

// CreateDirectoryA on the folder and on each missing parent, drive root
// excluded. 1 when the folder exists afterwards (also when it existed before).
int TestbedCreateFolder(const char* path);

// FindFirstFileA / FindNextFileA / FindClose on "<folder>\*": replaces *names
// with the names (not paths) of the plain files in the folder, folders and
// "." / ".." left out, sorted without regard to case. 0 when the folder is
// missing.
int TestbedListFiles(const char* folder, std::vector<std::string>* names);

// ---- The product's registry values -------------------------------------------

// RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\Vantrel\TARN", 0, KEY_QUERY_VALUE),
// RegQueryValueExA, RegCloseKey. Replaces *value with the stored text up to its
// first NUL (or all its bytes when it has none). 0 when the key or the value is
// missing.
int TestbedReadProductValue(const char* name, std::string* value);

// RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\Vantrel\TARN", ...),
// RegSetValueExA(key, name, 0, REG_SZ, text, strlen(text) + 1), RegCloseKey.
int TestbedWriteProductValue(const char* name, const char* text);

// ---- Command lines -------------------------------------------------------------

// The text of one of the program's arguments as UTF-8. Windows hands a
// program its narrow arguments in the ANSI code page (the sandbox machine's
// is 1252), which is what the utility must have put on the command line.
std::string TestbedArgumentText(const char* argument);

// Presses Ctrl+C on the console this program shares with its parent, as a
// user would: GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0), or SIGINT to the
// process group in the sandbox. It reaches this program too, unless Ctrl+C
// is off here (TestbedIgnoreCtrlC, or a process group of its own): then its
// default handler ends it with STATUS_CONTROL_C_EXIT. Otherwise it returns
// once the parent has had time to receive it.
void TestbedInterruptConsole(void);

// Waits before the program's work when its parent asked it to be slow: in
// the sandbox, as long as the variable of sandbox/child_exit.h says, which
// the fault form "end-in-tool N" sets for a child that outlives its parent
// (so that whatever does not wait for that child is overtaken). Windows:
// returns at once; no fault form there asks for it.
void TestbedStartDelay(void);

// Ends the program with all 32 bits of code, as ExitProcess does; in the
// sandbox through the file the parent names (child_exit.h), since Linux
// keeps only 8 bits of an exit status.
[[noreturn]] void TestbedExit(int code);

// Closes the console this program shares with its parent, as a user who
// clicks its window's Close: WM_CLOSE to GetConsoleWindow(), or SIGHUP to the
// process group in the sandbox (the terminal gone). Windows then sends
// CTRL_CLOSE_EVENT to every process of the console, this one included, whose
// default handler ends it.
void TestbedCloseConsole(void);

// Turns Ctrl+C off for this program, as a tool that catches it and goes on:
// SetConsoleCtrlHandler(NULL, TRUE), or SIGINT ignored in the sandbox.
void TestbedIgnoreCtrlC(void);

// Ends this program as a Ctrl+C that reached it alone would, with no other
// process seeing one: exit code STATUS_CONTROL_C_EXIT (0xC000013A) on
// Windows, ended by SIGINT in the sandbox (which the sandbox backend reports
// as that exit code).
void TestbedEndAsInterrupted(void);

// ---- Secrets -----------------------------------------------------------------

// CryptProtectData with CRYPTPROTECT_UI_FORBIDDEN (and LocalFree of its
// output): replaces *sealed with the protected form of the clear bytes, which
// is binary and holds nothing of the clear text. The sandbox stands in for the
// Windows data protection with an obfuscation keyed by a random key of its own
// machine, kept in an owner-only file outside the machine's drives.
int TestbedProtectSecret(const std::string& clear, std::string* sealed);

// CryptUnprotectData: replaces *clear with the bytes that
// TestbedProtectSecret sealed on this machine. 0 when the sealed form is
// damaged or belongs to another machine (or, on Windows, another user).
int TestbedUnprotectSecret(const std::string& sealed, std::string* clear);

#endif
