// The simulated machine's folder, shared by the sandbox backend and the
// testbed's stand-ins so that both read and write the same layout
// (docs/architecture.md, "The sandbox machine").
//
// Host paths are POSIX paths inside the machine folder. Every routine works
// in caller-supplied buffers and fails, writing nothing past them, when a
// result would not fit.
#ifndef STORESHIFT_SANDBOX_MACHINE_H
#define STORESHIFT_SANDBOX_MACHINE_H

#include <stddef.h>
#include <wchar.h>

// The environment variable that names the machine folder.
#define MACHINE_ENVIRONMENT_VARIABLE "STORESHIFT_MACHINE"

// Host buffers are this large (PATH_MAX on Linux).
enum { MACHINE_HOST_PATH = 4096 };

// The machine folder, or null when the variable is unset or empty.
const char* MachineRoot(void);

// <root>/<relative>. 0 without a machine or when it does not fit.
int MachineFilePath(const char* relative, char* hostPath, size_t capacity);

// Maps a Windows path into the machine: "C:\a\b" is <root>/drive_c/a/b,
// any drive letter likewise; a relative path is taken against the machine's
// current directory (the file "cwd", "C:\" when absent). Components that
// exist are matched without regard to case, as Windows does; '/' counts as
// a separator like '\'. "." and ".." are resolved and never climb above the
// drive. 0 without a machine, for a path this machine cannot hold (UNC, a
// device name) or when the result does not fit.
int MachineMapPath(const char* windowsPath, char* hostPath, size_t capacity);

// The last component of a Windows path (after its last '\', '/' or ':') as
// Windows normalizes it: *length leaves out its trailing dots and blanks.
const char* MachineLastName(const char* windowsPath, size_t* length);

// 1 when the last component of a Windows path is a device name (CON, NUL,
// COM1, ..., with or without an extension), which Windows finds in every
// folder and MachineMapPath refuses.
int MachinePathIsDevice(const char* windowsPath);

// <root>/<relative> for a relative path of Windows names separated by '/'
// (registry keys and values, services): each component that exists is
// spelled as the machine spells it, matched without regard to case. 0
// without a machine, for an empty, "." or ".." component, or when the
// result does not fit.
int MachineFindPath(const char* relative, char* hostPath, size_t capacity);

// Reads the whole file at <root>/<relative> as text, NUL-terminated, cut to
// capacity - 1 bytes. Returns the bytes read, -1 when the file is missing.
long MachineReadText(const char* relative, char* buffer, size_t capacity);

// The same for any host path (a file of the host's own, /proc/self/maps).
long MachineReadHostText(const char* hostPath, char* buffer, size_t capacity);

// 1 when a regular file lies at the host path. A host symbolic link is
// none: no Windows path of the machine reaches one, and the machine holds
// none.
int MachineIsRegularFile(const char* hostPath);

// Replaces <root>/<relative> with text, creating its folders; the file is
// readable by its owner only when ownerOnly is set. 1 on success.
int MachineWriteText(const char* relative, const char* text, int ownerOnly);

// Appends one line (text and "\n") to <root>/<relative>. 1 on success.
int MachineAppendLine(const char* relative, const char* text);

// The machine's ANSI code page, 1252: the character that a byte of narrow
// text stands for, in a child's command line for example. Its five
// unassigned bytes stand for the C1 controls of the same number, as Windows
// converts them.
wchar_t MachineAnsiCharacter(unsigned char byte);

// The byte for a character in the ANSI code page, as WideCharToMultiByte
// gives it with WC_NO_BEST_FIT_CHARS: -1 when the code page lacks it.
int MachineAnsiByte(unsigned long character);

// The byte for a character in the ANSI code page as WideCharToMultiByte
// gives it without WC_NO_BEST_FIT_CHARS (RegQueryValueExA and
// GetPrivateProfileStringA convert so): the character's own byte, else its
// look-alike where the letter with a mark has one (o for o with double
// acute), else '?'.
char MachineAnsiBestFit(unsigned long character);

// The machine's OEM code page, 437 (as on the Wine machine and US Windows):
// the character a byte of redirected console output stands for.
wchar_t MachineOemCharacter(unsigned char byte);

// The same best fit in the OEM code page, as redirected console output
// converts (l for l with stroke, A for A with tilde), from the same
// look-alikes.
char MachineOemBestFit(unsigned long character);

#endif
