// The switch-over that both directions share: stop the service, fetch the
// stored credentials, copy the data (forward only), swap the DSN files,
// reconfigure the product, move the local host cache, start the service.
// Every change is recorded in the journal as soon as it is made; the first
// failing step shows its box and ends the sequence. Revert gives the direction.
#ifndef STORESHIFT_SWITCH_OVER_H
#define STORESHIFT_SWITCH_OVER_H

// 0 on success, -1 after a failure, whose box it has shown.
int MigrateCommon(void);

// Fills LastUserName and LastPwd from the product's stored secrets, in the
// ANSI code page, in which STORECTL receives its command line. A secret the
// product does not hold leaves its buffer empty. 0 when the product holds a
// user name and either value cannot be passed whole: its narrow form would
// not fit, it holds a character the code page cannot represent, or it holds
// white space or a double quote, which STORECTL's command line cannot carry
// (the rule of CredentialsTravelUnquoted, which the commands apply). Both
// buffers are then left empty: a cut or changed password is a wrong
// password, and a user name without its own password would configure the
// product for the Access database with the wrong one.
int GetLastUserPassword(void);

// Gives the active DSN file its set-aside name too (a hard link, else a
// copy), then replaces it at ActiveDSN with the incoming file in one step,
// so that ActiveDSN is never empty. A file already at the set-aside name is
// deleted first only when it is a stale copy: a DSN of another driver, or
// an Access DSN of the same database as the swap's own Access DSN.
int ReplaceDsnFile(void);

// Rebuilds the local host cache on the target database. 0, with nothing
// rebuilt, when the journal cannot take the rebuild's undo.
int SwitchLocalHostCache(void);

// Puts the set-aside DSN file back at ActiveDSN, or, when the swap's
// replace never happened, removes the set-aside name it added; never leaves
// ActiveDSN empty, even when it fails.
int RollbackReplaceDsnFile(void);
int RollbackSwitchLocalHostCache(void);

// The names of the two undos, in the run log and the journal file.
#define DSN_SWAP_UNDO "RollbackReplaceDsnFile"
#define LOCAL_HOST_CACHE_UNDO "RollbackSwitchLocalHostCache"

// How far an earlier run's swap got, as its journal file tells: whether the
// active file was read-only, and whether the set-aside name had been given
// ("set-aside") or the replace had reported success ("replaced"); for the
// swap's undo in that run's stead.
void RestoreDsnSwapProgress(int activeReadOnly, const char* stage);

#endif
