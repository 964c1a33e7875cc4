// The product's service "TARNService", through the service control manager.
// Progress goes to the console: the announcement, a dot a poll, one line end.
#ifndef STORESHIFT_SERVICE_CONTROL_H
#define STORESHIFT_SERVICE_CONTROL_H

// 1 when the service is stopped at the end, also when it was already.
// Pushes RollbackStopTARNService only when this call stopped it.
int StopTARNService(void);

// 1 when the service is running at the end, also when it already was. A
// start that an interrupt cut short, or that came up while an interrupt was
// recorded, fails and pushes RollbackStartTARNService.
int StartTARNService(void);

// Undoes a stop: starts the service again, exactly as StartTARNService.
int RollbackStopTARNService(void);

// Undoes a start that an interrupt called off: waits out a start still
// pending, then stops the service. 1 when it is stopped at the end.
int RollbackStartTARNService(void);

#endif
