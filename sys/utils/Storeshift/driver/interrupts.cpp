#include "interrupts.h"

#include "platform.h"
#include "run_log.h"

// 1 once the unwind has begun; 0 at process start.
static int unwindBegun = 0;

// The first place that acts on an interrupt names it in the run log.
int RunInterrupted(void) {
    if (unwindBegun || !OsInterruptRequested()) return 0;
    LogInterruptNoticed();
    return 1;
}

void IgnoreInterrupts(void) {
    unwindBegun = 1;
}

void HeedInterruptsAgain(void) {
    unwindBegun = 0;
}
