// The revert, from MSDE back to the Access database a forward run left.
#ifndef STORESHIFT_REVERT_H
#define STORESHIFT_REVERT_H

// Checks that the data store is on MSDE and the set-aside Access DSN file is
// usable, warns, then runs the switch-over. 0 when the revert is complete,
// -1 on a failed check, an abort or a failed switch-over.
int RevertMigration(void);

// 1 when the file at AccessDSN names, in its "DBQ" key of section "ODBC", a
// database file that exists and that no other process holds open. A "DBQ"
// longer than 259 characters is cut, as the profile read does, and tried so.
int VerifyAccessDsn(void);

#endif
