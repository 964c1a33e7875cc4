// The product's configuration support library "OrloConfigSupport.dll": all
// work on the MSDE instance and on the local host cache goes through it.
// String arguments are narrow, read-only and NUL-terminated.
#ifndef STORESHIFT_SUPPORT_LIBRARY_H
#define STORESHIFT_SUPPORT_LIBRARY_H

#include "platform.h"

// 0: the database exists on the instance with its data and log files at the
// given paths, and a file DSN reaching it has been written at dsnFile.
typedef short(OS_WINAPI* CreateDatabaseOnSQLEntry)(const char* database, const char* dataFile,
                                                   const char* logFile, const char* dsnFile,
                                                   const char* instance);
// Nonzero: a database of that name exists.
typedef int(OS_WINAPI* CheckSQLDatabaseExistsEntry)(const char* database, const char* instance);
// -1 usable; -2 installed but cannot be started; above 15 too many MSDE
// instances installed; anything else not installed.
typedef int(OS_WINAPI* CheckInstanceNameEntry)(const char* instance);
// 0: the database has been deleted.
typedef short(OS_WINAPI* DeleteSQLDatabaseEntry)(const char* database, const char* instance);
typedef void(OS_WINAPI* RecreateLocalHostCacheOnAccessEntry)(void);
typedef void(OS_WINAPI* RecreateLocalHostCacheOnSQLEntry)(const char* instance);
// Nonzero: the data store is on a local MSDE database.
typedef int(OS_WINAPI* UsingLocalMsdeDbEntry)(void);

extern OsLibrary hOrloConfigSupport;
extern CreateDatabaseOnSQLEntry CreateDatabaseOnSQL;
extern CheckSQLDatabaseExistsEntry CheckSQLDatabaseExists;
extern CheckInstanceNameEntry CheckInstanceName;
extern DeleteSQLDatabaseEntry DeleteSQLDatabase;
extern RecreateLocalHostCacheOnAccessEntry RecreateLocalHostCacheOnAccess;
extern RecreateLocalHostCacheOnSQLEntry RecreateLocalHostCacheOnSql;
extern UsingLocalMsdeDbEntry UsingLocalMsdeDb;

// Loads the library and looks up its seven entry points. 1 only when the
// library loaded and all seven were found. The library is never released.
int LoadOrloConfigSupport(void);

#endif
