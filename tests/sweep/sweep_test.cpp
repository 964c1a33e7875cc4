// The standing fault sweep: every seam call of a run is failed in turn, on a
// fresh machine each time; then every call of the unwind after a late
// failure; then a clean forward run and a /REVERT on every state that a
// failed unwind leaves; then the interrupt is raised at every call of a run
// and of an unwind, and the console is closed at every such call. After each
// run the machine must be in one of the states
// an administrator can trust (see CheckRun and docs/reliability.md).
#include "sweep_oracle.h"

// A stop of that form at every call of the clean run, or inTheUnwind at
// every call of the unwind after a failed final start (the close from that
// start's error box on, which it ends as refused: the unwind starts at once).
void Sweep::StopAtEachCall(const StopForm& form, bool inTheUnwind) {
    int unwindStart = 0;
    if (inTheUnwind) {
        LateFailureTrace(&unwindStart);
        ASSERT_GT(unwindStart, 0);
    }
    const std::vector<std::string>& calls = inTheUnwind ? lateTrace : trace;
    size_t first = !inTheUnwind ? 1 : form.closes ? unwindStart : unwindStart + 1;
    Tally tally;
    int reported = 0;
    for (size_t call = first; call <= calls.size(); call += Stride()) {
        Row row = StopRow(form, static_cast<int>(call), inTheUnwind);
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report(std::string(inTheUnwind ? "the start fails, then " : "") + form.atCall + " call " +
                   std::to_string(call) + " (" + calls[call - 1] + ")",
               row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures(inTheUnwind ? form.unwindFigures : form.figures, tally);
}

namespace {

// The routines the DSN swap and its undo call: the file routines.
bool IsFileCall(const std::string& traceLine) {
    static const char* const kFileRoutines[] = {"OsFileExists", "OsReadProfileString", "OsDeleteFile",
                                                "OsMoveFileReplacing", "OsLinkFile", "OsCopyFile",
                                                "OsFileAttributes", "OsSetFileAttributes"};
    for (const char* routine : kFileRoutines)
        if (RoutineOfCall(traceLine) == routine) return true;
    return false;
}

// The delete of the rollback journal, which comes right after its close.
bool IsJournalDelete(const std::vector<std::string>& trace, size_t i) {
    return trace[i] == "OsDeleteFile" && i > 0 && trace[i - 1] == "OsCloseFile Storeshift.journal";
}

// The calls (numbered from 1) of the DSN swap in a trace: the file calls
// after the service stop and before the next box (the switch-over's only
// file work is the swap); and those of its undo: the file calls after the
// run's last box, which only the swap's undo makes.
void SwapAndUndoCalls(const std::vector<std::string>& trace, std::vector<int>* swap, std::vector<int>* undo) {
    size_t stop = 0;
    while (stop < trace.size() && trace[stop] != "OsStopService") ++stop;
    size_t box = stop;
    while (box < trace.size() && trace[box] != "OsMessageBox") ++box;
    size_t lastBox = 0;
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i] == "OsMessageBox") lastBox = i;
    for (size_t i = stop; i < box; ++i)
        if (IsFileCall(trace[i]) && !IsJournalDelete(trace, i)) swap->push_back(static_cast<int>(i) + 1);
    for (size_t i = lastBox + 1; i < trace.size(); ++i)
        if (IsFileCall(trace[i]) && !IsJournalDelete(trace, i)) undo->push_back(static_cast<int>(i) + 1);
}

TEST_P(Sweep, FailEachCall) {
    Tally tally;
    int reported = 0;
    for (size_t call = 1; call <= trace.size(); call += Stride()) {
        Row row;
        row.faults = "* " + std::to_string(call) + "\n";
        row.failsAClose = IsClose(RoutineOfCall(trace[call - 1]));
        // Up to the move that would bring it in, nothing has moved it; with
        // one fault only, a later failure leaves nothing to fail its undo.
        row.mayLeaveNewDsn = !GetParam().revert && static_cast<int>(call) <= incomingMoveCall;
        row.faultsTheLog = OnlyTheLogCalls(trace[call - 1]);
        row.call = static_cast<int>(call);
        row.mayHaveDeletedExisting = PastTheDeletion(row.call);
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report("call " + std::to_string(call) + " (" + trace[call - 1] + ") fails", row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("each call fails", tally);
}

TEST_P(Sweep, FailEachCallOfTheUnwindThenRunAgain) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    ASSERT_GT(unwindStart, 0);
    ASSERT_GT(lateTrace.size(), static_cast<size_t>(unwindStart));

    Tally tally;
    Tally forwardAfter;
    Tally revertAfter;
    int reported = 0;
    for (size_t call = unwindStart + 1; call <= lateTrace.size(); call += Stride()) {
        Row row;
        row.faults = "OsStartService 1\n* " + std::to_string(call) + "\n";
        row.failsAClose = IsClose(RoutineOfCall(lateTrace[call - 1]));
        row.faultsTheLog = OnlyTheLogCalls(lateTrace[call - 1]);
        // The swap has replaced the active DSN file with the new one, and
        // its undo replaces that in turn: nothing leaves it at its own name.
        row.mayLeaveNewDsn = false;
        row.call = static_cast<int>(call);
        row.inTheUnwind = true;
        row.mayHaveDeletedExisting = PastTheDeletion(row.call);
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        std::string phase = "the start fails, then unwind call " + std::to_string(call) + " (" +
                            lateTrace[call - 1] + ") fails";
        Report(phase, row, outcome, &reported);

        if (outcome.result.exitCode == kExitFailure && !outcome.restored) {
            // What an administrator does next on what the unwind left: a
            // forward run either completes or refuses, changing nothing.
            ForgetRunFiles(outcome.machine);
            Snapshot leftover = TakeSnapshot(outcome.machine);
            Row again;
            // The unwind that failed left its journal: the next run
            // finishes that unwind first.
            again.earlierStart = GetParam().existingDatabase ? &afterDeletion : &initial;
            again.failsOnlyUnchanged = true;
            again.mayLeaveNewDsn = true;  // no fault: only a switch-over that never moved it leaves it
            Outcome forward = RunRow(outcome.machine, leftover, again, "OK\nYES\n", {}, false, false, kForwardAfterCopy);
            Count(forward, &forwardAfter);
            Report(phase + "; then a clean forward run", row, forward, &reported);
            RemoveFolder(forward.machine);
            again.failsOnlyUnchanged = false;
            again.mayLeaveNewDsn = false;
            Outcome revert = RunRow(outcome.machine, leftover, again, "YES\n", {"/REVERT"}, true, false, kRevertAfterCopy);
            Count(revert, &revertAfter);
            Report(phase + "; then a clean /REVERT", row, revert, &reported);
            RemoveFolder(revert.machine);
        }
        RemoveFolder(outcome.machine);
    }
    Figures("each unwind call fails", tally);
    Figures("a forward run on each leftover", forwardAfter);
    Figures("a revert run on each leftover", revertAfter);
}

TEST_P(Sweep, InterruptAtEachCall) { StopAtEachCall(kInterrupt, false); }

TEST_P(Sweep, InterruptAtEachCallOfTheUnwind) { StopAtEachCall(kInterrupt, true); }

// Every pair of failed calls of the DSN swap and its undo, as the run
// meets them: the first fault at a call of the swap (the final start
// failing or not) or of the undo of a complete swap (the final start
// failing); then, on the trace of that run, the second at every later call
// of the swap or its undo. Whatever the pair, the active DSN path holds a
// file, the Access DSN file is at the active path or its set-aside name,
// and the machine ends as it was or the console says "Rollback failed.".
TEST_P(Sweep, FailEachPairOfSwapCalls) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    std::vector<int> swapCalls;
    std::vector<int> undoCalls;
    SwapAndUndoCalls(lateTrace, &swapCalls, &undoCalls);
    ASSERT_FALSE(swapCalls.empty());
    ASSERT_FALSE(undoCalls.empty());
    std::vector<int> cleanSwapCalls;
    std::vector<int> cleanUndoCalls;
    SwapAndUndoCalls(trace, &cleanSwapCalls, &cleanUndoCalls);
    ASSERT_EQ(cleanSwapCalls, swapCalls);

    struct First {
        std::string prefix;  // the faults before the first one
        int call;
    };
    std::vector<First> firsts;
    for (int call : swapCalls) {
        firsts.push_back({"", call});
        firsts.push_back({"OsStartService 1\n", call});
    }
    for (int call : undoCalls) firsts.push_back({"OsStartService 1\n", call});

    Tally tally;
    int reported = 0;
    int number = 0;
    for (size_t at = 0; at < firsts.size(); at += Stride()) {
        const First& first = firsts[at];
        std::string faults = first.prefix + "* " + std::to_string(first.call) + "\n";
        std::string traced = root + "/pair-trace";
        RemoveFolder(traced);
        CopyMachine(base, traced);
        WriteFile(traced + "/faults", "trace\n" + faults);
        WriteFile(traced + "/messagebox.answers", Answers());
        RunStoreshift(traced, Arguments());
        std::vector<std::string> firstTrace = ReadLines(traced + "/seam-calls.log");
        RemoveFolder(traced);
        std::vector<int> seconds;
        SwapAndUndoCalls(firstTrace, &seconds, &seconds);
        for (int second : seconds) {
            if (second <= first.call) continue;
            Row row;
            row.mayHaveDeletedExisting = PastTheDeletion(first.call);
            row.faults = faults + "* " + std::to_string(second) + "\n";
            // Until the swap has replaced, the new DSN file is at its own
            // name; the forward undo of a complete swap replaces it.
            row.mayLeaveNewDsn = !GetParam().revert && first.call <= incomingMoveCall;
            Outcome outcome =
                RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true, ++number);
            Count(outcome, &tally);
            Report("calls " + std::to_string(first.call) + " (" + firstTrace[first.call - 1] + ") and " +
                       std::to_string(second) + " (" + firstTrace[second - 1] + ") fail",
                   row, outcome, &reported);
            RemoveFolder(outcome.machine);
        }
    }
    EXPECT_GT(tally.runs, 0);
    Figures("each pair of swap and undo calls fails", tally);
}

TEST_P(Sweep, CloseAtEachCall) { StopAtEachCall(kClose, false); }

TEST_P(Sweep, CloseAtEachCallOfTheUnwind) { StopAtEachCall(kClose, true); }

// The close before the last step's error box is shown: no box at all after
// the confirmation, the unwind runs, and nobody had to answer.
TEST_P(Sweep, CloseDuringTheLastStepShowsNoErrorBox) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    ASSERT_GT(unwindStart, 1);
    Row row;
    row.mayHaveDeletedExisting = PastTheDeletion(unwindStart - 1);
    row.faults = StopFaults(kClose, unwindStart - 1, "OsStartService 1\n");
    row.interrupted = true;
    row.mayExitZero = false;
    row.unwindMustSucceed = true;
    row.closeCall = unwindStart - 1;
    Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true, 1);
    EXPECT_TRUE(outcome.problems.empty()) << Describe(outcome.problems) << outcome.result.console;
    EXPECT_TRUE(Contains(outcome.result.console, kRollbackSucceeded)) << outcome.result.console;
    std::vector<std::string> boxes = ReadLines(outcome.machine + "/messagebox.log");
    // The questions before it, and nothing after the close.
    EXPECT_EQ(boxes.size(), GetParam().existingDatabase ? 2u : 1u) << Describe(boxes);
    RemoveFolder(outcome.machine);
}

// A service request named as the fault file counts it ("OsStopService 2").
struct Request {
    std::string routine;
    int number;
};

std::string Named(const Request& request) { return request.routine + " " + std::to_string(request.number); }

// Every stop and start request of a trace, in order.
std::vector<Request> RequestsOf(const std::vector<std::string>& calls) {
    std::vector<Request> requests;
    int stops = 0;
    int starts = 0;
    for (const std::string& call : calls) {
        if (call == "OsStopService") requests.push_back({call, ++stops});
        if (call == "OsStartService") requests.push_back({call, ++starts});
    }
    return requests;
}

// How many calls of routine the first `upTo` calls of a trace hold.
int CountOf(const std::vector<std::string>& calls, const std::string& routine, size_t upTo) {
    int count = 0;
    for (size_t i = 0; i < upTo && i < calls.size(); ++i)
        if (calls[i] == routine) ++count;
    return count;
}

// Each call of the DSN swap and its undo that changes a name or an
// attribute is in turn carried out and still reports failure, as a file
// system filter driver or a lost network answer can make it: in a clean
// run, and in one whose final start fails, which takes the unwind through
// the undo's calls. What lies at the names decides, never the answer: the
// run ends as every other row of the sweep must.
TEST_P(Sweep, CarryOutEachSwapCallButReportFailure) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    std::vector<int> swapCalls;
    std::vector<int> undoCalls;
    SwapAndUndoCalls(lateTrace, &swapCalls, &undoCalls);
    struct Carried {
        std::string prefix;  // the faults before it
        const std::vector<std::string>* calls;
        int call;
    };
    std::vector<Carried> carried;
    for (int call : swapCalls) {
        carried.push_back({"", &trace, call});
        carried.push_back({"OsStartService 1\n", &lateTrace, call});
    }
    for (int call : undoCalls) carried.push_back({"OsStartService 1\n", &lateTrace, call});
    static const char* const kChanging[] = {"OsDeleteFile", "OsMoveFileReplacing", "OsLinkFile", "OsCopyFile",
                                            "OsSetFileAttributes"};
    Tally tally;
    int reported = 0;
    int number = 0;
    for (const Carried& each : carried) {
        std::string routine = RoutineOfCall((*each.calls)[each.call - 1]);
        bool changing = false;
        for (const char* name : kChanging) changing = changing || routine == name;
        if (!changing) continue;
        Row row;
        row.mayHaveDeletedExisting = PastTheDeletion(each.call);
        row.faults = each.prefix + routine + " " + std::to_string(CountOf(*each.calls, routine, each.call)) +
                     " carried-out\n";
        row.mayLeaveNewDsn = !GetParam().revert && each.call <= incomingMoveCall;
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true, ++number);
        Count(outcome, &tally);
        Report("call " + std::to_string(each.call) + " (" + routine + ") carried out, reported failed", row, outcome,
               &reported);
        RemoveFolder(outcome.machine);
    }
    EXPECT_GT(tally.runs, 0);
    Figures("each swap call carried out, reported failed", tally);
}

// Each stop and start request in turn is carried out and still reports
// failure, as Windows and Wine requests sometimes do: in a clean run; in a
// run whose reconfiguration then fails, so that the unwind has to undo the
// stop; and in the runs whose final start fails (refused, or not confirmed
// running: carried out, and the query after it fails), which take their
// unwind through every request of the undo. Whatever the request returned,
// the service ends where it began, or the console says "Rollback failed.".
TEST_P(Sweep, CarryOutEachRequestButReportFailure) {
    std::vector<Request> requests = RequestsOf(trace);
    ASSERT_EQ(requests.size(), 2u);
    size_t lastStart = 0;
    int firstStopCall = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i] == "OsStartService") lastStart = i + 1;
        if (trace[i] == "OsStopService" && firstStopCall == 0) firstStopCall = static_cast<int>(i) + 1;
    }
    int configRuns = CountOf(trace, "OsRunAndWait", trace.size());
    // The query that follows the final start request.
    int queryAfterStart = CountOf(trace, "OsQueryServiceStatus", lastStart) + 1;

    // Each row: the faults it starts from, and the request carried out.
    std::vector<std::pair<std::string, Request>> rows;
    for (const std::string& before : {std::string(), "OsRunAndWait " + std::to_string(configRuns) + "\n"})
        for (const Request& request : requests) rows.push_back({before, request});
    for (const std::string& late :
         {std::string("OsStartService 1\n"),
          "OsStartService 1 carried-out\nOsQueryServiceStatus " + std::to_string(queryAfterStart) + "\n"}) {
        // The late failure's own trace names the requests of its unwind.
        std::string machine = root + "/late-requests";
        CopyMachine(base, machine);
        WriteFile(machine + "/faults", "trace\n" + late);
        WriteFile(machine + "/messagebox.answers", Answers());
        RunResult result = RunStoreshift(machine, Arguments());
        EXPECT_EQ(result.exitCode, kExitFailure) << late << result.console;
        EXPECT_TRUE(Contains(result.console, kRollbackSucceeded)) << late << result.console;
        std::vector<Request> lateRequests = RequestsOf(ReadLines(machine + "/seam-calls.log"));
        RemoveFolder(machine);
        EXPECT_GT(lateRequests.size(), requests.size()) << late;
        for (const Request& request : lateRequests)
            if (!Contains(late, Named(request) + "\n") && !Contains(late, Named(request) + " "))
                rows.push_back({late, request});
    }

    Tally tally;
    int reported = 0;
    int number = 0;
    for (const auto& [before, request] : rows) {
        Row row;
        // Every request comes at or after the first stop.
        row.mayHaveDeletedExisting = PastTheDeletion(firstStopCall);
        row.faults = before + Named(request) + " carried-out\n";
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true, ++number);
        Count(outcome, &tally);
        Report("a request carried out but reported failed", row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("each request carried out, reported failed", tally);

    // A service that ends its process inside its stop control, which the
    // manager notices a poll after the failed request: a clean run, one
    // whose reconfiguration fails, and one whose final start is refused.
    // (Over an existing database this adds nothing to the rows above.)
    if (GetParam().existingDatabase) return;
    std::string ending = root + "/ends-in-stop";
    CopyMachine(base, ending);
    WriteFile(ending + "/services/TARNService/ends-in-stop", "");
    Snapshot endingInitial = TakeSnapshot(ending);
    Tally endingTally;
    for (const std::string& faults :
         {std::string(), "OsRunAndWait " + std::to_string(configRuns) + "\n", std::string("OsStartService 1\n")}) {
        Row row;
        row.faults = faults;
        Outcome outcome = RunRow(ending, endingInitial, row, Answers(), Arguments(), GetParam().revert, false, ++number);
        Count(outcome, &endingTally);
        Report("the service ends inside its stop control", row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    RemoveFolder(ending);
    Figures("the service ends inside its stop control", endingTally);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Sweep, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<RunKind>& kind) { return std::string(kind.param.name); });

}  // namespace
