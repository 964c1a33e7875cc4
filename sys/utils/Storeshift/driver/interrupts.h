// Ctrl+C, Ctrl+Break and the console going away, as the run sees them.
//
// The platform only records such an event (OsCatchInterrupts); the run reads
// the record at fixed points, so an interrupt never leaves a half-made
// change: a service wait ends at its next poll as a failed wait, a STORECTL
// run that was interrupted counts as failed whatever its exit code, and each
// step boundary of a workflow is a failure point, with that step's box (or
// the abort box before the first change) and the unwind of the journal.
// The unwind itself is never cut short by a Ctrl+C: once it has begun,
// interrupts are still recorded but no longer read, and its STORECTL run
// is out of the Ctrl+C's reach. Once the console is closing no box is shown
// any more (message_box.h), and the platform holds the close until the run
// has ended, as long as Windows allows.
#ifndef STORESHIFT_INTERRUPTS_H
#define STORESHIFT_INTERRUPTS_H

// 1 when an interrupt has been recorded and the unwind has not begun.
int RunInterrupted(void);

// From now on RunInterrupted answers 0: the unwind runs to its end.
void IgnoreInterrupts(void);

// RunInterrupted reads interrupts again, as at process start: for a run's
// own command after the undo of an earlier run cut short (one recorded
// meanwhile stops it at its first look), and for a test that starts afresh.
void HeedInterruptsAgain(void);

#endif
