// The seam routines of the fault sweep's executable: each counts its call
// (FaultEnterSeamCall), then runs the backend's own routine, whose Windows
// call fails when this call is the one to fail (fault_layer.h). The
// backend's routines are compiled as Real<routine> for this executable.
// As in the sandbox, the routines that cannot fail and only read what an
// earlier call left (OsLastError, OsLocalTime, the interrupt's
// OsCatchInterrupts, OsInterruptRequested, OsInterruptsRecorded,
// OsConsoleClosing, OsRunEnded) are not seam calls of the count: they keep
// their own names.
#include "seam_renames.h"
#include "platform.h"
#undef OsOpenMachineKey
#undef OsQueryValue
#undef OsCloseKey
#undef OsOpenServiceManager
#undef OsOpenService
#undef OsQueryServiceStatus
#undef OsStopService
#undef OsStartService
#undef OsCloseService
#undef OsSleep
#undef OsTickCount
#undef OsDeleteFile
#undef OsMoveFileReplacing
#undef OsLinkFile
#undef OsCopyFile
#undef OsFileExists
#undef OsFileAttributes
#undef OsSetFileAttributes
#undef OsOpenFileExclusive
#undef OsOpenForAppend
#undef OsCreateFile
#undef OsWriteFile
#undef OsReadFile
#undef OsFileSize
#undef OsCloseFile
#undef OsCreateNewFile
#undef OsOpenFileForUpdate
#undef OsFlushFile
#undef OsTruncateFile
#undef OsReadProfileString
#undef OsWideToAnsi
#undef OsRunAndWait
#undef OsWaitForProcessEnd
#undef OsLoadLibrary
#undef OsFindEntryPoint
#undef OsLoadString
#undef OsMessageBox
#undef OsWriteConsoleWide
#undef OsWriteConsoleNarrow
#undef OsSetConsoleLocale
#undef OsProgramPath
#undef OsTempFolder
#undef OsWindowsVersion

#include "fault_state.h"

namespace {

// Leaves the seam call on every way out of a wrapper.
struct SeamCall {
    // Runs before the backend's routine, so a fault is already armed when the Windows call asks
    // FaultTakes. The string passed must match the one asked for there letter for letter: a
    // misspelt name still compiles, but its fault is never taken.
    SeamCall(const char* routine, const char* detail = NULL) { FaultEnterSeamCall(routine, detail); }
    // Runs after the wrapper's return expression is evaluated, so the fault stays armed for the
    // whole of the backend's routine. This matters when that routine gives up early:
    // RealOsLoadLibrary returns NULL before LoadLibraryA if the system folder is not found, and
    // the unused fault must not carry over to a later call.
    ~SeamCall() { FaultLeaveSeamCall(); }
};

}  // namespace

OsKey OsOpenMachineKey(const char* subKey) { SeamCall call("OsOpenMachineKey"); return RealOsOpenMachineKey(subKey); }
int OsQueryValue(OsKey key, const char* name, void* buffer, uint32_t* size) {
    SeamCall call("OsQueryValue");
    return RealOsQueryValue(key, name, buffer, size);
}
void OsCloseKey(OsKey key) { SeamCall call("OsCloseKey"); RealOsCloseKey(key); }
OsService OsOpenServiceManager(void) { SeamCall call("OsOpenServiceManager"); return RealOsOpenServiceManager(); }
OsService OsOpenService(OsService manager, const char* name) {
    SeamCall call("OsOpenService");
    return RealOsOpenService(manager, name);
}
int OsQueryServiceStatus(OsService service, struct OsServiceStatus* status) {
    SeamCall call("OsQueryServiceStatus");
    return RealOsQueryServiceStatus(service, status);
}
int OsStopService(OsService service, struct OsServiceStatus* status) {
    SeamCall call("OsStopService");
    return RealOsStopService(service, status);
}
int OsStartService(OsService service) { SeamCall call("OsStartService"); return RealOsStartService(service); }
void OsCloseService(OsService handle) { SeamCall call("OsCloseService"); RealOsCloseService(handle); }
// Sleep and GetTickCount cannot fail on Windows: their calls are counted and
// traced, and a "* N" that names one changes nothing.
void OsSleep(uint32_t milliseconds) { SeamCall call("OsSleep"); RealOsSleep(milliseconds); }
uint32_t OsTickCount(void) { SeamCall call("OsTickCount"); return RealOsTickCount(); }
int OsDeleteFile(const char* path) { SeamCall call("OsDeleteFile"); return RealOsDeleteFile(path); }
int OsMoveFileReplacing(const char* source, const char* target) {
    SeamCall call("OsMoveFileReplacing");
    return RealOsMoveFileReplacing(source, target);
}
int OsLinkFile(const char* existing, const char* link) {
    SeamCall call("OsLinkFile");
    return RealOsLinkFile(existing, link);
}
int OsCopyFile(const char* source, const char* target) {
    SeamCall call("OsCopyFile");
    return RealOsCopyFile(source, target);
}
int OsFileExists(const char* path) { SeamCall call("OsFileExists"); return RealOsFileExists(path); }
int OsFileAttributes(const char* path, uint32_t* attributes) {
    SeamCall call("OsFileAttributes");
    return RealOsFileAttributes(path, attributes);
}
int OsSetFileAttributes(const char* path, uint32_t attributes) {
    SeamCall call("OsSetFileAttributes");
    return RealOsSetFileAttributes(path, attributes);
}
OsFile OsOpenFileExclusive(const char* path) {
    SeamCall call("OsOpenFileExclusive");
    return RealOsOpenFileExclusive(path);
}
OsFile OsOpenForAppend(const char* path) { SeamCall call("OsOpenForAppend"); return RealOsOpenForAppend(path); }
OsFile OsCreateFile(const char* path) { SeamCall call("OsCreateFile"); return RealOsCreateFile(path); }
int OsWriteFile(OsFile file, const void* bytes, uint32_t length) {
    SeamCall call("OsWriteFile");
    return RealOsWriteFile(file, bytes, length);
}
int OsReadFile(OsFile file, void* buffer, uint32_t capacity, uint32_t* read) {
    SeamCall call("OsReadFile");
    return RealOsReadFile(file, buffer, capacity, read);
}
int OsFileSize(OsFile file, uint32_t* size) { SeamCall call("OsFileSize"); return RealOsFileSize(file, size); }
int OsCloseFile(OsFile file) { SeamCall call("OsCloseFile"); return RealOsCloseFile(file); }
OsFile OsCreateNewFile(const char* path) { SeamCall call("OsCreateNewFile"); return RealOsCreateNewFile(path); }
OsFile OsOpenFileForUpdate(const char* path) {
    SeamCall call("OsOpenFileForUpdate");
    return RealOsOpenFileForUpdate(path);
}
int OsFlushFile(OsFile file) { SeamCall call("OsFlushFile"); return RealOsFlushFile(file); }
int OsTruncateFile(OsFile file, uint32_t size) {
    SeamCall call("OsTruncateFile");
    return RealOsTruncateFile(file, size);
}
uint32_t OsReadProfileString(const char* section, const char* key, const char* fallback, char* buffer,
                             uint32_t size, const char* file) {
    SeamCall call("OsReadProfileString");
    return RealOsReadProfileString(section, key, fallback, buffer, size, file);
}
int OsWideToAnsi(const wchar_t* text, char* target, size_t capacity) {
    SeamCall call("OsWideToAnsi");
    return RealOsWideToAnsi(text, target, capacity);
}
// The run of a tool is counted as the others are, and once more among the
// runs of tools, for "end-in-tool N" (FaultEnterToolRun).
int OsRunAndWait(char* commandLine, uint32_t creationFlags, OsProcessStarted started, uint32_t* exitCode) {
    SeamCall call("OsRunAndWait");
    FaultEnterToolRun();
    return RealOsRunAndWait(commandLine, creationFlags, started, exitCode);
}
int OsWaitForProcessEnd(uint32_t processId, uint64_t creationTime) {
    SeamCall call("OsWaitForProcessEnd");
    return RealOsWaitForProcessEnd(processId, creationTime);
}
OsLibrary OsLoadLibrary(const char* name) { SeamCall call("OsLoadLibrary"); return RealOsLoadLibrary(name); }
OsProc OsFindEntryPoint(OsLibrary library, const char* name) {
    SeamCall call("OsFindEntryPoint", name && name[0] ? name : NULL);
    return RealOsFindEntryPoint(library, name);
}
int OsLoadString(uint32_t id, wchar_t* buffer, int capacity) {
    SeamCall call("OsLoadString");
    return RealOsLoadString(id, buffer, capacity);
}
int OsMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) {
    SeamCall call("OsMessageBox");
    return RealOsMessageBox(text, caption, style);
}
void OsWriteConsoleWide(const wchar_t* text, size_t length) {
    SeamCall call("OsWriteConsoleWide");
    RealOsWriteConsoleWide(text, length);
}
void OsWriteConsoleNarrow(const char* text, size_t length) {
    SeamCall call("OsWriteConsoleNarrow");
    RealOsWriteConsoleNarrow(text, length);
}
void OsSetConsoleLocale(void) { SeamCall call("OsSetConsoleLocale"); RealOsSetConsoleLocale(); }
int OsProgramPath(char* buffer, uint32_t capacity) {
    SeamCall call("OsProgramPath");
    return RealOsProgramPath(buffer, capacity);
}
int OsTempFolder(char* buffer, uint32_t capacity) {
    SeamCall call("OsTempFolder");
    return RealOsTempFolder(buffer, capacity);
}
int OsWindowsVersion(struct OsVersion* version) {
    SeamCall call("OsWindowsVersion");
    return RealOsWindowsVersion(version);
}
