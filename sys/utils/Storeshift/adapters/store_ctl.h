// The product's maintenance tool STORECTL, run by its bare name as a child
// process that shares the console, waited for with no time limit. The run
// of the unwind is in a console process group of its own, out of reach of
// a Ctrl+C.
#ifndef STORESHIFT_STORE_CTL_H
#define STORESHIFT_STORE_CTL_H

// The command buffer: at most 779 characters and the terminating NUL. A
// command line that would not fit is refused: no process, result 0.
enum { COMMAND_LINE_SIZE = 780 };

// Whether a user name and password can be put on a STORECTL command line
// as they are: neither holds white space or a double quote, which would
// split them into further arguments. The one rule for both commands, and for
// the switch-over's check of the stored pair before anything uses it.
int CredentialsTravelUnquoted(const char* user, const char* password);

// MIGRATE from the database behind ActiveDSN to the one behind MsdeDSN.
// 1 when the tool ran and exited with 0. Records nothing in the journal.
int StoreCtlMigrate(void);

// CONFIG through the DSN file at ActiveDSN, for Access when exactly one of
// Revert and undo is nonzero, else for MSDE. 1 when the tool ran and exited
// with 0; after a forward step (undo 0) that succeeded, or that an interrupt
// or STATUS_CONTROL_C_EXIT cut short (result 0), RollbackStoreCtlConfig goes
// directly below the top of the journal.
int StoreCtlConfig(int undo);

// The name of the CONFIG undo, in the run log and the journal file.
#define CONFIG_UNDO "RollbackStoreCtlConfig"

// Undoes a CONFIG: configures the product again for the database it used
// before the run.
int RollbackStoreCtlConfig(void);

// The user name that STORECTL gets, "" when none, and where it comes from:
// "command-line" (/ACCESSUSER:), "stored" (the product's stored pair, once
// read) or "none".
const char* StoreCtlUserName(void);
const char* StoreCtlUserSource(void);

#endif
