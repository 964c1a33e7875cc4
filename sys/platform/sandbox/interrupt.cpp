// Interrupts: SIGINT (Ctrl+C at a terminal), SIGTERM and SIGHUP (the
// terminal gone, the session ending) stand for the console control events
// that a Windows console program receives. As on Windows, the handler only
// records the event; the run reads the record at its next step. The fault
// file can record one at a chosen seam call, so that a test can interrupt
// a run at every point in turn (faults.cpp).
#include "platform.h"

#include <signal.h>
#include <string.h>

#include "backend.h"

namespace {

volatile sig_atomic_t interrupted = 0;

extern "C" void RecordSignal(int) {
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

void InterruptRecord(void) {
    interrupted = 1;
}

void InterruptReset(void) {
    interrupted = 0;
}
