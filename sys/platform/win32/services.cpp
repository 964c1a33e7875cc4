// The service control manager: OpenSCManagerA, OpenServiceA,
// QueryServiceStatus, ControlService, StartServiceA, CloseServiceHandle.
//
// A manager handle and a service handle are both SC_HANDLEs, so one close
// routine serves both. Only the four fields of SERVICE_STATUS that the
// utility reads are passed up. ControlService fills the status even when it
// fails with some errors (a service that cannot accept the control); the
// utility queries the status after a failed request instead, so it is
// passed up only on success. A request can fail although the service acts
// on it: a control that timed out, a service that stopped and ended its
// process inside its control handler (Wine: ERROR_BROKEN_PIPE).
//
// Wine: the service manager lives in the wineserver session; a service stays
// registered only in the prefix's registry and runs only while that session's
// server runs. Sending a second stop to a service that did not stop confuses
// Wine's manager; the utility never does that within one run. A service
// process that ends without reporting SERVICE_STOPPED stays RUNNING in Wine
// 8's manager (until a start request, which Wine accepts).
#include "platform.h"

#include <windows.h>

static SC_HANDLE ToHandle(OsService handle)
{
    return reinterpret_cast<SC_HANDLE>(handle);
}

static void CopyStatus(const SERVICE_STATUS& from, struct OsServiceStatus* to)
{
    to->currentState = from.dwCurrentState;
    to->checkPoint = from.dwCheckPoint;
    to->waitHint = from.dwWaitHint;
    to->win32ExitCode = from.dwWin32ExitCode;
}

OsService OsOpenServiceManager(void)
{
    return reinterpret_cast<OsService>(OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS));
}

OsService OsOpenService(OsService manager, const char* name)
{
    return reinterpret_cast<OsService>(OpenServiceA(ToHandle(manager), name, SERVICE_ALL_ACCESS));
}

int OsQueryServiceStatus(OsService service, struct OsServiceStatus* status)
{
    SERVICE_STATUS current = {};
    if (!QueryServiceStatus(ToHandle(service), &current))
        return 0;
    CopyStatus(current, status);
    return 1;
}

int OsStopService(OsService service, struct OsServiceStatus* status)
{
    SERVICE_STATUS latest = {};
    if (!ControlService(ToHandle(service), SERVICE_CONTROL_STOP, &latest))
        return 0;
    CopyStatus(latest, status);
    return 1;
}

int OsStartService(OsService service)
{
    return StartServiceA(ToHandle(service), 0, NULL) ? 1 : 0;
}

void OsCloseService(OsService handle)
{
    CloseServiceHandle(ToHandle(handle));
}
