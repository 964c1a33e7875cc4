#include "recovery.h"

#include <string.h>

#include "console.h"
#include "forward.h"
#include "interrupts.h"
#include "journal.h"
#include "journal_file.h"
#include "message_box.h"
#include "options.h"
#include "platform.h"
#include "run_log.h"
#include "service_control.h"
#include "settings.h"
#include "store_ctl.h"
#include "string_ring.h"
#include "switch_over.h"
#include "text.h"

// Every undo a file may name, by its name.
struct NamedUndo {
    const char* name;
    RollbackAction action;
};

static const NamedUndo Undos[] = {
    {STOP_SERVICE_UNDO, RollbackStopTARNService},
    {START_SERVICE_UNDO, RollbackStartTARNService},
    {CREATE_DATABASE_UNDO, RollbackCreateMsdeDatabase},
    {DSN_SWAP_UNDO, RollbackReplaceDsnFile},
    {CONFIG_UNDO, RollbackStoreCtlConfig},
    {LOCAL_HOST_CACHE_UNDO, RollbackSwitchLocalHostCache},
};

static const NamedUndo* UndoNamed(const char* name) {
    for (const NamedUndo& undo : Undos)
        if (strcmp(undo.name, name) == 0) return &undo;
    return nullptr;
}

enum { MOST_TOOLS = 32 };

// An entry the file still owes, in stack order, and whether its change was
// seen made.
struct OwedEntry {
    const NamedUndo* undo;
    int done;
};

// What a file left behind says of the run that wrote it.
struct EarlierRun {
    const char* direction;
    const char* instance;
    const char* database;
    const char* lhconmsde;
    const char* active;
    const char* userFrom;
    const char* user;
    const char* swapReadOnly;
    const char* swapStage;
    int committed;
    OwedEntry owed[ROLLBACK_CAPACITY];
    int owedCount;
    uint32_t toolIds[MOST_TOOLS];
    uint64_t toolTimes[MOST_TOOLS];
    int toolCount;
};

static EarlierRun earlier;

static int IsOneOf(const char* value, const char* first, const char* second) {
    return strcmp(value, first) == 0 || (second != nullptr && strcmp(value, second) == 0);
}

static int HoldsControlCharacter(const char* value) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p != '\0'; ++p)
        if (*p < 0x20 || *p == 0x7F) return 1;
    return 0;
}

// A decimal number that fits in 64 bits, and nothing else.
static int ReadDecimal(const char* text, const char** end, uint64_t* number) {
    *number = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (*number > (UINT64_MAX - digit) / 10) return 0;
        *number = *number * 10 + digit;
    }
    *end = p;
    return p != text;
}

static int ReadTool(const char* value) {
    const char* end = nullptr;
    uint64_t id = 0;
    uint64_t time = 0;
    if (!ReadDecimal(value, &end, &id) || *end != ' ' || id > UINT32_MAX) return 0;
    if (!ReadDecimal(end + 1, &end, &time) || *end != '\0') return 0;
    if (earlier.toolCount == MOST_TOOLS) return 0;
    earlier.toolIds[earlier.toolCount] = static_cast<uint32_t>(id);
    earlier.toolTimes[earlier.toolCount] = time;
    ++earlier.toolCount;
    return 1;
}

// The topmost owed entry of that undo, -1 when none.
static int TopmostOwed(const NamedUndo* undo) {
    for (int i = earlier.owedCount - 1; i >= 0; --i)
        if (earlier.owed[i].undo == undo) return i;
    return -1;
}

// Replays an entry record on the stack, as the run that wrote it did.
static int ReadEntry(const char* word, const NamedUndo* undo) {
    if (strcmp(word, "begin") == 0 || strcmp(word, "begin-below") == 0) {
        int below = strcmp(word, "begin-below") == 0;
        if (earlier.owedCount == ROLLBACK_CAPACITY || (below && earlier.owedCount == 0)) return 0;
        int slot = earlier.owedCount;
        if (below) {
            earlier.owed[slot] = earlier.owed[slot - 1];
            --slot;
        }
        earlier.owed[slot].undo = undo;
        earlier.owed[slot].done = 0;
        ++earlier.owedCount;
        return 1;
    }
    int at = TopmostOwed(undo);
    if (strcmp(word, "done") == 0) {
        if (at >= 0) earlier.owed[at].done = 1;
        return 1;
    }
    // "undone": gone from the stack.
    if (at >= 0) {
        for (int i = at; i + 1 < earlier.owedCount; ++i) earlier.owed[i] = earlier.owed[i + 1];
        --earlier.owedCount;
    }
    return 1;
}

// One record, its value checked as the command line's would be. 0 for a
// word no run writes, or a value no run could have written.
static int ReadRecord(const JournalRecord& record) {
    const char* word = record.word;
    const char* value = record.value;
    int settingsRead = earlier.direction && earlier.instance && earlier.database && earlier.lhconmsde && earlier.active;
    if (earlier.committed) return 0;
    if (strcmp(word, "direction") == 0 && IsOneOf(value, "forward", "revert")) return (earlier.direction = value), 1;
    if (strcmp(word, "instance") == 0 && value[0] != '\0' && !HoldsControlCharacter(value))
        return (earlier.instance = value), 1;
    if (strcmp(word, "database") == 0 && value[0] != '\0' && IsFileNamePart(value)) return (earlier.database = value), 1;
    if (strcmp(word, "lhconmsde") == 0 && IsOneOf(value, "0", "1")) return (earlier.lhconmsde = value), 1;
    if (strcmp(word, "active") == 0 && value[0] != '\0' && !HoldsControlCharacter(value))
        return (earlier.active = value), 1;
    if (!settingsRead) return 0;
    if (strcmp(word, "user-from") == 0 && IsOneOf(value, "command-line", "stored") ) return (earlier.userFrom = value), 1;
    if (strcmp(word, "user-from") == 0 && IsOneOf(value, "none", nullptr)) return (earlier.userFrom = value), 1;
    if (strcmp(word, "user") == 0 && !HoldsControlCharacter(value) && CredentialsTravelUnquoted(value, ""))
        return (earlier.user = value), 1;
    if (strcmp(word, "swap-read-only") == 0 && IsOneOf(value, "0", "1")) return (earlier.swapReadOnly = value), 1;
    if (strcmp(word, "swap-stage") == 0 && IsOneOf(value, "set-aside", "replaced")) return (earlier.swapStage = value), 1;
    if (strcmp(word, "tool") == 0) return ReadTool(value);
    if (strcmp(word, "end") == 0 && value[0] == '\0') return (earlier.committed = 1), 1;
    const NamedUndo* undo = UndoNamed(value);
    if (undo != nullptr && (strcmp(word, "begin") == 0 || strcmp(word, "begin-below") == 0 ||
                            strcmp(word, "done") == 0 || strcmp(word, "undone") == 0))
        return ReadEntry(word, undo);
    return 0;
}

static int ReadEarlierRun(const JournalRecord* records, int count) {
    memset(&earlier, 0, sizeof earlier);
    for (int i = 0; i < count; ++i)
        if (!ReadRecord(records[i])) return 0;
    // A file cut short before its settings were all written owes nothing:
    // its first change is announced only after them.
    return earlier.owedCount == 0 ||
           (earlier.direction && earlier.instance && earlier.database && earlier.lhconmsde && earlier.active);
}

static int Owes(const char* name) {
    return TopmostOwed(UndoNamed(name)) >= 0;
}

// The run's own settings, kept while the earlier run's are in force.
struct OwnSettings {
    const char* instance;
    const char* database;
    int revert;
    int lhconmsde;
};

static void UseEarlierSettings(OwnSettings* own) {
    own->instance = InstanceName;
    own->database = DatabaseName;
    own->revert = Revert;
    own->lhconmsde = LHConMSDE;
    InstanceName = earlier.instance;
    DatabaseName = earlier.database;
    Revert = strcmp(earlier.direction, "revert") == 0;
    LHConMSDE = strcmp(earlier.lhconmsde, "1") == 0;
}

static void UseOwnSettings(const OwnSettings* own) {
    InstanceName = own->instance;
    DatabaseName = own->database;
    Revert = own->revert;
    LHConMSDE = own->lhconmsde;
}

// A forward run's CONFIG undo configures the product for Access with the
// user name the run chose: the undo must pass the same one, with this
// run's password for it (the command line's, else the stored pair's).
static int CheckUndoCredentials(void) {
    if (Revert || !Owes(CONFIG_UNDO)) return 0;
    if (!GetLastUserPassword() && !UserGivenOnCommandLine())
        return FailWithError(MSG_CREDENTIALS_UNUSABLE_CAPTION, MSG_CREDENTIALS_UNUSABLE_TEXT);
    const char* passed = earlier.user != nullptr ? earlier.user : "";
    if (strcmp(StoreCtlUserName(), passed) != 0) {
        LogRefused("Undo of the earlier CONFIG", "this run would pass STORECTL another user name");
        return FailWithFormattedBox(MSG_RECOVERY_USER_DIFFERS_CAPTION, MSG_RECOVERY_USER_DIFFERS_TEXT,
                                    OS_MB_ICONERROR | OS_MB_OK, passed[0] != '\0' ? passed : "(none)");
    }
    return 0;
}

enum { OWED_LIST_SIZE = 260 };

// The names of the first count entries of the stack, the next undo first.
static void ListOwed(int count, char* list, size_t capacity) {
    list[0] = '\0';
    size_t used = 0;
    for (int i = count - 1; i >= 0; --i) {
        const char* parts[] = {used == 0 ? "" : ", ", RollbackName[i]};
        if (!JoinText(list + used, capacity - used, parts, 2)) return;
        used = strlen(list);
    }
}

// owedCount: the entries still owed, the one that failed included.
static int FailRecovery(int owedCount) {
    if (OsConsoleClosing()) return -1;
    char owed[OWED_LIST_SIZE];
    ListOwed(owedCount, owed, sizeof owed);
    return FailWithFormattedBox(MSG_RECOVERY_FAILED_CAPTION, MSG_RECOVERY_FAILED_TEXT, OS_MB_ICONERROR | OS_MB_OK,
                                owed);
}

// A STORECTL of the earlier run may still be at work: each one is waited
// for before anything is undone, or nothing is.
static int WaitForEarlierTools(void) {
    for (int i = 0; i < earlier.toolCount; ++i)
        if (!LogLookUp("Wait for a STORECTL of the earlier run", "(its process id and creation time)",
                       OsWaitForProcessEnd(earlier.toolIds[i], earlier.toolTimes[i])))
            return 0;
    return 1;
}

// 1 when every owed undo was carried out; 0 when a tool could not be waited
// for (nothing undone); -1 when an undo failed or the console closed.
static int UndoEarlierRun(void) {
    for (int i = 0; i < earlier.owedCount; ++i) RestoreRollback(earlier.owed[i].undo->action, earlier.owed[i].undo->name);
    RestoreDsnSwapProgress(earlier.swapReadOnly != nullptr && strcmp(earlier.swapReadOnly, "1") == 0,
                           earlier.swapStage);
    // A stop that was asked for and not seen through may be answered late.
    int stop = TopmostOwed(UndoNamed(STOP_SERVICE_UNDO));
    if (stop >= 0 && !earlier.owed[stop].done) StopLeftUnanswered = 1;
    if (!WaitForEarlierTools()) return 0;
    FinishingEarlierRun = 1;
    int undone = FinishEarlierRollbacks();
    FinishingEarlierRun = 0;
    return undone ? 1 : -1;
}

static int FailWithPath(int captionId, int textId) {
    char path[OS_MAX_PATH];
    if (!JournalFilePath(path, sizeof path)) path[0] = '\0';
    return FailWithFormattedBox(captionId, textId, OS_MB_ICONERROR | OS_MB_OK, path);
}

int FinishEarlierRun(void) {
    const JournalRecord* records = nullptr;
    int count = 0;
    switch (JournalFileOpenLeft(&records, &count)) {
    case JOURNAL_ABSENT:
        return 0;
    case JOURNAL_HELD:
        return FailWithPath(MSG_JOURNAL_HELD_CAPTION, MSG_JOURNAL_HELD_TEXT);
    case JOURNAL_DAMAGED:
        return FailWithPath(MSG_JOURNAL_DAMAGED_CAPTION, MSG_JOURNAL_DAMAGED_TEXT);
    case JOURNAL_LEFT:
        break;
    }
    if (!ReadEarlierRun(records, count) ||
        (earlier.owedCount > 0 && !earlier.committed && !EqualNoCase(earlier.active, ActiveDSN))) {
        JournalFileKeep();
        LogRefused("Rollback journal", "it is damaged or names another active DSN file");
        return FailWithPath(MSG_JOURNAL_DAMAGED_CAPTION, MSG_JOURNAL_DAMAGED_TEXT);
    }
    if (earlier.committed || earlier.owedCount == 0) {
        LogCheck("Rollback journal of an earlier run", "owes nothing; deleted");
        JournalFileDiscard();
        return 0;
    }
    PrintMessage(GetString(MSG_RECOVERY_NOTICE));
    LogCheck("Rollback journal of an earlier run", "owes undos; they are carried out first");
    OwnSettings own;
    UseEarlierSettings(&own);
    int refused = CheckUndoCredentials();
    int undone = refused == 0 ? UndoEarlierRun() : 0;
    UseOwnSettings(&own);
    // Whatever the earlier run read or chose is no concern of this one's.
    WipeMemory(LastUserName, sizeof LastUserName);
    WipeMemory(LastPwd, sizeof LastPwd);
    StopLeftUnanswered = 0;
    if (refused != 0) {
        JournalFileKeep();
        ResetJournal();
        return -1;
    }
    if (undone != 1) {
        // A failed undo has left the stack already; it is owed all the same.
        int result = FailRecovery(undone == 0 || OsConsoleClosing() ? numRollBacks : numRollBacks + 1);
        EndJournal();
        ResetJournal();
        return result;
    }
    // The run's own command starts afresh, and heeds interrupts again: one
    // recorded meanwhile stops it at its first look.
    ResetJournal();
    HeedInterruptsAgain();
    LogEarlierRunUndone();
    return 0;
}
