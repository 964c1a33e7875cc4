// Stopping and starting TARNService.
//
// The waits poll once a second while the service reports its pending state.
// A service that hangs there would keep the run waiting forever, so a wait
// also ends, as a failed query does, when the service's check point has not
// advanced for longer than its wait hint - the rule the platform documents
// for service control programs - though never sooner than STALL_FLOOR_MS,
// because many services report no wait hint at all, and in any case after
// WAIT_CEILING_MS.
//
// A service may accept a stop and report nothing yet: its control handler
// only tells a worker thread, which reports STOP_PENDING or STOPPED later,
// so the request returns the status RUNNING. Such a service has not
// answered yet, and the stop's wait goes on through RUNNING until it
// stops, stops pending or has gone on running for STALL_FLOOR_MS: a
// running service reports no check point, so that is the stall rule with
// nothing to advance, and 30 s is also how long the service control manager
// gives a control handler before it calls the service unresponsive.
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

// How a wait ended: the service left the states waited through; it gave
// up (stalled, or the ceiling); or it was cut short (a failed query, an
// interrupt), so what the service does next is unknown.
enum WaitEnd { WAIT_SETTLED, WAIT_GAVE_UP, WAIT_CUT_SHORT };

// Polls while the service reports pendingState, or, as long as it has not
// left it, unansweredState (the state a service that has not yet answered
// a request still reports; 0: none), a dot for each answer.
static WaitEnd WaitUntilSettled(OsService service, OsServiceStatus* status, uint32_t pendingState,
                                uint32_t unansweredState) {
    // Differences of tick counts are taken in 32 bits, so a wait that spans
    // the count's wrap measures the same as any other.
    uint32_t started = OsTickCount();
    uint32_t lastProgress = started;
    uint32_t lastCheckPoint = status->checkPoint;
    int answered = unansweredState == 0 || status->currentState != unansweredState;
    while (status->currentState == pendingState || !answered) {
        OsSleep(POLL_INTERVAL_MS);
        if (!LogServiceRequest("Query TARNService", OsQueryServiceStatus(service, status))) return WAIT_CUT_SHORT;
        PrintNarrow(".");
        int answeredNow = !answered && status->currentState != unansweredState;
        if (answeredNow) answered = 1;
        if (answered && status->currentState != pendingState) break;
        if (RunInterrupted()) return WAIT_CUT_SHORT;

        uint32_t now = OsTickCount();
        // The answer is progress: from it the stall is measured anew.
        if (answeredNow || status->checkPoint != lastCheckPoint) {
            lastCheckPoint = status->checkPoint;
            lastProgress = now;
        }
        uint32_t stallLimit = status->waitHint > STALL_FLOOR_MS ? status->waitHint : STALL_FLOOR_MS;
        if (now - lastProgress > stallLimit || now - started > WAIT_CEILING_MS) return WAIT_GAVE_UP;
    }
    return WAIT_SETTLED;
}

// Polls while the service reports pendingState, a dot for each answer. 0
// when a query failed, the service stopped making progress, or the run was
// interrupted.
static int WaitWhilePending(OsService service, OsServiceStatus* status, uint32_t pendingState) {
    return WaitUntilSettled(service, status, pendingState, 0) == WAIT_SETTLED;
}

int StopLeftUnanswered = 0;

static int IsStopUnderWay(uint32_t state) {
    return state == OS_SERVICE_STOP_PENDING || state == OS_SERVICE_STOPPED;
}

// A stop request to a service that is still starting is refused, so a
// start still pending is waited out first; a stop already pending is only
// waited for. A request can fail although the service acts on it (a control
// that timed out, a service that ends its process inside its control
// handler), and a failed one returns no status worth reading: the status
// queried after it decides. A request that was taken can return the state
// the service had before it, when the service reports only later: the wait
// goes on through that state too (see the top of this file).
//
// *needsUndo tells whether the service may be going down because of this
// call: a stop was sent to it and taken (accepted, or failed but found
// stopping or stopped), whatever state the wait ends in, or its status
// could not be read after a failed request. The undo, a start, leaves a
// running service alone, so one too many costs nothing, and one too few
// leaves the service down after an unwind. A stop found pending, which
// this call did not send, needs one only while it may still go on.
static int StopAndWait(OsService service, OsServiceStatus* status, int* needsUndo) {
    *needsUndo = 0;
    if (status->currentState == OS_SERVICE_START_PENDING &&
        !WaitWhilePending(service, status, OS_SERVICE_START_PENDING))
        return 0;
    if (status->currentState == OS_SERVICE_STOPPED) return 1;
    if (status->currentState == OS_SERVICE_STOP_PENDING) {
        *needsUndo = 1;
        if (WaitWhilePending(service, status, OS_SERVICE_STOP_PENDING) &&
            status->currentState == OS_SERVICE_STOPPED)
            return 1;
        // A wait that ended while the stop is still pending (stalled, too
        // long, a failed query, an interrupt) leaves a service that goes on
        // stopping.
        if (status->currentState != OS_SERVICE_STOP_PENDING) *needsUndo = 0;
        return 0;
    }
    uint32_t stateBefore = status->currentState;
    if (!LogServiceRequest("Stop TARNService", OsStopService(service, status))) {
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
    WaitEnd end = WaitUntilSettled(service, status, OS_SERVICE_STOP_PENDING, stateBefore);
    if (end == WAIT_CUT_SHORT && status->currentState == stateBefore) StopLeftUnanswered = 1;
    return end == WAIT_SETTLED && status->currentState == OS_SERVICE_STOPPED;
}

// Unless the service is stopped already, announces the stop, brings the
// service down and ends the line. 1 when it is stopped at the end;
// *needsUndo as for StopAndWait. With undoName, the journal file records
// first that the stop is about to be asked for; when that record cannot be
// made, nothing is asked.
static int BringDown(int* needsUndo, const char* undoName) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    *needsUndo = 0;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int stopped = 1;
    if (status.currentState != OS_SERVICE_STOPPED) {
        if (undoName != nullptr && !JournalIntend(undoName)) {
            CloseTarnService(manager, service);
            return 0;
        }
        PrintMessage(GetString(MSG_STOPPING_SERVICE));
        stopped = StopAndWait(service, &status, needsUndo);
        PrintNarrow("\n");
    }
    LogServiceOutcome("Stop", stopped, &status);
    CloseTarnService(manager, service);
    return stopped;
}

// Whenever the service may be going down because of this call, the undo
// is recorded, also when the wait ended without seeing it stopped or saw it
// running again: otherwise an unwind could leave the service down. A service that was
// stopped already, or stopped by itself while starting, gets none. A stop
// that cannot be recorded fails, so that nothing is changed after it.
int StopTARNService(void) {
    int needsUndo = 0;
    int stopped = BringDown(&needsUndo, STOP_SERVICE_UNDO);
    if (needsUndo && !PushRollback(RollbackStopTARNService, STOP_SERVICE_UNDO)) stopped = 0;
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
// With undoName, the journal file records first that the start is about to
// be asked for; when that record cannot be made, nothing is asked.
static int BringUp(int* asked, const char* undoName) {
    OsService manager;
    OsService service;
    OsServiceStatus status;
    *asked = 0;
    if (!OpenTarnService(&manager, &service, &status)) return 0;

    int running = 1;
    int awaitStop = StopLeftUnanswered && status.currentState == OS_SERVICE_RUNNING;
    StopLeftUnanswered = 0;
    if (status.currentState != OS_SERVICE_RUNNING || awaitStop) {
        if (undoName != nullptr && !JournalIntend(undoName)) {
            CloseTarnService(manager, service);
            return 0;
        }
        PrintMessage(GetString(MSG_STARTING_SERVICE));
        // A stop taken and not yet answered: a running service is waited
        // for until it answers or has run on for as long as a service may
        // take; one then stopping is started again.
        if (awaitStop && WaitUntilSettled(service, &status, OS_SERVICE_STOP_PENDING, OS_SERVICE_RUNNING) ==
                             WAIT_CUT_SHORT)
            running = 0;
        else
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
    int running = BringUp(&asked, START_SERVICE_UNDO);
    // The start has failed whether or not the undo finds room; the journal
    // holds far more entries than a run makes.
    if (asked && !running && !PushRollback(RollbackStartTARNService, START_SERVICE_UNDO)) return 0;
    return running;
}

// Starts the service again on the configuration the unwind has restored.
// It records nothing: the unwind does not grow while it runs.
int RollbackStopTARNService(void) {
    int asked = 0;
    return BringUp(&asked, nullptr);
}

int RollbackStartTARNService(void) {
    int needsUndo = 0;
    return BringDown(&needsUndo, nullptr);
}
