// The service control manager: OpenSCManagerA, OpenServiceA,
// QueryServiceStatus, ControlService(SERVICE_CONTROL_STOP), StartServiceA,
// CloseServiceHandle. A service is the folder services/<name>/ (the name
// matched without regard to case); its files say how it behaves:
//   state                the current state, one word: stopped, start-pending,
//                        stop-pending, running, continue-pending,
//                        pause-pending, paused. Missing: stopped. Every
//                        change is written back here.
//   stop-pending-polls   how many status queries after an accepted stop
//   start-pending-polls  (start) still report the pending state; the next
//                        query reports the settled state. Default 0: a stop
//                        request reports the settled state at once, and so
//                        does the first query after a start.
//   stop-settles         the state a stop ends in (default stopped) and a
//   start-settles        start ends in (default running): stopped, running
//                        or paused.
//   hang                 present: a stop or start stays pending for ever,
//                        its check point frozen. Holding "stop" or "start"
//                        it hangs only that request.
//   wait-hint            the wait hint reported while pending, in ms
//                        (default 2000).
//   exit-code            the exit code (dwWin32ExitCode) that the service
//                        reports while stopped (default 0).
//   ends-in-stop         present: the service takes a stop by ending its
//                        process inside its control handler. The request
//                        fails, the service is stopped, and the manager,
//                        not having noticed yet, still reports it running
//                        to the next query of this process.
//   stop-reports-late    N: the service takes a stop but reports it late
//                        (its control handler only tells a worker): the
//                        accepted request returns the state it had
//                        (running), and so do the next N queries of this
//                        process; then the stop goes on as usual, the next
//                        query reporting what the request would have
//                        returned without it. The state file keeps the
//                        old state meanwhile, and the file stop-unreported
//                        marks the stop taken: a process that finds it
//                        (the one that asked ended) counts N queries again.
//   stops-by-itself      N: the service ends on its own once, during the
//                        run: from this process's Nth status query of it
//                        on, the first query that finds it running (not
//                        pending) reports it stopped, with its exit-code,
//                        and writes stopped. A later start brings it up
//                        as usual.
//   stop-refused         present: the service does not accept a stop; a
//                        stop of it running or paused fails with
//                        ERROR_INVALID_SERVICE_CONTROL.
//   start-refused        present: the service cannot be started (its start
//                        type is disabled); a start of it stopped fails
//                        with ERROR_SERVICE_DISABLED.
// The check point is 1 in the status a request starts a pending phase with
// and grows by one with each query that still reports it; it is 0 outside
// a pending phase. Continue-pending and pause-pending never end by
// themselves. How far a pending phase has got is kept in the process; a
// process that finds a pending state it did not start (another run left it)
// begins that phase's count again.
//
// As on Windows, a stop is refused for a stopped service and for any
// pending one (it cannot take controls then), and a start for any service
// that is not stopped (ERROR_SERVICE_ALREADY_RUNNING). Other refusals come
// from the fault file, which can also have a request carried out and still
// report failure, as Windows and Wine sometimes do. The manager opens without a machine, as on a Windows
// machine where the product is not installed.
#include "platform.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "backend.h"
#include "machine.h"

enum {
    kServiceNameBytes = 257,  // Windows allows 256 characters
    kServiceRelativeBytes = MACHINE_HOST_PATH
};

struct OsServiceHandle {
    int open;
    int slot;
    int isManager;
    char relative[kServiceRelativeBytes];  // services/<name> as the machine spells it
};

namespace {

enum {
    kMaxHandles = 16,
    kMaxServices = 8,
    kFileBytes = 64,
    kDefaultWaitHint = 2000
};

// kEnding: a service that ended inside its stop control, still reported
// running by as many queries as `remaining` says. kReportingLate: a stop
// taken by a service that still reports its old state to as many queries
// as `remaining` says, then begins the stop.
enum Transition { kNone, kStopping, kStarting, kEnding, kReportingLate };

struct Progress {
    int used;
    char relative[kServiceRelativeBytes];
    Transition transition;
    uint32_t remaining;   // queries that still report the pending state
    uint32_t checkPoint;
};

struct StateName {
    uint32_t state;
    const char* word;
};

const StateName kStates[] = {
    {OS_SERVICE_STOPPED, "stopped"},
    {OS_SERVICE_START_PENDING, "start-pending"},
    {OS_SERVICE_STOP_PENDING, "stop-pending"},
    {OS_SERVICE_RUNNING, "running"},
    {OS_SERVICE_CONTINUE_PENDING, "continue-pending"},
    {OS_SERVICE_PAUSE_PENDING, "pause-pending"},
    {OS_SERVICE_PAUSED, "paused"},
};

// This process's status queries of a service, for stops-by-itself.
struct QueryCount {
    int used;
    char relative[kServiceRelativeBytes];
    uint32_t queries;
    int endedByItself;
};

OsServiceHandle handles[kMaxHandles];
Progress progress[kMaxServices];
QueryCount queryCounts[kMaxServices];

int IsPending(uint32_t state) {
    return state == OS_SERVICE_START_PENDING || state == OS_SERVICE_STOP_PENDING ||
           state == OS_SERVICE_CONTINUE_PENDING || state == OS_SERVICE_PAUSE_PENDING;
}

int IsHandle(OsService handle, int manager) {
    return handle && handle >= handles && handle < handles + kMaxHandles && handle->open &&
           handle->isManager == manager;
}

OsService NewHandle(int isManager, const char* kind, const char* name) {
    for (OsServiceHandle& handle : handles) {
        if (handle.open) continue;
        handle.slot = HandleTrack(kind, name);
        if (handle.slot < 0) return nullptr;
        handle.open = 1;
        handle.isManager = isManager;
        handle.relative[0] = '\0';
        return &handle;
    }
    return nullptr;
}

// One of the service's files, its blanks trimmed. 0 when it is missing.
int ReadServiceFile(const OsServiceHandle* service, const char* file, char* text) {
    char relative[kServiceRelativeBytes + kFileBytes];
    snprintf(relative, sizeof relative, "%s/%s", service->relative, file);
    if (MachineReadText(relative, text, kFileBytes) < 0) return 0;
    size_t end = strlen(text);
    while (end > 0 && isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    text[end] = '\0';
    size_t start = 0;
    while (isspace(static_cast<unsigned char>(text[start]))) ++start;
    memmove(text, text + start, end - start + 1);
    return 1;
}

uint32_t ReadNumber(const OsServiceHandle* service, const char* file, uint32_t fallback) {
    char text[kFileBytes];
    if (!ReadServiceFile(service, file, text) || !isdigit(static_cast<unsigned char>(text[0])))
        return fallback;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (*end != '\0' || value > UINT32_MAX) return fallback;
    return static_cast<uint32_t>(value);
}

int ParseState(const char* word, uint32_t* state) {
    for (const StateName& name : kStates) {
        if (strcmp(name.word, word) != 0) continue;
        *state = name.state;
        return 1;
    }
    return 0;
}

const char* StateWord(uint32_t state) {
    for (const StateName& name : kStates)
        if (name.state == state) return name.word;
    return "stopped";
}

int ReadState(const OsServiceHandle* service, uint32_t* state) {
    char text[kFileBytes];
    if (!ReadServiceFile(service, "state", text)) {
        *state = OS_SERVICE_STOPPED;
        return 1;
    }
    return ParseState(text, state);
}

int WriteState(const OsServiceHandle* service, uint32_t state) {
    char relative[kServiceRelativeBytes + kFileBytes];
    char text[kFileBytes];
    snprintf(relative, sizeof relative, "%s/state", service->relative);
    snprintf(text, sizeof text, "%s\n", StateWord(state));
    return MachineWriteText(relative, text, 0);
}

uint32_t PendingState(Transition transition) {
    return transition == kStopping ? OS_SERVICE_STOP_PENDING : OS_SERVICE_START_PENDING;
}

uint32_t SettledState(const OsServiceHandle* service, Transition transition) {
    char text[kFileBytes];
    uint32_t fallback = transition == kStopping ? OS_SERVICE_STOPPED : OS_SERVICE_RUNNING;
    uint32_t state = fallback;
    const char* file = transition == kStopping ? "stop-settles" : "start-settles";
    if (!ReadServiceFile(service, file, text) || !ParseState(text, &state) || IsPending(state))
        return fallback;
    return state;
}

uint32_t PendingPolls(const OsServiceHandle* service, Transition transition) {
    return ReadNumber(service,
                      transition == kStopping ? "stop-pending-polls" : "start-pending-polls", 0);
}

int Hangs(const OsServiceHandle* service, Transition transition) {
    char text[kFileBytes];
    if (!ReadServiceFile(service, "hang", text)) return 0;
    if (strcmp(text, "stop") == 0) return transition == kStopping;
    if (strcmp(text, "start") == 0) return transition == kStarting;
    return 1;
}

Progress* FindProgress(const OsServiceHandle* service, int create) {
    for (Progress& entry : progress)
        if (entry.used && strcmp(entry.relative, service->relative) == 0) return &entry;
    if (!create) return nullptr;
    for (Progress& entry : progress) {
        if (entry.used) continue;
        memset(&entry, 0, sizeof entry);
        entry.used = 1;
        strcpy(entry.relative, service->relative);
        return &entry;
    }
    return nullptr;
}

void Report(struct OsServiceStatus* status, uint32_t state, uint32_t checkPoint,
            uint32_t waitHint) {
    status->currentState = state;
    status->checkPoint = IsPending(state) ? checkPoint : 0;
    status->waitHint = IsPending(state) ? waitHint : 0;
    status->win32ExitCode = 0;
}

// Starts a stop or a start that the service has accepted: it settles at
// once, or enters its pending phase.
int Begin(const OsServiceHandle* service, Transition transition, struct OsServiceStatus* status) {
    uint32_t polls = PendingPolls(service, transition);
    uint32_t waitHint = ReadNumber(service, "wait-hint", kDefaultWaitHint);
    if (polls == 0 && !Hangs(service, transition)) {
        uint32_t settled = SettledState(service, transition);
        if (!WriteState(service, settled)) return 0;
        Report(status, settled, 0, 0);
        return 1;
    }
    Progress* entry = FindProgress(service, 1);
    if (!entry || !WriteState(service, PendingState(transition))) return 0;
    entry->transition = transition;
    entry->remaining = polls;
    entry->checkPoint = 1;
    Report(status, PendingState(transition), entry->checkPoint, waitHint);
    return 1;
}

// An accepted stop: begun at once, or, for a service that reports it late,
// once as many queries as stop-reports-late says have still seen the state
// it had.
//
// The stop the service took lies in the machine too, as the file
// stop-unreported, until the service reports it: the service goes on
// stopping when the process that asked ends, and a process that finds the
// file without having taken the stop itself counts the late queries again,
// as it does a pending phase that another process left.
void MarkStopUnreported(const OsServiceHandle* service, int unreported) {
    char relative[kServiceRelativeBytes + kFileBytes];
    snprintf(relative, sizeof relative, "%s/stop-unreported", service->relative);
    if (unreported) {
        MachineWriteText(relative, "", 0);
        return;
    }
    char host[MACHINE_HOST_PATH];
    if (MachineFilePath(relative, host, sizeof host)) unlink(host);
}

int BeginStop(const OsServiceHandle* service, uint32_t state, struct OsServiceStatus* status) {
    uint32_t late = ReadNumber(service, "stop-reports-late", 0);
    if (late == 0) return Begin(service, kStopping, status);
    Progress* entry = FindProgress(service, 1);
    if (!entry) return 0;
    entry->transition = kReportingLate;
    entry->remaining = late;
    entry->checkPoint = 0;
    MarkStopUnreported(service, 1);
    Report(status, state, 0, 0);
    return 1;
}

// A stop taken and not yet reported that this process did not take: its
// late queries count from here.
void AdoptUnreportedStop(const OsServiceHandle* service, uint32_t state) {
    char present[kFileBytes];
    if (state == OS_SERVICE_STOPPED || IsPending(state) || !ReadServiceFile(service, "stop-unreported", present))
        return;
    Progress* entry = FindProgress(service, 0);
    if (entry && entry->transition == kReportingLate) return;
    entry = FindProgress(service, 1);
    if (!entry) return;
    entry->transition = kReportingLate;
    entry->remaining = ReadNumber(service, "stop-reports-late", 0);
    entry->checkPoint = 0;
}

QueryCount* CountQuery(const OsServiceHandle* service) {
    for (QueryCount& entry : queryCounts)
        if (entry.used && strcmp(entry.relative, service->relative) == 0) {
            ++entry.queries;
            return &entry;
        }
    for (QueryCount& entry : queryCounts) {
        if (entry.used) continue;
        memset(&entry, 0, sizeof entry);
        entry.used = 1;
        strcpy(entry.relative, service->relative);
        entry.queries = 1;
        return &entry;
    }
    return nullptr;
}

// stops-by-itself: 1 when this query finds the running service ended on
// its own, which it then is.
int EndsByItself(const OsServiceHandle* service, uint32_t state) {
    QueryCount* count = CountQuery(service);
    uint32_t from = ReadNumber(service, "stops-by-itself", 0);
    if (!count || from == 0 || count->endedByItself || count->queries < from || state != OS_SERVICE_RUNNING)
        return 0;
    if (!WriteState(service, OS_SERVICE_STOPPED)) return 0;
    count->endedByItself = 1;
    Progress* entry = FindProgress(service, 0);
    if (entry) entry->used = 0;  // a stop it had taken and not yet reported
    MarkStopUnreported(service, 0);
    return 1;
}

// A query during a stop or a start: one poll closer to the settled state.
int Advance(const OsServiceHandle* service, uint32_t state, struct OsServiceStatus* status) {
    Transition transition = state == OS_SERVICE_STOP_PENDING ? kStopping : kStarting;
    uint32_t waitHint = ReadNumber(service, "wait-hint", kDefaultWaitHint);
    Progress* entry = FindProgress(service, 1);
    if (!entry) return 0;
    if (entry->transition != transition) {
        // Left pending by another process: this phase counts from here.
        entry->transition = transition;
        entry->remaining = PendingPolls(service, transition);
        entry->checkPoint = 1;
    }
    if (Hangs(service, transition)) {
        Report(status, state, entry->checkPoint, waitHint);
        return 1;
    }
    if (entry->remaining > 0) {
        --entry->remaining;
        ++entry->checkPoint;
        Report(status, state, entry->checkPoint, waitHint);
        return 1;
    }
    uint32_t settled = SettledState(service, transition);
    entry->used = 0;
    if (!WriteState(service, settled)) return 0;
    Report(status, settled, 0, 0);
    return 1;
}

int IsValidServiceName(const char* name) {
    size_t length = strlen(name);
    if (length == 0 || length >= kServiceNameBytes) return 0;
    if (strchr(name, '/') || strchr(name, '\\')) return 0;
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

}  // namespace

OsService OsOpenServiceManager(void) {
    if (FaultStrikes("OsOpenServiceManager")) return nullptr;
    return NewHandle(1, "service manager", "");
}

OsService OsOpenService(OsService manager, const char* name) {
    if (FaultStrikes("OsOpenService") || !IsHandle(manager, 1) || !name ||
        !IsValidServiceName(name))
        return nullptr;
    char relative[kServiceRelativeBytes];
    char hostPath[MACHINE_HOST_PATH];
    snprintf(relative, sizeof relative, "services/%s", name);
    struct stat info;
    if (!MachineFindPath(relative, hostPath, sizeof hostPath) || stat(hostPath, &info) != 0 ||
        !S_ISDIR(info.st_mode)) {
        ErrorFail(kErrorServiceDoesNotExist);
        return nullptr;
    }
    // The folder's own spelling, relative to the root, so that every process
    // keeps one progress entry and one state file per service.
    const char* spelled = hostPath + strlen(hostPath);
    for (int slashes = 0; spelled > hostPath; --spelled)
        if (spelled[-1] == '/' && ++slashes == 2) break;
    if (strlen(spelled) >= kServiceRelativeBytes) return nullptr;
    OsService service = NewHandle(0, "service", name);
    if (service) strcpy(service->relative, spelled);
    return service;
}

int OsQueryServiceStatus(OsService service, struct OsServiceStatus* status) {
    if (FaultStrikes("OsQueryServiceStatus") || !IsHandle(service, 0) || !status) return 0;
    uint32_t state = 0;
    if (!ReadState(service, &state)) return 0;
    if (EndsByItself(service, state)) state = OS_SERVICE_STOPPED;
    AdoptUnreportedStop(service, state);
    Progress* ending = FindProgress(service, 0);
    if (ending && ending->transition == kEnding) {
        if (state == OS_SERVICE_STOPPED && ending->remaining > 0) {
            --ending->remaining;
            Report(status, OS_SERVICE_RUNNING, 0, 0);
            return 1;
        }
        ending->used = 0;
    }
    int answered = 1;
    if (ending && ending->transition == kReportingLate) {
        if (state == OS_SERVICE_STOPPED || IsPending(state)) {
            ending->used = 0;  // changed behind the stop's back
            MarkStopUnreported(service, 0);
        } else if (ending->remaining > 0) {
            --ending->remaining;
            Report(status, state, 0, 0);
            return 1;
        } else {
            ending->used = 0;
            MarkStopUnreported(service, 0);
            answered = Begin(service, kStopping, status);
            if (answered && status->currentState == OS_SERVICE_STOPPED)
                status->win32ExitCode = ReadNumber(service, "exit-code", 0);
            return answered;
        }
    }
    if (state == OS_SERVICE_STOP_PENDING || state == OS_SERVICE_START_PENDING) {
        answered = Advance(service, state, status);
    } else {
        Report(status, state, 1, ReadNumber(service, "wait-hint", kDefaultWaitHint));
    }
    // A stopped service reports the exit code it ended with.
    if (answered && status->currentState == OS_SERVICE_STOPPED)
        status->win32ExitCode = ReadNumber(service, "exit-code", 0);
    return answered;
}

// A request carried out but reported as failed leaves the caller's status
// as it was, as a failed ControlService gives nothing to read.
int OsStopService(OsService service, struct OsServiceStatus* status) {
    int fault = FaultStrikesRequest("OsStopService");
    if (fault == kFails || !IsHandle(service, 0) || !status) return 0;
    uint32_t state = 0;
    if (!ReadState(service, &state)) return 0;
    if (state == OS_SERVICE_STOPPED) return ErrorFail(kErrorServiceNotActive);
    if (IsPending(state)) return ErrorFail(kErrorServiceCannotAcceptControl);
    char present[kFileBytes];
    if (ReadServiceFile(service, "stop-refused", present)) return ErrorFail(kErrorInvalidServiceControl);
    if (ReadServiceFile(service, "ends-in-stop", present)) {
        Progress* entry = FindProgress(service, 1);
        if (!entry || !WriteState(service, OS_SERVICE_STOPPED)) return 0;
        entry->transition = kEnding;
        entry->remaining = 1;
        entry->checkPoint = 0;
        // The reply never came back: the pipe to the service is gone.
        return ErrorFail(kErrorBrokenPipe);
    }
    if (fault == kCarriedOut) {
        struct OsServiceStatus unreported;
        BeginStop(service, state, &unreported);
        return ErrorFail(kErrorServiceRequestTimeout);
    }
    return BeginStop(service, state, status);
}

int OsStartService(OsService service) {
    int fault = FaultStrikesRequest("OsStartService");
    if (fault == kFails || !IsHandle(service, 0)) return 0;
    uint32_t state = 0;
    if (!ReadState(service, &state)) return 0;
    if (state != OS_SERVICE_STOPPED) return ErrorFail(kErrorServiceAlreadyRunning);
    char present[kFileBytes];
    if (ReadServiceFile(service, "start-refused", present)) return ErrorFail(kErrorServiceDisabled);
    struct OsServiceStatus ignored;
    int begun = Begin(service, kStarting, &ignored);
    return fault == kCarriedOut ? 0 : begun;
}

void OsCloseService(OsService handle) {
    if (FaultStrikes("OsCloseService")) return;
    if (!handle || handle < handles || handle >= handles + kMaxHandles || !handle->open) return;
    HandleRelease(handle->slot);
    handle->open = 0;
}

void ServicesReset(void) {
    memset(handles, 0, sizeof handles);
    memset(progress, 0, sizeof progress);
    memset(queryCounts, 0, sizeof queryCounts);
}
