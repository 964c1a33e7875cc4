/*
 * Fills the global function pointers through which the rest of the program calls the library, so
 * LoadOrloConfigSupport has to succeed before any of them is used. If the library itself does not
 * load, no lookup is made and the pointers stay as they were, null from process start.
 */
#include "support_library.h"

OsLibrary hOrloConfigSupport;
CreateDatabaseOnSQLEntry CreateDatabaseOnSQL;
CheckSQLDatabaseExistsEntry CheckSQLDatabaseExists;
CheckInstanceNameEntry CheckInstanceName;
DeleteSQLDatabaseEntry DeleteSQLDatabase;
RecreateLocalHostCacheOnAccessEntry RecreateLocalHostCacheOnAccess;
RecreateLocalHostCacheOnSQLEntry RecreateLocalHostCacheOnSql;
UsingLocalMsdeDbEntry UsingLocalMsdeDb;

template <typename Entry>
static int FindEntry(Entry* entry, const char* name) {
    *entry = reinterpret_cast<Entry>(OsFindEntryPoint(hOrloConfigSupport, name));
    return *entry != nullptr;
}

int LoadOrloConfigSupport(void) {
    hOrloConfigSupport = OsLoadLibrary("OrloConfigSupport.dll");
    if (hOrloConfigSupport == nullptr) return 0;

    // Every entry point is looked up, in this order, even after one is missing.
    int found = FindEntry(&CreateDatabaseOnSQL, "CreateDatabaseOnSQL");
    // FindEntry returns exactly 0 or 1, so one missing entry holds found at 0, and &=, unlike &&,
    // still makes the remaining calls.
    found &= FindEntry(&CheckSQLDatabaseExists, "CheckSQLDatabaseExists");
    found &= FindEntry(&CheckInstanceName, "CheckInstanceName");
    found &= FindEntry(&DeleteSQLDatabase, "DeleteSQLDatabase");
    found &= FindEntry(&RecreateLocalHostCacheOnAccess, "RecreateLocalHostCacheOnAccess");
    found &= FindEntry(&RecreateLocalHostCacheOnSql, "RecreateLocalHostCacheOnSQL");
    found &= FindEntry(&UsingLocalMsdeDb, "UsingLocalMsdeDb");
    return found;
}
