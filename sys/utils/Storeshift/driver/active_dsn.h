// Finding the product's active DSN file and naming its two alternatives.
#ifndef STORESHIFT_ACTIVE_DSN_H
#define STORESHIFT_ACTIVE_DSN_H

#include <stdint.h>

// Reads "DataSourceName" into path and its folder, the last backslash and
// what follows it dropped, into directory; both buffers hold DSN_NAME_SIZE
// bytes. 0 when the key or value cannot be read, when the value holds no
// backslash, or when it fills all 260 bytes with no NUL: such a value is no
// path a Windows program could open, and cutting it would name another file.
int GetActiveDSN(char* directory, char* path);

// Fills MsdeDSN and AccessDSN from ActiveDSN: its base name (less a final
// ".dsn" in any case) with "-msde.dsn" and "-access.dsn". 0, leaving both
// empty, when the base name is too long for the longer name to fit in
// DSN_NAME_SIZE (more than 248 characters); main then treats the active DSN
// file as not found.
int DeriveDsnNames(void);

// Reads the Access database path that the DSN file at dsnFile names, its
// "DBQ" in section "ODBC", into database (DSN_NAME_SIZE bytes), cut to 259
// characters as the profile read cuts it. 0 when the file, the key or the
// value is missing or empty.
int ReadDsnDatabasePath(const char* dsnFile, char* database);

// 1 when the DSN file at path is an Access DSN whose database is there: its
// "DBQ" in section "ODBC" names an existing file. The database is not opened
// (the running service holds it open), so this says nothing of whether it
// can be used now, only that this DSN file is a way back to the Access data.
int IsAccessDsn(const char* path);

// What a file at a DSN name is, as far as GetPrivateProfileStringA can
// tell: the only reader a DSN file has here.
enum DsnFileKind {
    DSN_FILE_NONE,          // no file at path (a folder reads the same)
    DSN_FILE_ACCESS,        // an "ODBC" section whose "DBQ" holds a value
    DSN_FILE_OTHER_DRIVER,  // an "ODBC" section with a "DRIVER" and a "DATABASE"
                            // (a server's DSN, as the MSDE one) and no "DBQ" key
    DSN_FILE_UNREADABLE     // a file read as none of these: no "ODBC" section,
                            // an empty "DBQ", a "DBQ" too long for the buffer,
                            // no "DBQ" and no server database (an Access DSN
                            // whose "DBQ" only a second "ODBC" section holds
                            // reads so), a file that cannot be read (or a
                            // failed read)
};

// Reads the DSN file at path; for DSN_FILE_ACCESS, database (capacity
// bytes) holds its "DBQ", whether or not that file exists.
enum DsnFileKind ReadDsnFileKind(const char* path, char* database, uint32_t capacity);

#endif
