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
// narrow form of the process locale. A secret the product does not hold
// leaves its buffer empty. A value whose narrow form would not fit, or that
// holds a character the locale cannot represent, is dropped (left empty)
// rather than cut: a cut password is a wrong password, and a wrong user name
// would configure the product for somebody else.
void GetLastUserPassword(void);

// Moves the active DSN file aside and the incoming one into its place.
int ReplaceDsnFile(void);

// Rebuilds the local host cache on the target database.
void SwitchLocalHostCache(void);

int RollbackReplaceDsnFile(void);
int RollbackSwitchLocalHostCache(void);

#endif
