// How the conformance table prepares a case and looks at what it left: the
// same calls on both machines, the sandbox's folder (setup_sandbox.cpp) and
// a Windows machine (setup_win32.cpp, run under Wine). Every path is a
// Windows path; every case's files live under kCaseFolder, which
// SetupBegin empties.
#ifndef STORESHIFT_CONFORMANCE_MACHINE_SETUP_H
#define STORESHIFT_CONFORMANCE_MACHINE_SETUP_H

#include <stdint.h>

#include <string>

// The folder of every case's files, and the key of every case's values
// (under HKEY_LOCAL_MACHINE).
#define CASE_FOLDER "C:\\conf"
#define CASE_KEY "SOFTWARE\\StoreshiftConformance"

// Makes the machine ready (once, before the first case). 0 on failure.
int SetupMachine(const char* programPath);

// Empties the case folder and the case key, resets PATH to the system
// folders and removes the case service.
void SetupBegin(void);

// A file holding exactly these bytes (its folders made on the way).
void SetupFile(const char* path, const std::string& bytes);
void SetupFolder(const char* path);
// Gives an existing file the read-only attribute.
void SetupReadOnly(const char* path);
// A REG_SZ value under CASE_KEY, as RegSetValueExW stores it (UTF-16).
void SetupRegistryText(const char* name, const wchar_t* text);
// The process's search path, as CreateProcess reads it.
void SetupSearchPath(const char* path);
// The conformance child program at path: it exits with the number its first
// argument holds (0 without one).
void SetupChildProgram(const char* path);
// A service that is installed and stopped.
void SetupStoppedService(const char* name);

// Another process holds the file open for reading (GENERIC_READ), sharing
// read access only, or, with shareDelete, sharing read, write and delete
// access (FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE). The
// sandbox writes the machine's held-open line for it.
void SetupHolder(const char* path, int shareDelete);
// Every holder closes its handle (SetupBegin does so too).
void SetupReleaseHolders(void);

// The names in a folder as the machine spells them, sorted, separated by
// blanks; a read-only file's name is followed by "(ro)". "-" for no folder.
std::string ListFolder(const char* path);

// The bytes standard output received, redirected to a file, while write ran.
std::string CaptureRedirectedOutput(void (*write)(void));

// This process's id, as the machine's processes know it.
uint32_t SetupOwnProcessId(void);

// 1 on Wine, where the rows that name Wine expect Wine's result.
int RunningOnWine(void);

#endif
