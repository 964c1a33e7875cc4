#include "journal.h"

#include <string.h>

#include "console.h"
#include "interrupts.h"
#include "journal_file.h"
#include "platform.h"
#include "run_log.h"
#include "string_ring.h"

RollbackAction Rollback[ROLLBACK_CAPACITY];
const char* RollbackName[ROLLBACK_CAPACITY];
int numRollBacks = 0;

// The undo whose change was announced and not yet made, 0 when none.
static const char* pendingIntent = nullptr;
// Set when an unwind failed: what it left undone stays in the file.
static int undosOwed = 0;

// A step that announced a change and made none owes nothing for it.
static void SettlePendingIntent(void) {
    if (pendingIntent == nullptr) return;
    JournalFileAppend("undone", pendingIntent, 0);
    pendingIntent = nullptr;
}

static int Intend(const char* word, const char* name) {
    SettlePendingIntent();
    if (!JournalFileAppend(word, name, 1)) return 0;
    pendingIntent = name;
    return 1;
}

int JournalIntend(const char* name) {
    return Intend("begin", name);
}

int JournalIntendBelowTop(const char* name) {
    return Intend("begin-below", name);
}

int JournalNote(const char* word, const char* value) {
    return JournalFileAppend(word, value, 1);
}

// The record that the announced change was made; it need not reach the
// disk before anything: an undo is right whether or not its change happened.
static void RecordDone(const char* name) {
    if (pendingIntent == nullptr || strcmp(name, pendingIntent) != 0) return;
    JournalFileAppend("done", name, 0);
    pendingIntent = nullptr;
}

int PushRollback(RollbackAction action, const char* name) {
    if (numRollBacks < 0 || numRollBacks >= ROLLBACK_CAPACITY) {
        LogJournal("refused, the journal is full", name);
        return 0;
    }
    Rollback[numRollBacks] = action;
    RollbackName[numRollBacks] = name;
    ++numRollBacks;
    LogJournal("pushed", name);
    RecordDone(name);
    return 1;
}

int InsertRollbackBelowTop(RollbackAction action, const char* name) {
    if (numRollBacks < 1 || numRollBacks >= ROLLBACK_CAPACITY) {
        LogJournal("refused, no top to go below", name);
        return 0;
    }
    Rollback[numRollBacks] = Rollback[numRollBacks - 1];
    RollbackName[numRollBacks] = RollbackName[numRollBacks - 1];
    Rollback[numRollBacks - 1] = action;
    RollbackName[numRollBacks - 1] = name;
    ++numRollBacks;
    LogJournal("inserted below the top", name);
    RecordDone(name);
    return 1;
}

int RestoreRollback(RollbackAction action, const char* name) {
    if (numRollBacks < 0 || numRollBacks >= ROLLBACK_CAPACITY) return 0;
    Rollback[numRollBacks] = action;
    RollbackName[numRollBacks] = name;
    ++numRollBacks;
    return 1;
}

static int Unwind(int stopWhenClosing) {
    SettlePendingIntent();
    if (numRollBacks <= 0) return 1;
    if (numRollBacks > ROLLBACK_CAPACITY) numRollBacks = ROLLBACK_CAPACITY;
    // An interrupt now would leave the machine half restored.
    IgnoreInterrupts();
    PrintMessage(GetString(MSG_ROLLBACK_ATTEMPT));
    LogUnwindBegins();
    while (numRollBacks > 0) {
        // Lowered first: a failing action has already left the journal.
        --numRollBacks;
        int undone = Rollback[numRollBacks]();
        LogUndo(RollbackName[numRollBacks], undone);
        if (undone) JournalFileAppend("undone", RollbackName[numRollBacks], 1);
        if (!undone || (stopWhenClosing && numRollBacks > 0 && OsConsoleClosing())) {
            // The failed action is owed still, with every one below it;
            // a closing console has nobody to read a verdict.
            if (undone) {
                LogUnwindEnds("Rollback stopped: the console is closing.");
            } else {
                PrintMessage(GetString(MSG_ROLLBACK_FAILED));
                LogUnwindEnds("Rollback failed.");
            }
            undosOwed = 1;
            return 0;
        }
    }
    PrintMessage(GetString(MSG_ROLLBACK_SUCCEEDED));
    LogUnwindEnds("Rollback succeeded.");
    JournalFileDiscard();
    return 1;
}

int ExecuteRollbacks(void) {
    return Unwind(0);
}

int FinishEarlierRollbacks(void) {
    return Unwind(1);
}

// The end record settles every intent: nothing is owed any more.
int CommitJournal(void) {
    if (!JournalFileCommit()) return 0;
    pendingIntent = nullptr;
    return 1;
}

void EndJournal(void) {
    SettlePendingIntent();
    if (numRollBacks == 0 && !undosOwed)
        JournalFileDiscard();
    else
        JournalFileKeep();
}

void ResetJournal(void) {
    numRollBacks = 0;
    pendingIntent = nullptr;
    undosOwed = 0;
    JournalFileReset();
}
