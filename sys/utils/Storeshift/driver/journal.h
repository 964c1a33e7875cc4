// The rollback journal: a stack of undo actions, one for each change a run
// has made, unwound from the most recent when the workflow fails.
#ifndef STORESHIFT_JOURNAL_H
#define STORESHIFT_JOURNAL_H

// An undo action: nonzero when its undo succeeded. It reads the
// process-wide settings and DSN names as they stand when it runs.
typedef int (*RollbackAction)(void);

enum { ROLLBACK_CAPACITY = 100 };

// Slot 0 is the oldest action; the top is slot numRollBacks - 1.
extern RollbackAction Rollback[ROLLBACK_CAPACITY];
extern int numRollBacks;

// Adds the action on top. A run adds at most six actions, so the journal is
// never full in practice; should it be, the action is refused (0) rather
// than written past the last slot, and the step that made the change fails.
int PushRollback(RollbackAction action);

// Puts the action directly below the top one, which moves up a slot. Refused
// (0) on an empty or full journal, where there is no top to go below or no
// slot to move it to.
int InsertRollbackBelowTop(RollbackAction action);

// Runs the actions from the top down, reporting on the console. An action
// that fails ends the unwind; the ones below it stay, unrun.
void ExecuteRollbacks(void);

#endif
