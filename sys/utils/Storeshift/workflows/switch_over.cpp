#include "switch_over.h"

#include <string.h>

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
    // The stored pair goes to STORECTL only when no user name was given on
    // the command line; then it must go whole.
    if (!GetLastUserPassword() && !UserGivenOnCommandLine())
        return FailWithError(MSG_CREDENTIALS_UNUSABLE_CAPTION, MSG_CREDENTIALS_UNUSABLE_TEXT);
    if (!Revert && (RunInterrupted() || !StoreCtlMigrate()))
        return FailWithError(MSG_MIGRATE_FAILED_CAPTION, MSG_MIGRATE_FAILED_TEXT);
    if (RunInterrupted() || !ReplaceDsnFile())
        return FailWithError(MSG_REPLACE_DSN_FAILED_CAPTION, MSG_REPLACE_DSN_FAILED_TEXT);
    if (RunInterrupted() || !StoreCtlConfig(0)) return FailWithError(MSG_CONFIG_FAILED_CAPTION, MSG_CONFIG_FAILED_TEXT);
    if (RunInterrupted()) return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    if ((LHConMSDE || Revert) && !SwitchLocalHostCache())
        return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    if (RunInterrupted() || !StartTARNService()) return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    // Complete only once the journal file says so: a file that still owed
    // undos would have the next run take this migration back. The service
    // then goes down again with everything else.
    if (!CommitJournal()) {
        PushRollback(RollbackStartTARNService, START_SERVICE_UNDO);
        return FailWithError(MSG_START_FAILED_CAPTION, MSG_START_FAILED_TEXT);
    }
    return 0;
}

int GetLastUserPassword(void) {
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
    // with its non-ASCII characters changed. Both conversions run, so that
    // the reads and the calls keep their order whatever the first one gave.
    int userWhole = OsWideToAnsi(user, LastUserName, CREDENTIAL_SIZE);
    int passwordWhole = OsWideToAnsi(password, LastPwd, CREDENTIAL_SIZE);
    int stored = user[0] != L'\0';
    WipeMemory(user, sizeof user);
    WipeMemory(password, sizeof password);
    // A pair is checked here by the rule its commands apply, so that a pair
    // that cannot travel stops the run before anything uses it, whatever the
    // reason, rather than at the first STORECTL after the DSN swap.
    int whole = userWhole && passwordWhole;
    int usable = !stored || (whole && CredentialsTravelUnquoted(LastUserName, LastPwd));
    if (usable)
        LogCredentials(LastUserName, LastPwd[0] != '\0');
    else if (!whole)
        LogRefused("Stored credentials", "a value cannot be passed whole in the ANSI code page");
    else
        LogRefused("Stored credentials", "a value holds white space or a double quote");
    if (!usable) {
        WipeMemory(LastUserName, sizeof LastUserName);
        WipeMemory(LastPwd, sizeof LastPwd);
    }
    return usable;
}

// The direction table's two names: where the swap sets the active DSN file
// aside, and whose file it moves into the active place.
static const char* SetAsideName(void) {
    return Revert ? MsdeDSN : AccessDSN;
}

static const char* IncomingName(void) {
    return Revert ? AccessDSN : MsdeDSN;
}

// The DSN file of this swap that leads to the Access data: forward the
// active one, revert the incoming one.
static const char* AccessSideName(void) {
    return Revert ? AccessDSN : ActiveDSN;
}

// Whether the Access DSN at path leads to the database file named, which
// exists: then a second DSN file naming it is no way back of its own.
static int LeadsToDatabase(const char* path, const char* database) {
    char ours[OS_MAX_PATH];
    return ReadDsnFileKind(path, ours, sizeof ours) == DSN_FILE_ACCESS && EqualNoCase(ours, database) &&
           OsFileExists(ours);
}

// A file at the set-aside name is in the way of the swap. It goes only when
// it is recognisably a copy left by an earlier run: a DSN file of another
// driver (an MSDE DSN), or an Access DSN of the very database that the
// swap's own Access DSN still leads to. Everything else stays, and the
// swap then fails with nothing lost: an Access DSN of another database may
// be the last way to it, and a file whose "ODBC" section cannot be read
// (another encoding, a file held open, a failed read) may be an Access DSN
// that only this reading fails on.
static int IsStaleSetAsideCopy(const char* setAside) {
    char database[OS_MAX_PATH];
    switch (ReadDsnFileKind(setAside, database, sizeof database)) {
    case DSN_FILE_OTHER_DRIVER:
        return 1;
    case DSN_FILE_ACCESS:
        return LeadsToDatabase(AccessSideName(), database);
    default:
        return 0;
    }
}

// How far this run's swap got, for its undo, which runs only once the
// set-aside name exists: SWAP_SET_ASIDE, the replace was tried and failed
// (the incoming file lay at its own name just before); SWAP_REPLACED, the
// replace reported success.
enum DsnSwapStage { SWAP_NOT_STARTED, SWAP_SET_ASIDE, SWAP_REPLACED };
static enum DsnSwapStage dsnSwapStage = SWAP_NOT_STARTED;

// Whether the active DSN file had the read-only attribute when the swap
// began. Windows renames such a file but neither deletes nor replaces it,
// so the swap takes the attribute away for its replace (a hard link's two
// names share it) and gives it to the set-aside name afterwards; the undo
// gives it back at the active path.
static int activeWasReadOnly = 0;

// 1 with whether the file at path has the read-only attribute; 0 when its
// attributes cannot be read.
static int ReadReadOnly(const char* path, int* readOnly) {
    uint32_t attributes = 0;
    if (!OsFileAttributes(path, &attributes)) return 0;
    *readOnly = (attributes & OS_FILE_ATTRIBUTE_READONLY) != 0;
    return 1;
}

// Gives the file at path the read-only attribute or takes it away, its
// other attributes kept; a file that already is as wanted is left alone,
// with nothing logged. The attributes read afterwards decide, not the
// call's answer.
static int MakeReadOnly(const char* path, int readOnly) {
    uint32_t attributes = 0;
    if (!OsFileAttributes(path, &attributes)) return 0;
    if (((attributes & OS_FILE_ATTRIBUTE_READONLY) != 0) == (readOnly != 0)) return 1;
    uint32_t wanted = attributes & OS_FILE_ATTRIBUTES_SETTABLE;
    wanted &= ~static_cast<uint32_t>(OS_FILE_ATTRIBUTE_READONLY | OS_FILE_ATTRIBUTE_NORMAL);
    if (readOnly) wanted |= OS_FILE_ATTRIBUTE_READONLY;
    if (wanted == 0) wanted = OS_FILE_ATTRIBUTE_NORMAL;
    OsSetFileAttributes(path, wanted);
    int now = 0;
    int done = ReadReadOnly(path, &now) && now == (readOnly != 0);
    return LogChange(readOnly ? "Set read-only attribute of" : "Clear read-only attribute of", path, done);
}

// The active DSN file as the swap found it: read-only again when it was.
static int GiveBackActiveAttribute(void) {
    return !activeWasReadOnly || MakeReadOnly(ActiveDSN, 1);
}

// Deletes a file that only this run's swap (or an earlier run's) put at
// path, read-only or not: the attribute goes first and comes back when the
// delete fails. A cleanup's result is not used; for an undo, whether the
// name is gone afterwards decides, not the delete's answer. A hard link's
// other name loses the attribute as well; the caller gives it back there.
static int DeleteSecondName(const char* path, int asCleanup) {
    int wasReadOnly = 0;
    if (ReadReadOnly(path, &wasReadOnly) && wasReadOnly) MakeReadOnly(path, 0);
    int deleted = OsDeleteFile(path);
    if (asCleanup) {
        LogCleanup(path, deleted);
    } else if (!LogChange("Delete", path, deleted)) {
        deleted = !LogAnswer("The file is still there", OsFileExists(path));
    }
    if (!deleted && wasReadOnly) MakeReadOnly(path, 1);
    return deleted;
}

// The file at existing under a second name as well: the file itself where
// the volume has hard links (NTFS), else a copy of it. Neither replaces a
// file at that name.
static int KeepUnderSecondName(const char* existing, const char* secondName) {
    return LogFileChange("Link", existing, secondName, OsLinkFile(existing, secondName)) ||
           LogFileChange("Copy", existing, secondName, OsCopyFile(existing, secondName));
}

// GetLastError's answer for a name that holds nothing.
enum { kErrorFileNotFound = 2 };

// KeepUnderSecondName, and when it fails, a file that the attempt left at a
// name that held nothing before goes again: a link made although the call
// reported failure (a filter driver, a lost network answer), or the part of
// a copy that Windows may leave. Only a name known to have been free
// counts: nothing else can have put a file there while the service is
// stopped.
static int GiveSecondName(const char* existing, const char* secondName) {
    uint32_t attributes = 0;
    int wasFree = !OsFileAttributes(secondName, &attributes) && OsLastError() == kErrorFileNotFound;
    if (KeepUnderSecondName(existing, secondName)) return 1;
    if (wasFree && OsFileExists(secondName)) DeleteSecondName(secondName, 1);
    return 0;
}

// The file at source takes the place of the one at target in one step.
static int ReplaceAt(const char* source, const char* target) {
    return LogFileChange("Replace with", source, target, OsMoveFileReplacing(source, target));
}

// Whether nothing holds the active DSN file open. Windows replaces no file
// that is open, whatever its holder shares, and deletes none whose holder
// does not share delete access; a hard link is the file itself, so its
// second name could not go again either, and a holder that shares delete
// access leaves a deleted name in place until it closes. So the swap
// begins only when the active file can be opened with no sharing at all,
// and changes nothing otherwise; nor when that open cannot be closed
// again, since the handle it leaves would hold the file just the same.
static int ActiveDsnIsFree(void) {
    OsFile probe = OsOpenFileExclusive(ActiveDSN);
    if (probe == nullptr)
        return LogRefused("Active DSN file", "it is held open (or cannot be opened), so it cannot be replaced");
    if (!OsCloseFile(probe))
        return LogRefused("Active DSN file", "the handle that looked for holders could not be closed");
    return 1;
}

// The active DSN path is never empty: the active file first gets its
// set-aside name as well, then the incoming file replaces it at the active
// path in one step. A failure at either call leaves the active path
// holding the file that was active. Without an incoming file nothing
// changes: so a replace that fails later had a file to move, and the undo
// can tell by the incoming name whether it moved.
//
// A read-only active file cannot be replaced: it loses the attribute before
// it gets its second name (a copy then is writable too), and the set-aside
// name gets it again once the replace is done. A run cut short between the
// two leaves the active file, or the set-aside one, without the attribute
// and nothing else changed. An attribute that cannot be read is left as it
// is.
int ReplaceDsnFile(void) {
    const char* setAside = SetAsideName();
    const char* incoming = IncomingName();
    dsnSwapStage = SWAP_NOT_STARTED;
    activeWasReadOnly = 0;
    if (!LogAnswer("Incoming DSN file present", OsFileExists(incoming))) return 0;
    if (!ActiveDsnIsFree()) return 0;
    // Read first: a stale copy that is a hard link of the active file
    // takes the attribute of both names with it.
    ReadReadOnly(ActiveDSN, &activeWasReadOnly);
    if (IsStaleSetAsideCopy(setAside)) DeleteSecondName(setAside, 1);
    if (!JournalIntend(DSN_SWAP_UNDO) || !JournalNote("swap-read-only", activeWasReadOnly ? "1" : "0")) return 0;
    if (activeWasReadOnly && !MakeReadOnly(ActiveDSN, 0)) {
        GiveBackActiveAttribute();
        return 0;
    }
    if (!GiveSecondName(ActiveDSN, setAside)) {
        GiveBackActiveAttribute();
        return 0;
    }
    if (!PushRollback(RollbackReplaceDsnFile, DSN_SWAP_UNDO)) {
        // No undo recorded: the second name goes again now.
        DeleteSecondName(setAside, 1);
        GiveBackActiveAttribute();
        return 0;
    }
    dsnSwapStage = SWAP_SET_ASIDE;
    if (!JournalNote("swap-stage", "set-aside") || !ReplaceAt(incoming, ActiveDSN)) return 0;
    dsnSwapStage = SWAP_REPLACED;
    // Only a hint for the next run: its undo judges by the names anyway.
    JournalNote("swap-stage", "replaced");
    // The set-aside file as it was; failing that, the undo brings it back.
    return !activeWasReadOnly || MakeReadOnly(setAside, 1);
}

// The rebuild reports nothing, so its undo is recorded whatever happens;
// recorded first, so that a rebuild is never made without it.
int SwitchLocalHostCache(void) {
    if (!JournalIntend(LOCAL_HOST_CACHE_UNDO) || !PushRollback(RollbackSwitchLocalHostCache, LOCAL_HOST_CACHE_UNDO)) return 0;
    if (Revert) {
        RecreateLocalHostCacheOnAccess();
    } else {
        RecreateLocalHostCacheOnSql(InstanceName);
    }
    LogChange(Revert ? "RecreateLocalHostCacheOnAccess" : "RecreateLocalHostCacheOnSql", "(reports nothing)", 1);
    return 1;
}

// Whether the set-aside file is back at ActiveDSN after the undo's replace,
// whatever it answered: the set-aside name is gone, and, for a replace
// that reported failure (a filter driver or a lost network answer can fail
// one that happened), ActiveDSN holds a DSN file of the kind set aside.
static int SetAsideFileIsBack(int replaced, const char* setAside, enum DsnFileKind kind) {
    if (OsFileExists(setAside)) return 0;
    if (replaced) return 1;
    char database[OS_MAX_PATH];
    return LogAnswer("The set-aside DSN file is back", ReadDsnFileKind(ActiveDSN, database, sizeof database) == kind);
}

// Forward undo of a swap that replaced: the Access DSN file, set aside at
// AccessDSN, replaces the MSDE DSN file at ActiveDSN in one step. The MSDE
// DSN file goes with it, as its database is about to; when it came in
// read-only, it loses the attribute first, and gets it back should the
// replace not happen.
static int BringBackAccessDsn(void) {
    int incomingReadOnly = 0;
    if (ReadReadOnly(ActiveDSN, &incomingReadOnly) && incomingReadOnly && !MakeReadOnly(ActiveDSN, 0)) return 0;
    // A replace between two names of one file (the link the swap made, when
    // the replace never happened) may leave both names: then the set-aside
    // name is still there, and the undo has not happened.
    if (SetAsideFileIsBack(ReplaceAt(AccessDSN, ActiveDSN), AccessDSN, DSN_FILE_ACCESS))
        return GiveBackActiveAttribute();
    if (incomingReadOnly) MakeReadOnly(ActiveDSN, 1);
    return 0;
}

static const uint32_t COMPARE_CHUNK = 512;

// Whether the files at two names hold the same bytes (a hard link is the
// file itself, a finished copy its bytes): then the second is the first's
// second name as the swap gave it. 0 when either cannot be read whole.
static int SameBytes(const char* first, const char* second) {
    OsFile a = OsOpenFileExclusive(first);
    if (a == nullptr) return 0;
    OsFile b = OsOpenFileExclusive(second);
    uint32_t sizeA = 0;
    uint32_t sizeB = 0;
    int same = b != nullptr && OsFileSize(a, &sizeA) && OsFileSize(b, &sizeB) && sizeA == sizeB;
    char chunkA[COMPARE_CHUNK];
    char chunkB[COMPARE_CHUNK];
    for (uint32_t compared = 0; same && compared < sizeA;) {
        uint32_t wanted = sizeA - compared < COMPARE_CHUNK ? sizeA - compared : COMPARE_CHUNK;
        uint32_t readA = 0;
        uint32_t readB = 0;
        same = OsReadFile(a, chunkA, wanted, &readA) && OsReadFile(b, chunkB, wanted, &readB) && readA == wanted &&
               readB == wanted && memcmp(chunkA, chunkB, wanted) == 0;
        compared += wanted;
    }
    if (b != nullptr) OsCloseFile(b);
    OsCloseFile(a);
    return LogAnswer("Same bytes at both names", same);
}

// Revert undo of a swap that replaced: the Access DSN file at ActiveDSN
// gets its name AccessDSN as well, then the MSDE DSN file, set aside at
// MsdeDSN, replaces it at ActiveDSN. No DSN file is lost on the way. A
// read-only Access DSN file loses the attribute before it gets its second
// name, as in the swap, and AccessDSN gets it again.
static int BringBackMsdeDsn(void) {
    int incomingReadOnly = 0;
    ReadReadOnly(ActiveDSN, &incomingReadOnly);
    if (incomingReadOnly && !MakeReadOnly(ActiveDSN, 0)) {
        MakeReadOnly(ActiveDSN, 1);
        return 0;
    }
    // An earlier run's unwind may have given that name already.
    int named = FinishingEarlierRun && OsFileExists(AccessDSN) && SameBytes(ActiveDSN, AccessDSN);
    if (!named && !GiveSecondName(ActiveDSN, AccessDSN)) {
        if (incomingReadOnly) MakeReadOnly(ActiveDSN, 1);
        return 0;
    }
    if (SetAsideFileIsBack(ReplaceAt(MsdeDSN, ActiveDSN), MsdeDSN, DSN_FILE_OTHER_DRIVER))
        return GiveBackActiveAttribute() && (!incomingReadOnly || MakeReadOnly(AccessDSN, 1));
    // Still at its own name, the MSDE DSN file never came in: ActiveDSN
    // holds what it held, and the second name just made goes again.
    if (OsFileExists(MsdeDSN)) DeleteSecondName(AccessDSN, 1);
    if (incomingReadOnly) MakeReadOnly(ActiveDSN, 1);
    return 0;
}

// Undoes the swap by the stage it reached and by what lies where now: when
// the replace failed and the incoming file is still at its own name, the
// active file was never touched and only its second name at the set-aside
// name goes, and the active file gets back the attribute the swap took.
// Otherwise the set-aside file replaces the active one again. Whatever
// fails, ActiveDSN keeps a file: every change to it is a replace.
//
// For an earlier run cut short, the stage its file names may be behind what
// happened (the run ended between a change and its record), and its own
// unwind may have done part of the undo: the names decide. The set-aside
// file is back when the set-aside name is gone and ActiveDSN holds a DSN
// file of the kind set aside; the replace never happened when the incoming
// file is still at its own name and the set-aside name holds the active
// file itself or its bytes, which only the swap put there; before the
// set-aside name was given, nothing else of the swap's can be there.
static int UndoEarlierSwap(void) {
    const char* setAside = SetAsideName();
    enum DsnFileKind setAsideKind = DSN_FILE_ACCESS;
    if (Revert) setAsideKind = DSN_FILE_OTHER_DRIVER;
    char database[OS_MAX_PATH];
    if (!OsFileExists(setAside) && ReadDsnFileKind(ActiveDSN, database, sizeof database) == setAsideKind)
        return GiveBackActiveAttribute();
    if (OsFileExists(IncomingName()) && OsFileExists(setAside) && SameBytes(ActiveDSN, setAside)) {
        int deleted = DeleteSecondName(setAside, 0);
        return GiveBackActiveAttribute() && deleted;
    }
    if (dsnSwapStage == SWAP_NOT_STARTED) return GiveBackActiveAttribute();
    return Revert ? BringBackMsdeDsn() : BringBackAccessDsn();
}

void RestoreDsnSwapProgress(int activeReadOnly, const char* stage) {
    activeWasReadOnly = activeReadOnly != 0;
    dsnSwapStage = SWAP_NOT_STARTED;
    if (stage != nullptr && strcmp(stage, "set-aside") == 0) dsnSwapStage = SWAP_SET_ASIDE;
    if (stage != nullptr && strcmp(stage, "replaced") == 0) dsnSwapStage = SWAP_REPLACED;
}

int RollbackReplaceDsnFile(void) {
    if (FinishingEarlierRun) return UndoEarlierSwap();
    if (dsnSwapStage == SWAP_SET_ASIDE && OsFileExists(IncomingName()) && OsFileExists(ActiveDSN)) {
        // A second name that is read-only without the swap having seen it
        // (its attributes could not be read) shares that with the active
        // file: read now, it is given back too.
        int activeReadOnly = 0;
        ReadReadOnly(ActiveDSN, &activeReadOnly);
        int deleted = DeleteSecondName(SetAsideName(), 0);
        if (activeReadOnly) activeWasReadOnly = 1;
        return GiveBackActiveAttribute() && deleted;
    }
    return Revert ? BringBackMsdeDsn() : BringBackAccessDsn();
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
