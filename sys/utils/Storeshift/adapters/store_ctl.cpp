// Building and running the STORECTL command lines.
//
// Credentials travel inside the command line, unquoted, as the tool expects.
// A user name or password holding white space or a double quote would split
// into further arguments or end a quoted one, so such credentials are
// refused before anything runs. A DSN path holding a double quote (never a
// valid Windows file name) would do the same to the quoted path and is
// refused likewise. The command buffer, which may hold a password, is wiped
// once the tool has ended.
#include "store_ctl.h"

#include <string.h>

#include "interrupts.h"
#include "journal.h"
#include "platform.h"
#include "run_log.h"
#include "settings.h"
#include "text.h"

// The user name and password that the tool is given, when any: a user name
// from the command line wins over the stored one; a password alone is never
// passed.
static int ChooseCredentials(const char** user, const char** password) {
    if (UserGivenOnCommandLine()) {
        *user = AccessUser;
        *password = AccessPwd;
        return 1;
    }
    if (LastUserName[0] != '\0') {
        *user = LastUserName;
        *password = LastPwd;
        return 1;
    }
    return 0;
}

const char* StoreCtlUserName(void) {
    const char* user = "";
    const char* password = "";
    ChooseCredentials(&user, &password);
    return user;
}

const char* StoreCtlUserSource(void) {
    if (UserGivenOnCommandLine()) return "command-line";
    return LastUserName[0] != '\0' ? "stored" : "none";
}

static int HoldsNoSeparator(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) {
        if (strchr(" \t\n\r\v\f\"", *p) != nullptr) return 0;
    }
    return 1;
}

int CredentialsTravelUnquoted(const char* user, const char* password) {
    return HoldsNoSeparator(user) && HoldsNoSeparator(password);
}

// Nothing chosen is passed as empty text, which always passes. A refusal
// goes into the run log.
static int CanTravelUnquoted(const char* user, const char* password) {
    if (CredentialsTravelUnquoted(user, password)) return 1;
    return LogRefused("STORECTL", "a user name or password holds white space or a double quote");
}

static int IsQuotablePath(const char* path) {
    return strchr(path, '"') == nullptr;
}

enum { COMMAND_FAILED = 0, COMMAND_DONE = 1, COMMAND_INTERRUPTED = 2 };

// A tool that outlives this process (ended without warning) could change the
// system behind the back of the next run's undo: the tool starts suspended,
// and its process id and creation time reach the journal file before it
// runs, so that the next run can wait for that very process.
static int RecordToolProcess(uint32_t processId, uint64_t creationTime) {
    char value[48];
    char digits[24];
    int used = 0;
    uint64_t number = processId;
    for (int pass = 0; pass < 2; ++pass) {
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        while (count > 0) value[used++] = digits[--count];
        value[used++] = pass == 0 ? ' ' : '\0';
        number = creationTime;
    }
    return JournalNote("tool", value);
}

// The runs of the workflow's own steps share the console and its Ctrl+C, so
// that calling a run off stops a long MIGRATE at once. The run of the unwind
// starts in a console process group of its own, which a Ctrl+C does not
// reach: the undo is never cut short by one (Ctrl+Break still reaches it).
//
// COMMAND_INTERRUPTED when the tool ran while an interrupt was recorded, or
// ended with STATUS_CONTROL_C_EXIT, which a Ctrl+C gives a program it ends
// before our own handler may have run: either way the tool may have done
// all of its work, some or none.
static int RunCommand(const char* const* parts, size_t count, uint32_t creationFlags) {
    char command[COMMAND_LINE_SIZE];
    if (!JoinText(command, sizeof command, parts, count)) return COMMAND_FAILED;
    uint32_t exitCode = 1;
    int ran = OsRunAndWait(command, creationFlags, RecordToolProcess, &exitCode);
    LogToolRun(command, ran, exitCode);
    WipeMemory(command, sizeof command);
    if (ran && (RunInterrupted() || exitCode == OS_STATUS_CONTROL_C_EXIT)) return COMMAND_INTERRUPTED;
    return ran && exitCode == 0 ? COMMAND_DONE : COMMAND_FAILED;
}

int StoreCtlMigrate(void) {
    const char* user = "";
    const char* password = "";
    int withCredentials = ChooseCredentials(&user, &password);
    if (!CanTravelUnquoted(user, password)) return 0;
    if (!IsQuotablePath(ActiveDSN) || !IsQuotablePath(MsdeDSN)) return 0;

    const char* parts[] = {
        "STORECTL MIGRATE /SRCDSN:\"", ActiveDSN, "\" /DSTDSN:\"", MsdeDSN, "\" /AUTO",
        withCredentials ? " /SRCUSER:" : "", user,
        withCredentials ? " /SRCPWD:" : "", password,
    };
    // An interrupted copy went into the new database only, which the unwind
    // deletes: nothing to undo of its own.
    return RunCommand(parts, sizeof parts / sizeof parts[0], 0) == COMMAND_DONE;
}

int StoreCtlConfig(int undo) {
    int forAccess = (Revert != 0) != (undo != 0);
    const char* user = "";
    const char* password = "";
    // MSDE is always configured with an empty user name and password.
    int withCredentials = !forAccess || ChooseCredentials(&user, &password);
    if (!CanTravelUnquoted(user, password)) return 0;
    if (!IsQuotablePath(ActiveDSN)) return 0;

    const char* parts[] = {
        "STORECTL CONFIG /DSN:\"", ActiveDSN, "\"",
        withCredentials ? " /USER:" : "", user,
        withCredentials ? " /PWD:" : "", password,
    };
    // The undo's user name comes from this run's choice; the journal file
    // keeps it (never the password), so that the next run can tell whether
    // it would pass the same one, should it have to undo this CONFIG.
    if (undo == 0 && (!JournalNote("user-from", StoreCtlUserSource()) ||
                      !JournalNote("user", StoreCtlUserName()) || !JournalIntendBelowTop(CONFIG_UNDO)))
        return 0;
    // Only the unwind runs the undo.
    uint32_t creationFlags = undo != 0 ? OS_CREATE_NEW_PROCESS_GROUP : 0;
    int outcome = RunCommand(parts, sizeof parts / sizeof parts[0], creationFlags);
    if (outcome == COMMAND_FAILED) return 0;
    // The DSN swap's undo is on top now; the CONFIG undo must run after it,
    // once the earlier DSN file is back in place. An interrupted CONFIG may
    // have reconfigured the product, so it is undone too, and fails. An undo
    // that Ctrl+Break ended fails the unwind.
    if (undo == 0 && !InsertRollbackBelowTop(RollbackStoreCtlConfig, CONFIG_UNDO)) return 0;
    return outcome == COMMAND_DONE;
}

int RollbackStoreCtlConfig(void) {
    return StoreCtlConfig(1);
}
