// Stopping and starting TARNService.
//
// The waits poll once a second while the service reports its pending state.
// A service that hangs there would keep the run waiting forever, so a wait
// also ends, as a failed query does, when the service's check point has not
// advanced for longer than its wait hint - the rule the platform documents
// for service control programs - though never sooner than STALL_FLOOR_MS,
// because many services report no wait hint at all, and in any case after
// WAIT_CEILING_MS.
#include "service_control.h"

#include "console.h"
#include "interrupts.h"
#include "journal.h"
#include "platform.h"
#include "run_log.h"
#include "string_ring.h"

static const char TARN_SERVICE_NAME[] = "TARNService";

static const uint32_t POLL_INTERVAL_MS = 1000;
static const uint32_t STALL_FLOOR_MS = 30 * 1000;
static const uint32_t WAIT_CEILING_MS = 10 * 60 * 1000;

// Opens the manager and the service and reads the service's status. On
// failure every handle it opened is closed again.
static int OpenTarnService(OsService* manager, OsService* service, OsServiceStatus* status) {
    *manager = OsOpenServiceManager();
    if (*manager == nullptr) return LogServiceRequest("Open the service manager", 0);
    *service = OsOpenService(*manager, TARN_SERVICE_NAME);
    if (*service == nullptr) {
        LogServiceRequest("Open TARNService", 0);
        OsCloseService(*manager);
        return 0;
    }
    if (!LogServiceRequest("Query TARNService", OsQueryServiceStatus(*service, status))) {
        OsCloseService(*service);
        OsCloseService(*manager);
        return 0;
    }
    return 1;
}

static void CloseTarnService(OsService manager, OsService service) {
    OsCloseService(service);
    OsCloseService(manager);
}

// Polls while the service reports pendingState, a dot for each answer. 0
// when a query failed, the service stopped making progress, or the run was
// interrupted.
static int WaitWhilePending(OsService service, OsServiceStatus* status, uint32_t pendingState) {
    // Differences of tick counts are taken in 32 bits, so a wait that spans
    // the count's wrap measures the same as any other.
    uint32_t started = OsTickCount();
    uint32_t lastProgress = started;
    uint32_t lastCheckPoint = status->checkPoint;
    while (status->currentState == pendingState) {
        OsSleep(POLL_INTERVAL_MS);
        if (!LogServiceRequest("Query TARNService", OsQueryServiceStatus(service, status))) return 0;
        PrintNarrow(".");
        if (status->currentState != pendingState) break;
        if (RunInterrupted()) return 0;

        uint32_t now = OsTickCount();
        if (status->checkPoint != lastCheckPoint) {
            lastCheckPoint = status->checkPoint;
            lastProgress = now;
        }
        uint32_t stallLimit = status->waitHint > STALL_FLOOR_MS ? status->waitHint : STALL_FLOOR_MS;
        if (now - lastProgress > stallLimit || now - started > WAIT_CEILING_MS) return 0;
    }
    return 1;
}

// A stop request to a service that is still starting is refused, so a
// start still pending is waited out first; a stop already pending is only
// waited for. *underWay tells whether a stop is under way: one this call
// asked for and the service accepted, or one that was pending already.
static int StopAndWait(OsService service, OsServiceStatus* status, int* underWay) {
    *underWay = 0;
    if (status->currentState == OS_SERVICE_START_PENDING &&
        !WaitWhilePending(service, status, OS_SERVICE_START_PENDING))
        return 0;
    if (status->currentState == OS_SERVICE_STOPPED) return 1;
    if (status->currentState != OS_SERVICE_STOP_PENDING &&
        !LogServiceRequest("Stop TARNService", OsStopService(service, status)))
        return 0;
    *underWay = 1;
    return WaitWhilePending(service, status, OS_SERVICE_STOP_PENDING) &&
           status->currentState == OS_SERVICE_STOPPED;
}

// Unless the service is stopped already, announces the stop, brings the
// service down and ends the line. 1 when it is stopped at the end; *underWay
// and *stateAfter tell the caller what the wait saw.
static int BringDown(int* underWay, uint32_t* stateAfter) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    *underWay = 0;
    *stateAfter = 0;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int stopped = 1;
    if (status.currentState != OS_SERVICE_STOPPED) {
        PrintMessage(GetString(MSG_STOPPING_SERVICE));
        stopped = StopAndWait(service, &status, underWay);
        PrintNarrow("\n");
    }
    LogServiceOutcome("Stop", stopped, &status);
    *stateAfter = status.currentState;
    CloseTarnService(manager, service);
    return stopped;
}

// Once a stop is under way the service goes on stopping whatever this wait
// sees, so a wait that ends while the stop is still pending (stalled, too
// long, a failed query, an interrupt) records the undo all the same:
// otherwise an unwind would leave the service down. A stop that settled in
// another state than stopped left the service where it was and needs no
// undo; nor does a service that stopped by itself.
int StopTARNService(void) {
    int underWay = 0;
    uint32_t stateAfter = 0;
    int stopped = BringDown(&underWay, &stateAfter);
    if (underWay && (stopped || stateAfter == OS_SERVICE_STOP_PENDING)) {
        int recorded = PushRollback(RollbackStopTARNService);
        if (stopped) stopped = recorded;
    }
    return stopped;
}

// A start request to a service that is still stopping, or already starting,
// is refused; so a stop still pending is waited out first, and a start
// already pending is only waited for.
static int StartAndWait(OsService service, OsServiceStatus* status) {
    if (status->currentState == OS_SERVICE_STOP_PENDING &&
        !WaitWhilePending(service, status, OS_SERVICE_STOP_PENDING))
        return 0;
    if (status->currentState == OS_SERVICE_RUNNING) return 1;
    if (status->currentState != OS_SERVICE_START_PENDING &&
        (!LogServiceRequest("Start TARNService", OsStartService(service)) ||
         !LogServiceRequest("Query TARNService", OsQueryServiceStatus(service, status))))
        return 0;
    return WaitWhilePending(service, status, OS_SERVICE_START_PENDING) &&
           status->currentState == OS_SERVICE_RUNNING;
}

// An interrupt during the final start fails it even when the service came
// up: the run is being called off. The service then runs, or is starting, on
// the configuration that the unwind is about to take back, so the unwind
// first takes it down again (RollbackStartTARNService) and later starts it on
// the restored one, when this run had stopped it.
int StartTARNService(void) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int running = 1;
    if (status.currentState != OS_SERVICE_RUNNING) {
        PrintMessage(GetString(MSG_STARTING_SERVICE));
        running = StartAndWait(service, &status);
        PrintNarrow("\n");
        if (RunInterrupted()) {
            PushRollback(RollbackStartTARNService);
            running = 0;
        }
    }
    LogServiceOutcome("Start", running, &status);
    CloseTarnService(manager, service);
    return running;
}

int RollbackStopTARNService(void) {
    return StartTARNService();
}

int RollbackStartTARNService(void) {
    int underWay = 0;
    uint32_t stateAfter = 0;
    return BringDown(&underWay, &stateAfter);
}
