// The undo of an earlier run that ended without warning (a power cut, a
// logoff, End task): its journal file, left beside the active DSN file, is
// found before this run checks, asks or changes anything, and what it still
// owes is undone first, with that run's own settings.
#ifndef STORESHIFT_RECOVERY_H
#define STORESHIFT_RECOVERY_H

// 0 when no file owing undos was there, or when its undos have all been
// carried out (the file is gone): the run goes on with its own command from
// the machine as it was before that earlier run. -1, after a box, when the
// file is held by another run, cannot be read, names another active DSN
// file, would have STORECTL get another user name than the earlier run
// passed, or when an undo failed: the file then keeps what is owed.
int FinishEarlierRun(void);

#endif
