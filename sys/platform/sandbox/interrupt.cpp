// Interrupts: SIGINT (Ctrl+C at a terminal) and SIGTERM (sent by another
// program, as GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT) is) stand for Ctrl+C
// and Ctrl+Break; SIGHUP (the terminal gone) stands for the console being
// closed (CTRL_CLOSE_EVENT), which also counts as an interrupt. As on
// Windows, the handler only records the event; the run reads the record at
// its next step. The fault file can record either at a chosen seam call, so
// that a test can interrupt or close a run at every point in turn
// (faults.cpp).
//
// Differences from Windows: nothing ends the process after a close. Windows
// ends it about 5 s after the event, or as soon as our handler lets the
// close go (OsRunEnded), so there an unwind that takes longer is cut short;
// here it always runs to its end. Logoff and shutdown have no stand-in: they
// never reach the handler of a program that loads user32.dll.
#include "platform.h"

#include <signal.h>
#include <string.h>

#include "backend.h"

namespace {

volatile sig_atomic_t interrupted = 0;
volatile sig_atomic_t closing = 0;
// One flag for each kind, so that a signal arriving inside the handler of
// another cannot lose either.
volatile sig_atomic_t ctrlC = 0;
volatile sig_atomic_t ctrlBreak = 0;

extern "C" void RecordSignal(int signalNumber) {
    if (signalNumber == SIGHUP) closing = 1;
    if (signalNumber == SIGINT) ctrlC = 1;
    if (signalNumber == SIGTERM) ctrlBreak = 1;
    interrupted = 1;
}

}  // namespace

void OsCatchInterrupts(void) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    // Restarted, so that a wait for STORECTL or a sleep goes on as the
    // Win32 calls do when a handler returns.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

int OsInterruptRequested(void) {
    return interrupted != 0;
}

uint32_t OsInterruptsRecorded(void) {
    uint32_t recorded = 0;
    if (ctrlC) recorded |= OS_INTERRUPT_CTRL_C;
    if (ctrlBreak) recorded |= OS_INTERRUPT_CTRL_BREAK;
    if (closing) recorded |= OS_INTERRUPT_CONSOLE_CLOSE;
    return recorded;
}

int OsConsoleClosing(void) {
    return closing != 0;
}

void OsRunEnded(void) {
    // Nothing holds a close here, so there is nothing to let go.
}

void InterruptRecord(void) {
    ctrlC = 1;
    interrupted = 1;
}

void CloseRecord(void) {
    closing = 1;
    interrupted = 1;
}

void InterruptReset(void) {
    interrupted = 0;
    closing = 0;
    ctrlC = 0;
    ctrlBreak = 0;
}
