// The rollback journal: a stack of undo actions, one for each change a run
// has made, unwound from the most recent when the workflow fails; and the
// same journal kept in a file (journal_file.h), so that a run that ends
// without warning is undone by the next one.
//
// A step that changes the system first calls JournalIntend with the name of
// its undo: the file records that the change is about to be made, on the
// disk, before it is made. Once the change is made, PushRollback puts its
// undo on the stack and records that it was done. A step that ends with
// nothing changed (its request refused) leaves its intent, which the next
// intent, the unwind or the end of the run marks as owing nothing. Each
// undo the unwind carries out is recorded as undone, so that a file left
// behind owes exactly the undos still owed. Record words:
//
//   direction, instance, database, lhconmsde, active   the run's settings
//   user-from, user           where the user name passed to STORECTL came
//                             from (command-line, stored, none) and which
//                             it was (never a password)
//   begin NAME                a change whose undo is NAME is about to be made
//   begin-below NAME          the same, its undo going below the top one
//   done NAME                 it was made, its undo is on the stack
//   undone NAME               its undo was carried out, or nothing was made
//   swap-read-only, swap-set-aside-free, swap-stage   how far the DSN swap got
//   tool PID TIME             a STORECTL process, before it ran
//   end                       the run is complete: nothing is ever undone
#ifndef STORESHIFT_JOURNAL_H
#define STORESHIFT_JOURNAL_H

// An undo action: nonzero when its undo succeeded. It reads the
// process-wide settings and DSN names as they stand when it runs.
typedef int (*RollbackAction)(void);

enum { ROLLBACK_CAPACITY = 100 };

// Slot 0 is the oldest action; the top is slot numRollBacks - 1. Each slot
// has the name of its action, the one the run log and the file use.
extern RollbackAction Rollback[ROLLBACK_CAPACITY];
extern const char* RollbackName[ROLLBACK_CAPACITY];
extern int numRollBacks;

// Records, on the disk, that the change whose undo is name is about to be
// made; the file is created with the run's settings at the first one. 0
// when the record did not reach the disk: the change must not be made, and
// its step fails.
int JournalIntend(const char* name);

// The same for a change whose undo will go directly below the top one.
int JournalIntendBelowTop(const char* name);

// Records how far a step got (word and value as listed above), on the disk
// before the step goes on. 0 when it did not reach the disk.
int JournalNote(const char* word, const char* value);

// Adds the action on top. A run adds at most six actions, so the journal is
// never full in practice; should it be, the action is refused (0) rather
// than written past the last slot, and the step that made the change fails.
int PushRollback(RollbackAction action, const char* name);

// Puts the action directly below the top one, which moves up a slot. Refused
// (0) on an empty or full journal, where there is no top to go below or no
// slot to move it to.
int InsertRollbackBelowTop(RollbackAction action, const char* name);

// Puts an undo that a file left behind still owes on top, recording
// nothing: the file holds it already.
int RestoreRollback(RollbackAction action, const char* name);

// Runs the actions from the top down, reporting on the console. An action
// that fails ends the unwind; the ones below it stay, unrun, and with it in
// the file. 1 when every action was undone: the file then goes.
int ExecuteRollbacks(void);

// As ExecuteRollbacks, for the undos of an earlier run: once the console is
// closing, the undo under way is the last, and the file keeps the others
// for the next run, since Windows ends the process a few seconds later.
int FinishEarlierRollbacks(void);

// The run's last change has succeeded: the file records that nothing is to
// be undone and goes. 0 when that did not reach the disk.
int CommitJournal(void);

// The run is ending: a file that owes nothing goes, one that owes undos
// stays for the next run.
void EndJournal(void);

// Forgets the stack and the file, for a fresh in-process run.
void ResetJournal(void);

#endif
