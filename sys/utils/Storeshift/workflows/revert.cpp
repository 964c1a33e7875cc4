#include "revert.h"

#include "active_dsn.h"
#include "interrupts.h"
#include "message_box.h"
#include "platform.h"
#include "run_log.h"
#include "settings.h"
#include "support_library.h"
#include "switch_over.h"

int RevertMigration(void) {
    if (!LogAnswer("UsingLocalMsdeDb", UsingLocalMsdeDb()))
        return FailWithError(MSG_NOT_MSDE_CAPTION, MSG_NOT_MSDE_TEXT);
    if (!VerifyAccessDsn()) return FailWithError(MSG_ACCESS_DSN_UNREADABLE_CAPTION, MSG_ACCESS_DSN_UNREADABLE_TEXT);
    // An interrupt before the switch-over aborts, as a No does.
    if (!AskUser(MSG_REVERT_WARNING_CAPTION, MSG_REVERT_WARNING_TEXT, OS_MB_ICONWARNING | OS_MB_YESNO) ||
        RunInterrupted())
        return AbortRun();

    int result = MigrateCommon();
    if (result != 0) return result;
    ShowMessageBox(MSG_REVERTED_CAPTION, MSG_REVERTED_TEXT, OS_MB_ICONINFORMATION | OS_MB_OK);
    return 0;
}

int VerifyAccessDsn(void) {
    char database[DSN_NAME_SIZE];
    if (!ReadDsnDatabasePath(AccessDSN, database)) return LogLookUp("Read DBQ of", AccessDSN, 0);
    LogCheck("Access database (DBQ of the set-aside DSN file)", database);
    // Opened without sharing: this fails while the product or anybody else
    // still has the database open. Nothing is read from it.
    OsFile file = OsOpenFileExclusive(database);
    if (!LogLookUp("Open without sharing", database, file != nullptr)) return 0;
    OsCloseFile(file);
    return 1;
}
