// storeshift-service.exe: what `sc query` would tell, which Wine 8's sc
// lacks, and a start or stop that waits until the service has settled.
//
//   storeshift-service.exe query <name>   prints the state, e.g. "RUNNING"
//   storeshift-service.exe start <name>   starts it, waits, prints the state
//   storeshift-service.exe stop <name>    stops it, waits, prints the state
//   storeshift-service.exe disable <name> sets its start type to disabled
//                                         (every later start is refused with
//                                         ERROR_SERVICE_DISABLED), prints the
//                                         state
//   storeshift-service.exe enable <name>  sets it to start on demand again
//
// Exit code 0 when the service could be queried (and the request, if any,
// was accepted), 1 otherwise; the message says which call failed.
#include <windows.h>

#include <stdio.h>
#include <string.h>

namespace {

const char* StateName(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "STOPPED";
    case SERVICE_START_PENDING: return "START_PENDING";
    case SERVICE_STOP_PENDING: return "STOP_PENDING";
    case SERVICE_RUNNING: return "RUNNING";
    case SERVICE_CONTINUE_PENDING: return "CONTINUE_PENDING";
    case SERVICE_PAUSE_PENDING: return "PAUSE_PENDING";
    case SERVICE_PAUSED: return "PAUSED";
    default: return "UNKNOWN";
    }
}

int Fail(const char* call)
{
    printf("%s failed: %lu\n", call, static_cast<unsigned long>(GetLastError()));
    return 1;
}

// Polls every 100 ms while the service is pending, for at most a minute.
int WaitSettled(SC_HANDLE service, SERVICE_STATUS* status)
{
    for (int polls = 0; polls < 600; ++polls) {
        if (!QueryServiceStatus(service, status))
            return 0;
        if (status->dwCurrentState != SERVICE_START_PENDING &&
            status->dwCurrentState != SERVICE_STOP_PENDING)
            return 1;
        Sleep(100);
    }
    return 1;
}

int Act(SC_HANDLE service, const char* verb)
{
    SERVICE_STATUS status = {};
    if (strcmp(verb, "start") == 0) {
        if (!StartServiceA(service, 0, NULL))
            return Fail("StartServiceA");
    } else if (strcmp(verb, "stop") == 0) {
        if (!ControlService(service, SERVICE_CONTROL_STOP, &status))
            return Fail("ControlService");
    } else if (strcmp(verb, "disable") == 0 || strcmp(verb, "enable") == 0) {
        DWORD startType = strcmp(verb, "disable") == 0 ? SERVICE_DISABLED : SERVICE_DEMAND_START;
        if (!ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, NULL, NULL,
                                  NULL, NULL, NULL, NULL, NULL))
            return Fail("ChangeServiceConfigA");
        if (!QueryServiceStatus(service, &status))
            return Fail("QueryServiceStatus");
        printf("%s\n", StateName(status.dwCurrentState));
        return 0;
    } else if (strcmp(verb, "query") == 0) {
        if (!QueryServiceStatus(service, &status))
            return Fail("QueryServiceStatus");
        printf("%s\n", StateName(status.dwCurrentState));
        return 0;
    } else {
        printf("unknown request: %s\n", verb);
        return 1;
    }
    if (!WaitSettled(service, &status))
        return Fail("QueryServiceStatus");
    printf("%s\n", StateName(status.dwCurrentState));
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fputs("usage: storeshift-service query|start|stop|disable|enable <name>\n", stderr);
        return 2;
    }
    SC_HANDLE manager = OpenSCManagerA(NULL, NULL, SC_MANAGER_ALL_ACCESS);
    if (manager == NULL)
        return Fail("OpenSCManagerA");
    SC_HANDLE service = OpenServiceA(manager, argv[2], SERVICE_ALL_ACCESS);
    if (service == NULL) {
        int result = Fail("OpenServiceA");
        CloseServiceHandle(manager);
        return result;
    }
    int result = Act(service, argv[1]);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return result;
}
