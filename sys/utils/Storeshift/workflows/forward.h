// The forward migration, from Access to MSDE.
#ifndef STORESHIFT_FORWARD_H
#define STORESHIFT_FORWARD_H

// Confirms, checks the data store and the instance, makes way for and
// creates the database, then runs the switch-over. 0 when the migration is
// complete, -1 after any failure or abort.
int Storeshift(void);

// 1 when the product's "DatabaseDriver" names the Access driver library and
// the active DSN file is an Access DSN whose database file is there.
int CurrentDsIsAccess(void);

// Creates the database, its data and log files in DSNPath and its DSN file at
// MsdeDSN. 1 when it exists and its undo is recorded. A data or log file path
// that would not fit in OS_MAX_PATH is a failed creation, tried no further.
int CreateMsdeDatabase(void);

// The name of its undo, in the run log and the journal file.
#define CREATE_DATABASE_UNDO "RollbackCreateMsdeDatabase"

// Deletes the database this run created. For an earlier run, only when it
// exists and the product uses the Access data store again.
int RollbackCreateMsdeDatabase(void);

#endif
