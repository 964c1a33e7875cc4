#include "forward.h"

#include "active_dsn.h"
#include "interrupts.h"
#include "journal.h"
#include "message_box.h"
#include "platform.h"
#include "product_registry.h"
#include "run_log.h"
#include "settings.h"
#include "support_library.h"
#include "switch_over.h"
#include "text.h"

enum { DRIVER_NAME_SIZE = 260 };

// CheckInstanceName's answers.
enum { INSTANCE_USABLE = -1, INSTANCE_CANNOT_START = -2, MOST_INSTANCES = 15 };

static int CheckInstance(void) {
    int instance = CheckInstanceName(InstanceName);
    LogCheckNumber("CheckInstanceName (-1 usable, -2 cannot start)", instance);
    if (instance == INSTANCE_CANNOT_START)
        return FailWithError(MSG_MSDE_CANNOT_START_CAPTION, MSG_MSDE_CANNOT_START_TEXT);
    if (instance > MOST_INSTANCES)
        return FailWithError(MSG_TOO_MANY_INSTANCES_CAPTION, MSG_TOO_MANY_INSTANCES_TEXT);
    if (instance != INSTANCE_USABLE)
        return FailWithFormattedBox(MSG_INSTANCE_MISSING_CAPTION, MSG_INSTANCE_MISSING_TEXT,
                                    OS_MB_ICONERROR | OS_MB_OK, InstanceName);
    return 0;
}

// What making way for the new database came to.
enum { WAY_CLEAR = 0, WAY_CLEARED_BY_DELETION = 1, WAY_REFUSED = -1 };

// An existing database goes only when the user agrees, and stays gone.
// *deleted tells whether it went.
static int MakeWayForDatabase(int* deleted) {
    *deleted = 0;
    if (!LogAnswer("CheckSQLDatabaseExists", CheckSQLDatabaseExists(DatabaseName, InstanceName))) return 0;
    if (!AskUser(MSG_DATABASE_EXISTS_CAPTION, MSG_DATABASE_EXISTS_TEXT, OS_MB_ICONQUESTION | OS_MB_YESNO) ||
        RunInterrupted())
        return AbortRun();
    if (LogLibraryStatus("DeleteSQLDatabase", DatabaseName, DeleteSQLDatabase(DatabaseName, InstanceName)) != 0)
        return FailWithBox(MSG_OVERWRITE_FAILED_CAPTION, MSG_OVERWRITE_FAILED_TEXT,
                           OS_MB_ICONINFORMATION | OS_MB_OK);
    *deleted = 1;
    return 0;
}

// An interrupt before the first change aborts the run as a declined
// question does. Once an existing database has been deleted something has
// changed, which "Action aborted." would deny: an interrupt then fails the
// creation, whose box says that database is gone.
int Storeshift(void) {
    if (!AskUser(MSG_CONFIRM_CAPTION, MSG_CONFIRM_TEXT, OS_MB_ICONQUESTION | OS_MB_OKCANCEL) || RunInterrupted())
        return AbortRun();
    if (!CurrentDsIsAccess()) return FailWithError(MSG_NOT_ACCESS_CAPTION, MSG_NOT_ACCESS_TEXT);
    if (CheckInstance() != 0) return -1;
    int deleted = 0;
    if (MakeWayForDatabase(&deleted) != 0) return -1;
    if (RunInterrupted()) return deleted ? FailWithError(MSG_CREATE_FAILED_CAPTION, MSG_CREATE_FAILED_TEXT) : AbortRun();
    if (!CreateMsdeDatabase()) return FailWithError(MSG_CREATE_FAILED_CAPTION, MSG_CREATE_FAILED_TEXT);

    int result = MigrateCommon();
    if (result == 0) ShowMessageBox(MSG_MIGRATED_CAPTION, MSG_MIGRATED_TEXT, OS_MB_ICONINFORMATION | OS_MB_OK);
    return result;
}

int CurrentDsIsAccess(void) {
    char driver[DRIVER_NAME_SIZE];
    size_t length = 0;
    if (!LogLookUp("Read", "DatabaseDriver", ReadProductValue("DatabaseDriver", driver, sizeof driver, &length)))
        return 0;
    LogCheckValue("DatabaseDriver", driver, length);
    return EndsWithNoCase(driver, length, "TarnAccess.dll") &&
           LogAnswer("IsAccessDsn (active DSN file)", IsAccessDsn(ActiveDSN));
}

static int BuildDatabaseFilePath(char* path, const char* extension) {
    const char* parts[] = {DSNPath, "\\", DatabaseName, extension};
    return JoinText(path, OS_MAX_PATH, parts, sizeof parts / sizeof parts[0]);
}

int CreateMsdeDatabase(void) {
    char dataFile[OS_MAX_PATH];
    char logFile[OS_MAX_PATH];
    if (!BuildDatabaseFilePath(dataFile, ".mdf") || !BuildDatabaseFilePath(logFile, ".ldf")) return 0;
    if (!JournalIntend(CREATE_DATABASE_UNDO)) return 0;
    // Usually nothing lies there; a DSN file left by a failed run goes.
    OsDeleteFile(MsdeDSN);
    if (LogLibraryStatus("CreateDatabaseOnSQL", DatabaseName,
                         CreateDatabaseOnSQL(DatabaseName, dataFile, logFile, MsdeDSN, InstanceName)) != 0)
        return 0;
    return PushRollback(RollbackCreateMsdeDatabase, CREATE_DATABASE_UNDO);
}

// A run cut short may have ended before the creation, or after an unwind
// that deleted it again; and only a database that neither DatabaseDriver
// nor the active DSN file leads to can be its own.
int RollbackCreateMsdeDatabase(void) {
    if (FinishingEarlierRun) {
        if (!LogAnswer("CheckSQLDatabaseExists", CheckSQLDatabaseExists(DatabaseName, InstanceName))) return 1;
        if (!CurrentDsIsAccess())
            return LogRefused("DeleteSQLDatabase", "the product does not use the Access data store again");
    }
    return LogLibraryStatus("DeleteSQLDatabase", DatabaseName, DeleteSQLDatabase(DatabaseName, InstanceName)) == 0;
}
