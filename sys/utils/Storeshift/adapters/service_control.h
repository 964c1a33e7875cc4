// The product's service "TARNService", through the service control manager.
// Progress goes to the console: the announcement, a dot a poll, one line end.
#ifndef STORESHIFT_SERVICE_CONTROL_H
#define STORESHIFT_SERVICE_CONTROL_H

// 1 when the service is stopped at the end, also when it was already.
// Pushes RollbackStopTARNService only when this call stopped it.
int StopTARNService(void);

// 1 when the service is running at the end, also when it already was.
int StartTARNService(void);

// Undoes a stop: starts the service again, exactly as StartTARNService.
int RollbackStopTARNService(void);

#endif
