// TARNService.exe: a stand-in for the product's service, a real Windows
// service (StartServiceCtrlDispatcherA) that the utility stops and starts
// through the service control manager.
//
// How it behaves is scripted by DWORD values under
// HKLM\SOFTWARE\Vantrel\Testbed\TARNService, read at each start and stop:
//   StartPendingMs  how long a start stays START_PENDING (default 0)
//   StopPendingMs   how long a stop stays STOP_PENDING (default 0)
//   FailStarts      the next N starts end STOPPED after their pending time
//                   instead of RUNNING; the service counts it down itself
//   RefuseStop      nonzero: the running service does not accept STOP, so
//                   ControlService fails (ERROR_INVALID_SERVICE_CONTROL)
//   StopSettles     1: a stop ends RUNNING again after its pending time
//   FailStopControl nonzero: the service stops inside its control handler:
//                   it reports STOPPED and ends its process there, so the
//                   control's reply never comes and the ControlService that
//                   asked for the stop fails (Wine: ERROR_BROKEN_PIPE)
//                   although the service stopped. A service that reports
//                   STOPPED and returns does the same now and then, when its
//                   process is gone before the reply is read.
//   StopReportsLateMs nonzero: the control handler takes a stop and returns
//                   without reporting anything, as one that only tells its
//                   worker thread; so the stop request returns RUNNING. The
//                   worker reports STOP_PENDING (for StopPendingMs) or
//                   STOPPED this many milliseconds later.
// While pending, the check point advances every quarter second and the wait
// hint is 2000 ms. Each change of state is appended, one word a line, to
// C:\ProgramData\Vantrel\Testbed\TARNService.log, so that a test sees what
// the service went through.
//
// Wine keeps the service alive only while the prefix's wineserver runs, and
// its service manager gets confused by a second stop sent to a service that
// did not stop: tests reset the service (end its process) between cases.
#include <windows.h>

#include <string.h>

namespace {

const char ServiceName[] = "TARNService";
const char ScriptKey[] = "SOFTWARE\\Vantrel\\Testbed\\TARNService";
const char LogFolder[] = "C:\\ProgramData\\Vantrel\\Testbed";
const char LogFile[] = "C:\\ProgramData\\Vantrel\\Testbed\\TARNService.log";
const DWORD CheckPointStepMs = 250;
const DWORD WaitHintMs = 2000;

SERVICE_STATUS_HANDLE StatusHandle;
SERVICE_STATUS Status;
HANDLE StopRequested;
// Set by the control handler for the worker: the stop it took is reported
// this many milliseconds late (0: at once).
volatile LONG StopReportDelayMs;

DWORD ReadScript(const char* name)
{
    HKEY key = NULL;
    DWORD value = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ScriptKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExA(key, name, NULL, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

void WriteScript(const char* name, DWORD value)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ScriptKey, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

void Log(const char* word)
{
    CreateDirectoryA("C:\\ProgramData\\Vantrel", NULL);
    CreateDirectoryA(LogFolder, NULL);
    HANDLE file = CreateFileA(LogFile, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, word, static_cast<DWORD>(strlen(word)), &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
    CloseHandle(file);
}

void Report(DWORD state, DWORD exitCode)
{
    Status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    Status.dwCurrentState = state;
    Status.dwWin32ExitCode = exitCode;
    Status.dwServiceSpecificExitCode = exitCode == ERROR_SERVICE_SPECIFIC_ERROR ? 1 : 0;
    int pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    Status.dwCheckPoint = pending ? Status.dwCheckPoint + 1 : 0;
    Status.dwWaitHint = pending ? WaitHintMs : 0;
    Status.dwControlsAccepted = 0;
    if (state == SERVICE_RUNNING && !ReadScript("RefuseStop"))
        Status.dwControlsAccepted = SERVICE_ACCEPT_STOP;
    SetServiceStatus(StatusHandle, &Status);
}

// Stays in a pending state for the scripted time, advancing the check point.
// GetTickCount, as on the Windows XP the stand-in is built for; the
// difference of two readings is right across the 49.7-day wrap.
void StayPending(DWORD state, DWORD milliseconds)
{
    DWORD begin = GetTickCount();
    for (;;) {
        DWORD passed = GetTickCount() - begin;
        if (passed >= milliseconds)
            return;
        DWORD left = milliseconds - passed;
        Sleep(left < CheckPointStepMs ? left : CheckPointStepMs);
        Report(state, NO_ERROR);
    }
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_INTERROGATE)
        return NO_ERROR;
    if (control != SERVICE_CONTROL_STOP || Status.dwCurrentState != SERVICE_RUNNING)
        return ERROR_CALL_NOT_IMPLEMENTED;
    Log("stop");
    if (ReadScript("FailStopControl")) {
        Log("stopped");
        Report(SERVICE_STOPPED, NO_ERROR);
        ExitProcess(0);
    }
    DWORD lateMs = ReadScript("StopReportsLateMs");
    InterlockedExchange(&StopReportDelayMs, static_cast<LONG>(lateMs));
    if (lateMs == 0)
        Report(SERVICE_STOP_PENDING, NO_ERROR);
    SetEvent(StopRequested);
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, char**)
{
    StatusHandle = RegisterServiceCtrlHandlerExA(ServiceName, Control, NULL);
    if (StatusHandle == NULL)
        return;
    StopRequested = CreateEventA(NULL, FALSE, FALSE, NULL);
    Log("start");
    Report(SERVICE_START_PENDING, NO_ERROR);
    StayPending(SERVICE_START_PENDING, ReadScript("StartPendingMs"));

    DWORD failStarts = ReadScript("FailStarts");
    if (failStarts > 0 || StopRequested == NULL) {
        WriteScript("FailStarts", failStarts > 0 ? failStarts - 1 : 0);
        Log("start-failed");
        if (StopRequested != NULL)
            CloseHandle(StopRequested);
        Report(SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR);
        return;
    }

    for (;;) {
        Log("running");
        Report(SERVICE_RUNNING, NO_ERROR);
        WaitForSingleObject(StopRequested, INFINITE);
        DWORD lateMs = static_cast<DWORD>(InterlockedExchange(&StopReportDelayMs, 0));
        DWORD pendingMs = ReadScript("StopPendingMs");
        if (lateMs != 0) {
            Sleep(lateMs);
            Log("stop-reported");
            if (pendingMs != 0)
                Report(SERVICE_STOP_PENDING, NO_ERROR);
        }
        StayPending(SERVICE_STOP_PENDING, pendingMs);
        if (!ReadScript("StopSettles"))
            break;
    }
    Log("stopped");
    CloseHandle(StopRequested);
    Report(SERVICE_STOPPED, NO_ERROR);
}

}  // namespace

int main(void)
{
    char name[sizeof ServiceName];
    memcpy(name, ServiceName, sizeof ServiceName);
    SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {NULL, NULL}};
    if (!StartServiceCtrlDispatcherA(table))
        return static_cast<int>(GetLastError());
    return 0;
}
