// Interrupts: SetConsoleCtrlHandler.
//
// Windows runs a console control handler on a thread it starts for each
// event. Ours records the event and tells Windows it was handled, so Ctrl+C
// and Ctrl+Break no longer end the process in the middle of a change; the
// run's one thread reads the record at its next step, stops changing things
// and unwinds what it changed.
//
// Closing the console (CTRL_CLOSE_EVENT: the window's Close, End Task) is
// different: Windows ends the process as soon as the handler returns, and
// when the time it allows is over (about 5 s after the event) in any case,
// whatever the handler does. So the handler records the close and then
// holds it, never returning before the run says it has ended (OsRunEnded,
// after the unwind): the process ends then, or when Windows ends it.
// Nobody is left to answer a box: the run shows no further one
// (OsConsoleClosing), and while it holds, the handler ends a box that is
// on screen as refused (its No or Cancel button, or OK where OK is the
// only one), so that the unwind starts at once. An unwind that needs longer than
// the time left (a service that takes seconds to stop or start, a STORECTL
// CONFIG that runs long) is cut short by Windows, and the console says no
// more.
//
// Logoff and shutdown (CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT) never reach
// this handler: Windows sends them to services only, and does not call the
// handler of a program that loads user32.dll, as this one does for its
// boxes. Windows ends the utility at logoff or shutdown with no warning to
// it; the run does not unwind.
#include "platform.h"

#include <windows.h>

static volatile LONG interrupted = 0;
static volatile LONG closing = 0;
// The OS_INTERRUPT_* bits of the events recorded.
static volatile LONG recorded = 0;
// Lives as long as the process: the handler may be waiting on it.
static HANDLE runEnded = NULL;
static DWORD runThread = 0;

// How often the held close looks for a box to end.
static const DWORD BOX_LOOK_MS = 100;

// The button that refuses a message box (a dialog of class "#32770" on the
// run's thread), or OK where OK is its only one.
static BOOL CALLBACK EndMessageBox(HWND window, LPARAM)
{
    static const char dialogClass[] = "#32770";
    char className[sizeof dialogClass + 1];
    int length = GetClassNameA(window, className, sizeof className);
    if (length != (int)(sizeof dialogClass - 1))
        return TRUE;
    for (int i = 0; i < length; ++i)
        if (className[i] != dialogClass[i])
            return TRUE;
    WORD answer = IDOK;
    if (GetDlgItem(window, IDNO) != NULL)
        answer = IDNO;
    else if (GetDlgItem(window, IDCANCEL) != NULL)
        answer = IDCANCEL;
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
    return TRUE;
}

// Returns once the run has ended. Windows may end the process first; so
// does the run's own exit, which ends this thread with the others.
static void HoldClose(void)
{
    for (;;) {
        if (runThread != 0)
            EnumThreadWindows(runThread, EndMessageBox, 0);
        if (runEnded == NULL)
            Sleep(BOX_LOOK_MS);
        else if (WaitForSingleObject(runEnded, BOX_LOOK_MS) != WAIT_TIMEOUT)
            return;
    }
}

// Adds the event's bit to the record; the events come on threads of their
// own, so the bits are added in one exchange each.
static void RecordKind(DWORD event)
{
    LONG bit = 0;
    if (event == CTRL_C_EVENT)
        bit = OS_INTERRUPT_CTRL_C;
    else if (event == CTRL_BREAK_EVENT)
        bit = OS_INTERRUPT_CTRL_BREAK;
    else if (event == CTRL_CLOSE_EVENT)
        bit = OS_INTERRUPT_CONSOLE_CLOSE;
    LONG before;
    do {
        before = InterlockedCompareExchange(&recorded, 0, 0);
    } while (InterlockedCompareExchange(&recorded, before | bit, before) != before);
}

static BOOL WINAPI RecordControlEvent(DWORD event)
{
    RecordKind(event);
    if (event == CTRL_CLOSE_EVENT)
        InterlockedExchange(&closing, 1);
    InterlockedExchange(&interrupted, 1);
    if (event == CTRL_CLOSE_EVENT)
        HoldClose();
    return TRUE;
}

void OsCatchInterrupts(void)
{
    runThread = GetCurrentThreadId();
    // Manual reset: once the run has ended it stays ended. Without the
    // event, a close is held until the process ends.
    runEnded = CreateEventA(NULL, TRUE, FALSE, NULL);
    SetConsoleCtrlHandler(RecordControlEvent, TRUE);
}

int OsInterruptRequested(void)
{
    return InterlockedCompareExchange(&interrupted, 0, 0) != 0;
}

uint32_t OsInterruptsRecorded(void)
{
    return (uint32_t)InterlockedCompareExchange(&recorded, 0, 0);
}

int OsConsoleClosing(void)
{
    return InterlockedCompareExchange(&closing, 0, 0) != 0;
}

void OsRunEnded(void)
{
    if (runEnded != NULL)
        SetEvent(runEnded);
}
