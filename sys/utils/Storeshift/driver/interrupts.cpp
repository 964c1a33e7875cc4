#include "interrupts.h"

#include "platform.h"
#include "run_log.h"

int UnwindBegun = 0;

// The first place that acts on an interrupt names it in the run log.
int RunInterrupted(void) {
    if (UnwindBegun || !OsInterruptRequested()) return 0;
    LogInterruptNoticed();
    return 1;
}

void IgnoreInterrupts(void) {
    UnwindBegun = 1;
}
