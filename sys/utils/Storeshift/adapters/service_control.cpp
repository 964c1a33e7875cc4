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
#include "string_ring.h"

static const char TARN_SERVICE_NAME[] = "TARNService";

static const uint32_t POLL_INTERVAL_MS = 1000;
static const uint32_t STALL_FLOOR_MS = 30 * 1000;
static const uint32_t WAIT_CEILING_MS = 10 * 60 * 1000;

// Opens the manager and the service and reads the service's status. On
// failure every handle it opened is closed again.
static int OpenTarnService(OsService* manager, OsService* service, OsServiceStatus* status) {
    *manager = OsOpenServiceManager();
    if (*manager == nullptr) return 0;
    *service = OsOpenService(*manager, TARN_SERVICE_NAME);
    if (*service == nullptr) {
        OsCloseService(*manager);
        return 0;
    }
    if (!OsQueryServiceStatus(*service, status)) {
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
        if (!OsQueryServiceStatus(service, status)) return 0;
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

// Once the service has accepted the stop request it goes on stopping
// whatever this wait sees, so the undo is recorded then, even when the wait
// fails: otherwise an unwind would leave the service down. Only a service
// seen running again needs no undo.
int StopTARNService(void) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int stopped = 1;
    if (status.currentState != OS_SERVICE_STOPPED) {
        PrintMessage(GetString(MSG_STOPPING_SERVICE));
        int accepted = OsStopService(service, &status);
        stopped = accepted && WaitWhilePending(service, &status, OS_SERVICE_STOP_PENDING) &&
                  status.currentState == OS_SERVICE_STOPPED;
        PrintNarrow("\n");
        if (stopped) {
            stopped = PushRollback(RollbackStopTARNService);
        } else if (accepted && status.currentState != OS_SERVICE_RUNNING) {
            PushRollback(RollbackStopTARNService);
        }
    }
    CloseTarnService(manager, service);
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
        (!OsStartService(service) || !OsQueryServiceStatus(service, status)))
        return 0;
    return WaitWhilePending(service, status, OS_SERVICE_START_PENDING) &&
           status->currentState == OS_SERVICE_RUNNING;
}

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
    }
    CloseTarnService(manager, service);
    return running;
}

int RollbackStopTARNService(void) {
    return StartTARNService();
}
