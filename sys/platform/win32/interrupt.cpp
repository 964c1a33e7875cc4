// Interrupts: SetConsoleCtrlHandler.
//
// Windows runs a console control handler on a thread of its own. Ours only
// records the event and tells Windows it was handled, so Ctrl+C and
// Ctrl+Break no longer end the process in the middle of a change; the run's
// one thread reads the record at its next step, stops changing things and
// unwinds what it changed.
//
// Closing the console window, logoff and shutdown are different: once the
// handler returns, or after a few seconds in any case (the system's hung-app
// time-out), Windows ends the process whatever the handler answers. For
// those the handler records the event and then holds its own thread, doing
// nothing, for as long as Windows allows, so that the run's thread gets that
// time to reach its next step and unwind. An unwind that needs longer (a
// service that takes seconds to start, a STORECTL CONFIG that runs long) is
// cut short by Windows, and the console says no more.
#include "platform.h"

#include <windows.h>

static volatile LONG interrupted = 0;

static const DWORD GRACE_MS = 20 * 1000;

static BOOL WINAPI RecordControlEvent(DWORD event)
{
    InterlockedExchange(&interrupted, 1);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(GRACE_MS);
    return TRUE;
}

void OsCatchInterrupts(void)
{
    SetConsoleCtrlHandler(RecordControlEvent, TRUE);
}

int OsInterruptRequested(void)
{
    return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
}
