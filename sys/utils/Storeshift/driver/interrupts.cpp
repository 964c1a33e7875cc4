/*
 * Puts a one-way flag in front of the platform's interrupt record.
 */
#include "interrupts.h"

#include "platform.h"

int UnwindBegun = 0;

int RunInterrupted(void) {
    return !UnwindBegun && OsInterruptRequested();
}

void IgnoreInterrupts(void) {
    UnwindBegun = 1;
}
