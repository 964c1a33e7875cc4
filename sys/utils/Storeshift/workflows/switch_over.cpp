#include "switch_over.h"

#include "active_dsn.h"
#include "interrupts.h"
#include "journal.h"
#include "message_box.h"
#include "platform.h"
#include "run_log.h"
#include "service_control.h"
#include "settings.h"
#include "store_ctl.h"
#include "support_library.h"
#include "tarn_system.h"
#include "text.h"

// Each step boundary is also where an interrupt ends the run: the step that
// would have come next fails with its own box. The cache switch has no box
// of its own; an interrupt before it fails the run with the start's box,
// the step it leads to.
int MigrateCommon(void) {
    if (RunInterrupted() || !StopTARNService()) return FailWithError(MSG_STOP_FAILED_CAPTION, MSG_STOP_FAILED_TEXT);
    GetLastUserPassword();
    if (!Revert && (RunInterrupted() || !StoreCtlMigrate()))
        return FailWithError(MSG_MIGRATE_FAILED_CAPTION, MSG_MIGRATE_FAILED_TEXT);
    if (RunInterrupted() || !ReplaceDsnFile())
        return FailWithError(MSG_REPLACE_DSN_FAILED_CAPTION, MSG_REPLACE_DSN_FAILED_TEXT);
    if (RunInterrupted() || !StoreCtlConfig(0)) return FailWithError(MSG_CONFIG_FAILED_CAPTION, MSG_CONFIG_FAILED_TEXT);
    if (RunInterrupted()) return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    if (LHConMSDE || Revert) SwitchLocalHostCache();
    if (RunInterrupted() || !StartTARNService()) return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    return 0;
}

void GetLastUserPassword(void) {
    wchar_t user[CREDENTIAL_SIZE] = L"";
    wchar_t password[CREDENTIAL_SIZE] = L"";
    GlobalData_GetDecryptedStrW(L"L$TarnDBUsername", user);
    GlobalData_GetDecryptedStrW(L"L$TarnDBPassword", password);
    // The library promises a terminated string; a broken one must still not
    // make the conversion read past the buffers.
    user[CREDENTIAL_SIZE - 1] = L'\0';
    password[CREDENTIAL_SIZE - 1] = L'\0';
    // STORECTL reads its command line in the ANSI code page, which is not
    // the console's; a credential converted for the console would reach it
    // with its non-ASCII characters changed. One that does not fit, or that
    // the code page cannot represent, is left empty.
    OsWideToAnsi(user, LastUserName, CREDENTIAL_SIZE);
    OsWideToAnsi(password, LastPwd, CREDENTIAL_SIZE);
    LogCredentials(LastUserName, LastPwd[0] != '\0');
    WipeMemory(user, sizeof user);
    WipeMemory(password, sizeof password);
}

// A file at the set-aside name is in the way of the swap. It is a copy left
// by an earlier run, and goes, unless it is the last DSN file that leads to
// the Access data; then it stays, the move onto it fails, and the run stops
// with nothing lost.
static int IsStaleSetAsideCopy(const char* setAside, const char* incoming) {
    return !IsAccessDsn(setAside) || IsAccessDsn(ActiveDSN) || IsAccessDsn(incoming);
}

// The direction table's two names: where the swap sets the active DSN file
// aside, and whose file it moves into the active place.
static const char* SetAsideName(void) {
    return Revert ? MsdeDSN : AccessDSN;
}

static const char* IncomingName(void) {
    return Revert ? AccessDSN : MsdeDSN;
}

int ReplaceDsnFile(void) {
    const char* setAside = SetAsideName();
    const char* incoming = IncomingName();
    if (IsStaleSetAsideCopy(setAside, incoming)) LogCleanup(setAside, OsDeleteFile(setAside));
    if (!LogMove(ActiveDSN, setAside, OsMoveFile(ActiveDSN, setAside))) return 0;
    if (!PushRollback(RollbackReplaceDsnFile)) return 0;
    return LogMove(incoming, ActiveDSN, OsMoveFile(incoming, ActiveDSN));
}

void SwitchLocalHostCache(void) {
    if (Revert) {
        RecreateLocalHostCacheOnAccess();
    } else {
        RecreateLocalHostCacheOnSql(InstanceName);
    }
    LogChange(Revert ? "RecreateLocalHostCacheOnAccess" : "RecreateLocalHostCacheOnSql", "(reports nothing)", 1);
    // The rebuild reports nothing, so its undo is recorded whatever happened.
    PushRollback(RollbackSwitchLocalHostCache);
}

// The file at ActiveDSN is moved out of the way, never deleted first, and
// comes back when the set-aside file cannot take its place: whatever fails,
// the product keeps an active DSN file. Forward, the MSDE DSN file goes back
// to MsdeDSN on its way out and is deleted once the Access DSN file is
// active again, as its database is about to be. (When the swap never moved
// it, nothing lies at ActiveDSN and it simply stays at MsdeDSN.) Revert, the
// Access DSN file goes back to AccessDSN and the MSDE one returns.
int RollbackReplaceDsnFile(void) {
    // The file that came in goes back to the name it came from.
    const char* outgoing = IncomingName();
    const char* setAside = SetAsideName();
    int movedOut = 0;
    if (OsFileExists(ActiveDSN)) {
        movedOut = LogMove(ActiveDSN, outgoing, OsMoveFile(ActiveDSN, outgoing));
        if (!movedOut) return 0;
    }
    if (!LogMove(setAside, ActiveDSN, OsMoveFile(setAside, ActiveDSN))) {
        if (movedOut) LogMove(outgoing, ActiveDSN, OsMoveFile(outgoing, ActiveDSN));
        return 0;
    }
    if (movedOut && !Revert) LogChange("Delete", outgoing, OsDeleteFile(outgoing));
    return 1;
}

int RollbackSwitchLocalHostCache(void) {
    if (Revert) {
        RecreateLocalHostCacheOnSql(InstanceName);
    } else {
        RecreateLocalHostCacheOnAccess();
    }
    LogChange(Revert ? "RecreateLocalHostCacheOnSql" : "RecreateLocalHostCacheOnAccess", "(reports nothing)", 1);
    return 1;
}
