// Storeshift: moves the TARN product's local data store from its Access
// database to a local MSDE database, and back with /REVERT.
//
// main is the only place where a run is sequenced: options, the support
// library, the active DSN file, one workflow, and the unwind of the journal
// when that workflow fails. Nothing before the workflow changes the system.
#include "active_dsn.h"
#include "console.h"
#include "forward.h"
#include "journal.h"
#include "message_box.h"
#include "options.h"
#include "platform.h"
#include "recovery.h"
#include "revert.h"
#include "run_log.h"
#include "run_summary.h"
#include "settings.h"
#include "support_library.h"

// Every way out of a run ends here: no password outlives the run in the
// memory the program may write (the stored pair, main's arguments and the C
// runtime's own copy of them), and a close of the console that is being
// held waits for this: nothing changes any more. The command line that
// Windows keeps for the process stays readable until it exits.
static int Finish(int result, int argc, char** argv) {
    EndJournal();
    WriteRunSummary();
    LogEndRun(result);
    ForgetCredentials();
    ForgetPasswordArguments(argc, argv);
    int runtimeCount = 0;
    char** runtimeArguments = OsRuntimeArguments(&runtimeCount);
    if (runtimeArguments != nullptr && runtimeArguments != argv) ForgetPasswordArguments(runtimeCount, runtimeArguments);
    OsRunEnded();
    return result;
}

int main(int argc, char** argv) {
    OsSetConsoleLocale();
    OsCatchInterrupts();
    LogBeginRun(argc, argv);
    if (!ParseCommandLineArgs(argc, argv)) {
        PrintUsage(argc > 0 && argv[0] != nullptr ? argv[0] : "");
        LogUsageShown();
        return Finish(-1, argc, argv);
    }
    PrintMessage(L"\n");
    LastUserName[0] = '\0';
    LastPwd[0] = '\0';

    if (!LogLookUp("Load", "OrloConfigSupport.dll and its seven entry points", LoadOrloConfigSupport()))
        return Finish(FailWithError(MSG_SUPPORT_LIBRARY_CAPTION, MSG_SUPPORT_LIBRARY_TEXT), argc, argv);
    if (!LogLookUp("Find the active DSN file", "(DataSourceName)",
                   GetActiveDSN(DSNPath, ActiveDSN) && DeriveDsnNames()))
        return Finish(FailWithError(MSG_NO_ACTIVE_DSN_CAPTION, MSG_NO_ACTIVE_DSN_TEXT), argc, argv);

    LogCheck("Active DSN file (DataSourceName)", ActiveDSN);
    // An earlier run cut short is undone before this one looks at anything.
    if (FinishEarlierRun() != 0) return Finish(-1, argc, argv);
    int result = Revert ? RevertMigration() : Storeshift();
    // A successful run has committed its journal file already.
    if (result != 0 && numRollBacks != 0) ExecuteRollbacks();
    return Finish(result, argc, argv);
}
