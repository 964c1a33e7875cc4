#include "interrupts.h"

#include "platform.h"

static int unwinding = 0;

int RunInterrupted(void) {
    return !unwinding && OsInterruptRequested();
}

void IgnoreInterrupts(void) {
    unwinding = 1;
}
