// The process's handle table: every registry key, service manager, service
// and file handle the seam hands out is recorded until it is closed. Windows
// frees a process's handles silently when it ends; here a process that ends
// with handles still open appends one line per handle to the machine's
// "handle-leaks.log" ("<kind>\t<name>"), so that a test sees the leak.
// Libraries are not recorded: the utility never releases them.
#include "backend.h"
#include "sandbox.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine.h"

namespace {

enum {
    kMaxHandles = 64,
    kDescriptionBytes = 320
};

const char kLeakLog[] = "handle-leaks.log";

struct Slot {
    int open;
    char description[kDescriptionBytes];  // "<kind>\t<name>"
};

Slot slots[kMaxHandles];
int exitHookSet = 0;

void ReportLeaks(void) {
    for (const Slot& slot : slots)
        if (slot.open) MachineAppendLine(kLeakLog, slot.description);
}

}  // namespace

int HandleTrack(const char* kind, const char* name) {
    if (!exitHookSet) {
        exitHookSet = 1;
        atexit(ReportLeaks);
    }
    for (int i = 0; i < kMaxHandles; ++i) {
        if (slots[i].open) continue;
        slots[i].open = 1;
        snprintf(slots[i].description, sizeof slots[i].description, "%s\t%s", kind,
                 name ? name : "");
        return i;
    }
    return -1;
}

void HandleRelease(int slot) {
    if (slot >= 0 && slot < kMaxHandles) slots[slot].open = 0;
}

void HandlesReset(void) {
    memset(slots, 0, sizeof slots);
}

int SandboxOpenHandleCount(void) {
    int count = 0;
    for (const Slot& slot : slots) count += slot.open;
    return count;
}
