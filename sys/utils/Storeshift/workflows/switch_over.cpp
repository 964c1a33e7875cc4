#include "switch_over.h"

#include <stdlib.h>

#include "journal.h"
#include "message_box.h"
#include "platform.h"
#include "service_control.h"
#include "settings.h"
#include "store_ctl.h"
#include "support_library.h"
#include "tarn_system.h"
#include "text.h"

int MigrateCommon(void) {
    if (!StopTARNService()) return FailWithError(MSG_STOP_FAILED_CAPTION, MSG_STOP_FAILED_TEXT);
    GetLastUserPassword();
    if (!Revert && !StoreCtlMigrate()) return FailWithError(MSG_MIGRATE_FAILED_CAPTION, MSG_MIGRATE_FAILED_TEXT);
    if (!ReplaceDsnFile()) return FailWithError(MSG_REPLACE_DSN_FAILED_CAPTION, MSG_REPLACE_DSN_FAILED_TEXT);
    if (!StoreCtlConfig(0)) return FailWithError(MSG_CONFIG_FAILED_CAPTION, MSG_CONFIG_FAILED_TEXT);
    if (LHConMSDE || Revert) SwitchLocalHostCache();
    if (!StartTARNService()) return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    return 0;
}

static void NarrowCredential(char* target, const wchar_t* source) {
    target[0] = '\0';
    size_t needed = wcstombs(nullptr, source, 0);
    if (needed == (size_t)-1 || needed >= CREDENTIAL_SIZE) return;
    wcstombs(target, source, CREDENTIAL_SIZE);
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
    NarrowCredential(LastUserName, user);
    NarrowCredential(LastPwd, password);
    WipeMemory(user, sizeof user);
    WipeMemory(password, sizeof password);
}

int ReplaceDsnFile(void) {
    const char* setAside = Revert ? MsdeDSN : AccessDSN;
    const char* incoming = Revert ? AccessDSN : MsdeDSN;
    // A copy left at the set-aside name by an earlier run makes way.
    OsDeleteFile(setAside);
    if (!OsMoveFile(ActiveDSN, setAside)) return 0;
    if (!PushRollback(RollbackReplaceDsnFile)) return 0;
    return OsMoveFile(incoming, ActiveDSN);
}

void SwitchLocalHostCache(void) {
    if (Revert) {
        RecreateLocalHostCacheOnAccess();
    } else {
        RecreateLocalHostCacheOnSql(InstanceName);
    }
    // The rebuild reports nothing, so its undo is recorded whatever happened.
    PushRollback(RollbackSwitchLocalHostCache);
}

int RollbackReplaceDsnFile(void) {
    if (Revert) {
        OsMoveFile(ActiveDSN, AccessDSN);
        return OsMoveFile(MsdeDSN, ActiveDSN);
    }
    OsDeleteFile(ActiveDSN);
    return OsMoveFile(AccessDSN, ActiveDSN);
}

int RollbackSwitchLocalHostCache(void) {
    if (Revert) {
        RecreateLocalHostCacheOnSql(InstanceName);
    } else {
        RecreateLocalHostCacheOnAccess();
    }
    return 1;
}
