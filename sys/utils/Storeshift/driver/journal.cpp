/*
 * Keeps undo actions in a fixed array and runs them last in, first out. Steps add entries as they
 * make changes, and ExecuteRollbacks takes them off until none is left or one fails. The array and
 * its count are plain globals with no locking.
 */
#include "journal.h"

#include "console.h"
#include "interrupts.h"
#include "run_log.h"
#include "string_ring.h"

RollbackAction Rollback[ROLLBACK_CAPACITY];
int numRollBacks = 0;

int PushRollback(RollbackAction action) {
    if (numRollBacks < 0 || numRollBacks >= ROLLBACK_CAPACITY) {
        LogJournal("refused, the journal is full", action);
        return 0;
    }
    Rollback[numRollBacks] = action;
    ++numRollBacks;
    LogJournal("pushed", action);
    return 1;
}

int InsertRollbackBelowTop(RollbackAction action) {
    if (numRollBacks < 1 || numRollBacks >= ROLLBACK_CAPACITY) {
        LogJournal("refused, no top to go below", action);
        return 0;
    }
    // With A, B in the journal, inserting X gives A, X, B, so the unwind runs B, then X, then A.
    Rollback[numRollBacks] = Rollback[numRollBacks - 1];
    Rollback[numRollBacks - 1] = action;
    ++numRollBacks;
    LogJournal("inserted below the top", action);
    return 1;
}

void ExecuteRollbacks(void) {
    if (numRollBacks <= 0) return;
    if (numRollBacks > ROLLBACK_CAPACITY) numRollBacks = ROLLBACK_CAPACITY;
    // An interrupt now would leave the machine half restored.
    IgnoreInterrupts();
    PrintMessage(GetString(MSG_ROLLBACK_ATTEMPT));
    LogUnwindBegins();
    while (numRollBacks > 0) {
        // Lowered first: a failing action has already left the journal.
        --numRollBacks;
        // The slot is read again for the log after the call, so an action must not push while it
        // runs: that would overwrite it.
        int undone = Rollback[numRollBacks]();
        LogUndo(Rollback[numRollBacks], undone);
        if (!undone) {
            PrintMessage(GetString(MSG_ROLLBACK_FAILED));
            LogUnwindEnds("Rollback failed.");
            return;
        }
    }
    PrintMessage(GetString(MSG_ROLLBACK_SUCCEEDED));
    LogUnwindEnds("Rollback succeeded.");
}
