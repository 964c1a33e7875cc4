#include "journal.h"

#include "console.h"
#include "interrupts.h"
#include "string_ring.h"

RollbackAction Rollback[ROLLBACK_CAPACITY];
int numRollBacks = 0;

int PushRollback(RollbackAction action) {
    if (numRollBacks < 0 || numRollBacks >= ROLLBACK_CAPACITY) return 0;
    Rollback[numRollBacks] = action;
    ++numRollBacks;
    return 1;
}

int InsertRollbackBelowTop(RollbackAction action) {
    if (numRollBacks < 1 || numRollBacks >= ROLLBACK_CAPACITY) return 0;
    Rollback[numRollBacks] = Rollback[numRollBacks - 1];
    Rollback[numRollBacks - 1] = action;
    ++numRollBacks;
    return 1;
}

void ExecuteRollbacks(void) {
    if (numRollBacks <= 0) return;
    if (numRollBacks > ROLLBACK_CAPACITY) numRollBacks = ROLLBACK_CAPACITY;
    // An interrupt now would leave the machine half restored.
    IgnoreInterrupts();
    PrintMessage(GetString(MSG_ROLLBACK_ATTEMPT));
    while (numRollBacks > 0) {
        // Lowered first: a failing action has already left the journal.
        --numRollBacks;
        if (!Rollback[numRollBacks]()) {
            PrintMessage(GetString(MSG_ROLLBACK_FAILED));
            return;
        }
    }
    PrintMessage(GetString(MSG_ROLLBACK_SUCCEEDED));
}
