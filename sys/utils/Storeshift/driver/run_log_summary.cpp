// The end of the section: an interrupt that nothing acted on, the summary
// of where the machine stands as the run hands it over, the service as the
// run last saw it, the verdict and the exit code. The log reads nothing of
// the machine here: what the summary states is read by the run
// (run_summary.cpp) and handed over line by line.
#include "run_log_internal.h"

using namespace runlog;

int LogEndBegins(void) {
    if (logFile == nullptr) return 0;
    if (endBegun) return 1;
    endBegun = 1;
    // An interrupt that came after the last place that acts on one (in the
    // unwind, or once the last step was done) ended nothing: it is named
    // all the same, since it may have reached STORECTL.
    if (OsInterruptRequested() && !interruptNoticed) {
        Begin("Interrupt");
        AddInterrupts();
        Add(" recorded after the run's last look for one (in the unwind, or after its last step)");
        End();
    }
    return 1;
}

void LogSummaryActiveDsn(const char* path, int exists, int isAccessDsn) {
    Begin("Summary");
    Add("active DSN file ");
    Add(path);
    Add(exists ? ", " : ", missing, ");
    Add(isAccessDsn ? "an Access DSN" : "not an Access DSN");
    End();
}

void LogSummaryDatabaseDriver(const char* value) {
    Begin("Summary");
    Add("DatabaseDriver ");
    Add(value != nullptr ? value : "cannot be read");
    End();
}

void LogSummaryFileAt(const char* path, int exists) {
    Begin("Summary");
    Add(path);
    Add(exists ? ": a file lies there" : ": no file");
    End();
}

void LogUsageShown(void) {
    verdict = "Usage text shown: the command line was not accepted.";
}

void LogEndRun(int exitCode) {
    if (!LogEndBegins()) return;
    Begin("Summary");
    Add("TARNService ");
    Add(lastServiceState == 0 ? "not looked at" : StateName(lastServiceState));
    if (lastServiceState == OS_SERVICE_STOPPED) {
        Add(", exit code ");
        AddNumber(lastServiceExitCode, 1);
    }
    Add(" (as last seen)");
    End();

    const char* said = verdict;
    if (said == nullptr) said = exitCode == 0 ? "Finished" : aborted ? "Action aborted." : "Failed; nothing to undo.";
    Plain("Verdict: ", said);
    BeginPlain();
    Add("=== End of run, exit code ");
    AddSigned(exitCode);
    Add(" ===");
    End();
    OsCloseFile(logFile);
    logFile = nullptr;
    endBegun = 0;
}
