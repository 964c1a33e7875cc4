// The product's service "TARNService", through the service control manager.
// Progress goes to the console: the announcement, a dot a poll, one line end.
#ifndef STORESHIFT_SERVICE_CONTROL_H
#define STORESHIFT_SERVICE_CONTROL_H

// 1 once a stop of this run was taken by a service that had not answered
// yet (it still reported the state it had) when the wait was cut short (a
// failed query, an interrupt): it may still stop, so the next start waits
// for its answer before it takes a running service for running, and
// clears it. 0 at process start.
extern int StopLeftUnanswered;

// 1 when the service is stopped at the end, also when it was already.
// Pushes RollbackStopTARNService whenever this call may have brought the
// service down: it sent the stop and the service took it (whatever state
// the wait ends in, running again included), or its status could not be
// read after a failed request. A service that answers a stop late (the
// request returns it still running) is waited for, as a pending one is.
int StopTARNService(void);

// 1 when the service is running at the end, also when it already was. A
// start that was asked for and not seen to come up (whatever the request
// returned), or that came up while an interrupt was recorded, fails and
// pushes RollbackStartTARNService.
int StartTARNService(void);

// The names of the two undos, in the run log and the journal file.
#define STOP_SERVICE_UNDO "RollbackStopTARNService"
#define START_SERVICE_UNDO "RollbackStartTARNService"

// Undoes a stop: starts the service again, as StartTARNService does, with
// the same console output; it pushes nothing.
int RollbackStopTARNService(void);

// Undoes a final start that failed or was called off: waits out a start
// still pending, then stops the service. 1 when it is stopped at the end;
// a service found stopped gets no output.
int RollbackStartTARNService(void);

#endif
