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

static int IsStopUnderWay(uint32_t state) {
    return state == OS_SERVICE_STOP_PENDING || state == OS_SERVICE_STOPPED;
}

// A stop request to a service that is still starting is refused, so a
// start still pending is waited out first; a stop already pending is only
// waited for. A request can fail although the service acts on it (a control
// that timed out, a service that ends its process inside its control
// handler), and a failed one returns no status worth reading: the status
// queried after it decides. *needsUndo tells whether the service may be
// going down because of this call: it was asked to stop and is stopping or
// stopped, or its status could not be read after a failed request (the
// undo, a start, leaves a running service alone); not when it settled in
// another state, such as running again.
static int StopAndWait(OsService service, OsServiceStatus* status, int* needsUndo) {
    *needsUndo = 0;
    if (status->currentState == OS_SERVICE_START_PENDING &&
        !WaitWhilePending(service, status, OS_SERVICE_START_PENDING))
        return 0;
    if (status->currentState == OS_SERVICE_STOPPED) return 1;
    int pendingAlready = status->currentState == OS_SERVICE_STOP_PENDING;
    if (!pendingAlready && !LogServiceRequest("Stop TARNService", OsStopService(service, status))) {
        // A service that ends its process inside its control handler makes
        // the request fail before the manager has noticed that it is gone;
        // a poll later it reports the service stopped. That second look
        // prints no dot, so a refused stop shows its line as ever.
        int known = OsQueryServiceStatus(service, status);
        if (known && !IsStopUnderWay(status->currentState)) {
            OsSleep(POLL_INTERVAL_MS);
            known = OsQueryServiceStatus(service, status);
            if (known && !IsStopUnderWay(status->currentState)) return 0;
        }
        if (!known) {
            *needsUndo = 1;
            return 0;
        }
    }
    *needsUndo = 1;
    if (WaitWhilePending(service, status, OS_SERVICE_STOP_PENDING) && status->currentState == OS_SERVICE_STOPPED)
        return 1;
    // A wait that ended while the stop is still pending (stalled, too long,
    // a failed query, an interrupt) leaves a service that goes on stopping.
    if (status->currentState != OS_SERVICE_STOP_PENDING) *needsUndo = 0;
    return 0;
}

// Unless the service is stopped already, announces the stop, brings the
// service down and ends the line. 1 when it is stopped at the end;
// *needsUndo as for StopAndWait.
static int BringDown(int* needsUndo) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    *needsUndo = 0;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int stopped = 1;
    if (status.currentState != OS_SERVICE_STOPPED) {
        PrintMessage(GetString(MSG_STOPPING_SERVICE));
        stopped = StopAndWait(service, &status, needsUndo);
        PrintNarrow("\n");
    }
    LogServiceOutcome("Stop", stopped, &status);
    CloseTarnService(manager, service);
    return stopped;
}

// Whenever the service may be going down because of this call, the undo
// is recorded, also when the wait ended without seeing it stopped:
// otherwise an unwind would leave the service down. A service that was
// stopped already, or stopped by itself while starting, gets none. A stop
// that cannot be recorded fails, so that nothing is changed after it.
int StopTARNService(void) {
    int needsUndo = 0;
    int stopped = BringDown(&needsUndo);
    if (needsUndo && !PushRollback(RollbackStopTARNService)) stopped = 0;
    return stopped;
}

// A start request to a service that is still stopping, or already starting,
// is refused; so a stop still pending is waited out first, and a start
// already pending is only waited for. *asked tells whether the service was
// asked to start, or found starting: from then on it may come up, whatever
// the request returned and wherever the wait ends. A failed request after
// which the service is still stopped (or stopping) was refused: 0.
static int StartAndWait(OsService service, OsServiceStatus* status, int* asked) {
    *asked = 0;
    if (status->currentState == OS_SERVICE_STOP_PENDING &&
        !WaitWhilePending(service, status, OS_SERVICE_STOP_PENDING))
        return 0;
    if (status->currentState == OS_SERVICE_RUNNING) return 1;
    *asked = 1;
    if (status->currentState != OS_SERVICE_START_PENDING) {
        int accepted = LogServiceRequest("Start TARNService", OsStartService(service));
        if (!LogServiceRequest("Query TARNService", OsQueryServiceStatus(service, status))) return 0;
        if (!accepted && status->currentState != OS_SERVICE_START_PENDING &&
            status->currentState != OS_SERVICE_RUNNING)
            return 0;
    }
    return WaitWhilePending(service, status, OS_SERVICE_START_PENDING) &&
           status->currentState == OS_SERVICE_RUNNING;
}

// Unless the service runs already, announces the start, brings the service
// up and ends the line. 1 when it is running at the end; *asked as for
// StartAndWait. A start asked for while an interrupt is recorded (the
// unwind records none) is called off: 0, even when the service came up.
static int BringUp(int* asked) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    *asked = 0;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int running = 1;
    if (status.currentState != OS_SERVICE_RUNNING) {
        PrintMessage(GetString(MSG_STARTING_SERVICE));
        running = StartAndWait(service, &status, asked);
        PrintNarrow("\n");
        if (*asked && RunInterrupted()) running = 0;
    }
    LogServiceOutcome("Start", running, &status);
    CloseTarnService(manager, service);
    return running;
}

// The final start of a run. A start that was asked for and not seen to
// come up (a failed request while the service starts anyway, a stall, the
// ceiling, a failed query) may still bring the service up, on the
// configuration that the unwind is about to take back; so it records its
// undo (RollbackStartTARNService), which waits out a pending start and
// stops the service first; the stop's undo later starts it on the restored
// configuration, when this run had stopped it. An interrupt fails the start
// even when the service came up: the run is being called off.
int StartTARNService(void) {
    int asked = 0;
    int running = BringUp(&asked);
    // The start has failed whether or not the undo finds room; the journal
    // holds far more entries than a run makes.
    if (asked && !running && !PushRollback(RollbackStartTARNService)) return 0;
    return running;
}

// Starts the service again on the configuration the unwind has restored.
// It records nothing: the unwind does not grow while it runs.
int RollbackStopTARNService(void) {
    int asked = 0;
    return BringUp(&asked);
}

int RollbackStartTARNService(void) {
    int needsUndo = 0;
    return BringDown(&needsUndo);
}
