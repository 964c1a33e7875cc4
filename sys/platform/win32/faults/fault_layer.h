// For the Wine fault sweep only (bin/faults/Storeshift.exe): the Win32
// backend compiled once more with this header included ahead of each of its
// files. Every seam routine is renamed Real<routine>, so that
// fault_layer.cpp can stand in front of it (count the call, trace it, raise
// a scheduled interrupt, arm a fault); and the Windows call that each
// routine's work rests on is renamed Faulty<call>, which fails as that call
// fails on Windows (its result and a last error) when the routine's seam
// call is the one to fail, and else makes the real call. So a failure
// happens at the real call's place: what the routine does before it is done,
// and what it does after a failure of that call (restoring the current
// directory, closing handles) is done too. The shipped build never includes
// this header.
#ifndef STORESHIFT_WIN32_FAULT_LAYER_H
#define STORESHIFT_WIN32_FAULT_LAYER_H

#include <windows.h>

#include <locale.h>

LONG WINAPI FaultyRegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LONG WINAPI FaultyRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                   LPDWORD size);
LONG WINAPI FaultyRegCloseKey(HKEY key);
SC_HANDLE WINAPI FaultyOpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
SC_HANDLE WINAPI FaultyOpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
BOOL WINAPI FaultyQueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
BOOL WINAPI FaultyControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
BOOL WINAPI FaultyStartServiceA(SC_HANDLE service, DWORD count, LPCSTR* arguments);
BOOL WINAPI FaultyCloseServiceHandle(SC_HANDLE handle);
BOOL WINAPI FaultyDeleteFileA(LPCSTR path);
BOOL WINAPI FaultyMoveFileExA(LPCSTR source, LPCSTR target, DWORD flags);
BOOL WINAPI FaultyCreateHardLinkA(LPCSTR link, LPCSTR existing, LPSECURITY_ATTRIBUTES security);
BOOL WINAPI FaultyCopyFileA(LPCSTR source, LPCSTR target, BOOL failIfExists);
DWORD WINAPI FaultyGetFileAttributesA(LPCSTR path);
BOOL WINAPI FaultySetFileAttributesA(LPCSTR path, DWORD attributes);
HANDLE WINAPI FaultyCreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL WINAPI FaultyCloseHandle(HANDLE handle);
BOOL WINAPI FaultyFlushFileBuffers(HANDLE file);
BOOL WINAPI FaultySetEndOfFile(HANDLE file);
BOOL WINAPI FaultyReadFile(HANDLE file, LPVOID buffer, DWORD capacity, LPDWORD read, LPOVERLAPPED overlapped);
DWORD WINAPI FaultyGetFileSize(HANDLE file, LPDWORD high);
DWORD WINAPI FaultyGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD capacity);
DWORD WINAPI FaultyGetTempPathA(DWORD capacity, LPSTR buffer);
BOOL WINAPI FaultyGetVersionExA(LPOSVERSIONINFOA info);
DWORD WINAPI FaultyGetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                                            DWORD size, LPCSTR file);
int WINAPI FaultyWideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH text, int length, LPSTR target,
                                     int capacity, LPCCH defaultChar, LPBOOL usedDefault);
BOOL WINAPI FaultyCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags,
                                 LPVOID environment, LPCSTR folder, LPSTARTUPINFOA startup,
                                 LPPROCESS_INFORMATION process);
BOOL WINAPI FaultyCreateProcessW(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                                 LPSECURITY_ATTRIBUTES threadSecurity, BOOL inherit, DWORD flags,
                                 LPVOID environment, LPCWSTR folder, LPSTARTUPINFOW startup,
                                 LPPROCESS_INFORMATION process);
DWORD WINAPI FaultyResumeThread(HANDLE thread);
HANDLE WINAPI FaultyOpenProcess(DWORD access, BOOL inherit, DWORD processId);
HMODULE WINAPI FaultyLoadLibraryA(LPCSTR name);
FARPROC WINAPI FaultyGetProcAddress(HMODULE library, LPCSTR name);
int WINAPI FaultyLoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int capacity);
int WINAPI FaultyMessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT style);
BOOL WINAPI FaultyWriteConsoleW(HANDLE output, const VOID* text, DWORD length, LPDWORD written, LPVOID reserved);
BOOL WINAPI FaultyWriteConsoleA(HANDLE output, const VOID* text, DWORD length, LPDWORD written, LPVOID reserved);
BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID bytes, DWORD length, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI FaultySetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
char* FaultySetlocale(int category, const char* locale);

#define RegOpenKeyExA FaultyRegOpenKeyExA
#define RegQueryValueExA FaultyRegQueryValueExA
#define RegCloseKey FaultyRegCloseKey
#define OpenSCManagerA FaultyOpenSCManagerA
#define OpenServiceA FaultyOpenServiceA
#define QueryServiceStatus FaultyQueryServiceStatus
#define ControlService FaultyControlService
#define StartServiceA FaultyStartServiceA
#define CloseServiceHandle FaultyCloseServiceHandle
#define DeleteFileA FaultyDeleteFileA
#define MoveFileExA FaultyMoveFileExA
#define CreateHardLinkA FaultyCreateHardLinkA
#define CopyFileA FaultyCopyFileA
#define GetFileAttributesA FaultyGetFileAttributesA
#define SetFileAttributesA FaultySetFileAttributesA
#define CreateFileA FaultyCreateFileA
#define CloseHandle FaultyCloseHandle
#define FlushFileBuffers FaultyFlushFileBuffers
#define SetEndOfFile FaultySetEndOfFile
#define ReadFile FaultyReadFile
#define GetFileSize FaultyGetFileSize
#define GetModuleFileNameA FaultyGetModuleFileNameA
#define GetTempPathA FaultyGetTempPathA
#define GetVersionExA FaultyGetVersionExA
#define GetPrivateProfileStringA FaultyGetPrivateProfileStringA
#define WideCharToMultiByte FaultyWideCharToMultiByte
#define CreateProcessA FaultyCreateProcessA
#define CreateProcessW FaultyCreateProcessW
#define ResumeThread FaultyResumeThread
#define OpenProcess FaultyOpenProcess
#define LoadLibraryA FaultyLoadLibraryA
#define GetProcAddress FaultyGetProcAddress
#define LoadStringW FaultyLoadStringW
#define MessageBoxW FaultyMessageBoxW
#define WriteConsoleW FaultyWriteConsoleW
#define WriteConsoleA FaultyWriteConsoleA
#define WriteFile FaultyWriteFile
#define SetConsoleCtrlHandler FaultySetConsoleCtrlHandler
#define setlocale FaultySetlocale

// The seam routines as the backend defines them; fault_layer.cpp defines
// the names the utility calls.
#include "seam_renames.h"

#endif
