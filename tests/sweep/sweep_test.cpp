// The standing fault sweep: every seam call of a run is failed in turn, on a
// fresh machine each time; then every call of the unwind after a late
// failure; then a clean forward run and a /REVERT on every state that a
// failed unwind leaves; then the interrupt is raised at every call of a run
// and of an unwind, and the console is closed at every such call. After each
// run the machine must be in one of the states
// an administrator can trust (see CheckRun and docs/reliability.md).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include <string>
#include <utility>
#include <vector>

#include "catalogue_entries.h"
#include "run_storeshift.h"
#include "scenario.h"
#include "step_map.h"
#include "sweep_machine.h"
#include "testbed_machine.h"

namespace {

const int kExitFailure = 255;  // -1, as Linux reports it
const char kStoredUser[] = "admin";
const char kRollbackFailed[] = "Rollback failed.";
const char kRollbackSucceeded[] = "Rollback succeeded.";
// The run log, beside Storeshift.exe in the product's folder.
const char kRunLog[] = "drive_c/Program Files/Vantrel/TARN/Storeshift.log";
const char kSectionMark[] = "=== Storeshift run ";
const char kStoredPassword[] = "s3cret";
const char kGivenPassword[] = "g1ven";
// Rows whose problems are spelled out in full; the rest are only counted.
const int kReportedRows = 30;
// The copies for the runs on a leftover state, numbered apart from the calls.
const int kForwardAfterCopy = 100000;
const int kRevertAfterCopy = 100001;

struct RunKind {
    const char* name;
    bool revert;
    bool credentials;  // the product holds a stored user name and password
    int polls;         // status queries that still find the stop and the start pending
    bool hostCache;    // forward: /LHCONMSDE; revert: the migration before it had it
    bool noHardLinks = false;       // the machine's volumes have no hard links (FAT): the swap copies
    bool givenCredentials = false;  // /ACCESSUSER: and /ACCESSPWD: on the command line
    bool existingDatabase = false;  // forward over an LS20 already there, the overwrite agreed
};

void PrintTo(const RunKind& kind, std::ostream* out) { *out << kind.name; }

const RunKind kKinds[] = {
    {"forward", false, false, 0, false},
    {"forward_cache", false, false, 0, true},
    {"forward_credentials", false, true, 0, false},
    {"forward_credentials_cache", false, true, 0, true},
    {"forward_polls", false, false, 2, false},
    {"forward_polls_cache", false, false, 2, true},
    {"forward_credentials_polls", false, true, 2, false},
    {"forward_credentials_polls_cache", false, true, 2, true},
    {"forward_long_polls", false, false, 5, false},
    {"forward_over_existing", false, false, 0, false, false, false, true},
    {"forward_over_existing_credentials_polls_cache", false, true, 2, true, false, false, true},
    {"forward_without_hard_links", false, true, 2, true, true},
    {"forward_given_credentials", false, true, 0, false, false, true},
    {"revert", true, false, 0, true},
    {"revert_credentials", true, true, 0, true},
    {"revert_polls", true, false, 2, true},
    {"revert_credentials_polls", true, true, 2, true},
    {"revert_long_polls", true, false, 5, true},
    // Migrated without /LHCONMSDE: the cache was never on the instance.
    {"revert_after_plain_migration", true, false, 0, false},
    {"revert_credentials_polls_after_plain_migration", true, true, 2, false},
    {"revert_without_hard_links", true, true, 2, true, true},
    {"revert_given_credentials", true, true, 0, true, false, true},
};

const char kStoppingLine[] = "Stopping TARNService.";
const char kStartingLine[] = "Starting TARNService.";
const char kRollbackAttempt[] = "Attempting to roll back changes...";

// The caption and text of the box of that catalogue name ("STOP_FAILED").
Box CatalogueBox(const std::string& name) {
    Box box;
    box.caption = CatalogueText(CatalogueId("MSG_" + name + "_CAPTION"));
    box.text = CatalogueText(CatalogueId("MSG_" + name + "_TEXT"));
    return box;
}

// Equal caption and text; where a load of the catalogue was made to fail,
// the text it would have loaded may be empty.
bool SameBox(const Box& shown, const Box& expected, bool loadsMayFail) {
    bool caption = shown.caption == expected.caption || (loadsMayFail && shown.caption.empty());
    bool text = shown.text == expected.text || (loadsMayFail && shown.text.empty());
    return caption && text;
}

std::string DescribeBoxes(const std::vector<Box>& boxes) {
    std::string text;
    for (const Box& box : boxes) text += "  [" + box.caption + "] " + box.text + " (" + box.answer + ")\n";
    return text.empty() ? "  none\n" : text;
}

bool IsConsoleOrLoad(const std::string& routine) {
    return routine == "OsLoadString" || routine == "OsWriteConsoleWide" || routine == "OsWriteConsoleNarrow";
}

// Every call of a phase, or every Nth where STORESHIFT_SWEEP_STRIDE says
// so: the whole-process runs of this suite (tests/CMakeLists.txt), there to
// catch tests that lean on each other, take a sample of the rows that the
// test-by-test runs make in full.
size_t Stride() {
    const char* text = getenv("STORESHIFT_SWEEP_STRIDE");
    long stride = text != nullptr ? strtol(text, nullptr, 10) : 1;
    return stride > 1 ? static_cast<size_t>(stride) : 1;
}

std::vector<std::string> ConsoleLines(const std::string& console) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < console.size()) {
        size_t end = console.find('\n', from);
        if (end == std::string::npos) end = console.size();
        // Redirected console output ends its lines with CR LF, as Windows'.
        size_t length = end - from;
        if (length > 0 && console[end - 1] == '\r') --length;
        lines.push_back(console.substr(from, length));
        from = end + 1;
    }
    return lines;
}

// A service's progress line: its announcement and the dots of its polls.
bool IsServiceLine(const std::string& line) {
    for (const char* announcement : {kStoppingLine, kStartingLine}) {
        size_t length = strlen(announcement);
        if (line.compare(0, length, announcement) == 0 && line.find_first_not_of('.', length) == std::string::npos)
            return true;
    }
    return false;
}

std::string Describe(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool IsClose(const std::string& routine) {
    return routine == "OsCloseKey" || routine == "OsCloseService" || routine == "OsCloseFile";
}

// The seam routines that only the run log calls: one of them failing may
// cost the log a line, its place or the whole section, and nothing else.
bool OnlyTheLogCalls(const std::string& routine) {
    static const char* const kLogRoutines[] = {"OsProgramPath", "OsTempFolder", "OsWindowsVersion",
                                               "OsOpenForAppend", "OsCreateFile", "OsWriteFile",
                                               "OsReadFile", "OsFileSize", "OsMoveFileReplacing"};
    for (const char* name : kLogRoutines)
        if (routine == name) return true;
    return false;
}

// The lines of the log's last section, without their line ends.
std::vector<std::string> LastSection(const std::string& log) {
    std::vector<std::string> lines;
    size_t start = log.rfind(kSectionMark);
    if (start == std::string::npos) return lines;
    size_t at = start;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// How the runs of one phase ended.
struct Tally {
    int runs = 0;
    int target = 0;                  // exit 0, in the target state
    int restored = 0;                // exit -1, the machine as it was
    int rollbackFailed = 0;          // exit -1, "Rollback failed.", not restored
    int rollbackFailedRestored = 0;  // exit -1, "Rollback failed." though restored
    int violations = 0;
};

// One run to make and judge.
struct Row {
    std::string faults;           // the fault file
    bool failsAClose = false;     // a failed close may leave its one handle open
    bool interrupted = false;     // only an interrupt: nothing may fail the unwind
    bool mayExitZero = true;      // false: interrupted before the last step had finished
    bool unwindMustSucceed = false;
    bool mayLeaveNewDsn = false;      // the switch-over cannot have moved the new DSN file
    bool failsOnlyUnchanged = false;  // a failure must leave everything as it was
    bool faultsTheLog = false;        // the fault strikes a call only the run log makes
    int closeCall = 0;                // the console closes before this call: no box after it
    int call = 0;                     // the call failed or interrupted, in its trace (1-based)
    bool inTheUnwind = false;         // that call is one of the unwind after a failed final start
    bool mayHaveDeletedExisting = false;  // past the agreed deletion of an existing database
};

struct Outcome {
    RunResult result;
    std::string machine;
    bool restored = false;
    bool target = false;
    std::vector<std::string> problems;
};

class Sweep : public testing::TestWithParam<RunKind> {
protected:
    void SetUp() override {
        const RunKind& kind = GetParam();
        root = MakeTemporaryFolder(std::string("storeshift-sweep-") + kind.name);
        ASSERT_FALSE(root.empty());
        base = root + "/template";

        TestbedMachineOptions options;
        options.haveCredentials = kind.credentials;
        options.user = kStoredUser;
        options.password = "s3cret";
        if (kind.polls > 0) {
            options.stopPolls = kind.polls;
            options.startPolls = kind.polls;
        }
        if (kind.existingDatabase) options.existingDatabases = {"LS20"};
        std::string error;
        ASSERT_EQ(TestbedCreateMachine(base.c_str(), options, &error), 1) << error;
        if (kind.noHardLinks) WriteFile(base + "/no-hard-links", "");
        // Every run of this kind must leave no copy of the stored password.
        NameSecretsToFind(base, kind.credentials ? options.password : "", Arguments());
        accessDsn = ReadFileOr(base + "/" + kActiveDsn, "<missing>");
        accessDatabase = ReadFileOr(base + "/" + kAccessDatabase, "<missing>");

        if (kind.revert) {
            // The revert starts where a clean forward run left the machine.
            WriteFile(base + "/messagebox.answers", "OK\n");
            std::vector<std::string> migration;
            if (kind.hostCache) migration.push_back("/LHCONMSDE");
            RunResult migrated = RunStoreshift(base, migration);
            ASSERT_EQ(migrated.exitCode, 0) << migrated.console;
            ASSERT_EQ(migrated.errors, "");
            msdeDsn = ReadFileOr(base + "/" + kActiveDsn, "<missing>");
            ForgetRunFiles(base);
        }
        initial = TakeSnapshot(base);
        if (kind.credentials) secrets.push_back(kStoredPassword);
        if (kind.givenCredentials) secrets.push_back(kGivenPassword);

        // The clean run: its trace numbers the calls, its end is the target.
        std::string clean = root + "/clean";
        CopyMachine(base, clean);
        WriteFile(clean + "/faults", "trace\n");
        WriteFile(clean + "/messagebox.answers", Answers());
        RunResult result = RunStoreshift(clean, Arguments());
        ASSERT_EQ(result.exitCode, 0) << result.console;
        ASSERT_EQ(result.errors, "");
        ASSERT_EQ(ReadFileOr(clean + "/handle-leaks.log", ""), "");
        trace = ReadLines(clean + "/seam-calls.log");
        ASSERT_GT(trace.size(), 10u);
        cleanBoxes = ReadBoxes(clean);
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i] == "OsMessageBox") cleanBoxCalls.push_back(static_cast<int>(i) + 1);
        ASSERT_EQ(cleanBoxes.size(), cleanBoxCalls.size());
        steps = &StepsOf(kind.revert ? kRevertShape : kind.existingDatabase ? kForwardOverExistingShape : kForwardShape);
        std::string problem;
        stepOf = MapCallsToSteps(trace, *steps, &problem);
        ASSERT_FALSE(stepOf.empty()) << problem << "\n" << Describe(trace);
        target = TakeSnapshot(clean);
        if (!kind.revert) msdeDsn = ReadFileOr(clean + "/" + kActiveDsn, "<missing>");
        std::vector<std::string> off;
        ASSERT_TRUE(ReachedTarget(clean, kind.revert, &off)) << Describe(off);
        RemoveFolder(clean);

        // The last step ends with the status query that finds the service
        // running again.
        for (size_t i = 0; i < trace.size(); ++i)
            if (trace[i] == "OsQueryServiceStatus") lastStepCall = static_cast<int>(i) + 1;
        ASSERT_GT(lastStepCall, 0);

        // Forward, the swap's replace brings the new DSN file in: the first
        // replacing move of the run.
        for (size_t i = 0; i < trace.size() && !kind.revert && incomingMoveCall == 0; ++i)
            if (trace[i] == "OsMoveFileReplacing") incomingMoveCall = static_cast<int>(i) + 1;
        ASSERT_TRUE(kind.revert || incomingMoveCall > 0);

        // An agreed overwrite deletes the existing database for good: a run
        // that fails after it leaves the machine as before but for that
        // database (made here by a run whose creation fails).
        if (kind.existingDatabase) {
            existsBoxCall = cleanBoxCalls.size() > 1 ? cleanBoxCalls[1] : 0;
            std::string deleted = root + "/deleted";
            CopyMachine(base, deleted);
            std::string results = deleted + "/" + kTestbedFolder + "/support-results.txt";
            WriteFile(results, "CreateDatabaseOnSQL 5\n");
            WriteFile(deleted + "/messagebox.answers", Answers());
            RunResult failed = RunStoreshift(deleted, Arguments());
            ASSERT_EQ(failed.exitCode, kExitFailure) << failed.console;
            remove(results.c_str());
            afterDeletion = TakeSnapshot(deleted);
            ASSERT_NE(CompareSnapshots(initial, afterDeletion), "");
            RemoveFolder(deleted);
        }

    }

    void TearDown() override { RemoveFolder(root); }

    std::vector<std::string> Arguments() const {
        std::vector<std::string> arguments;
        if (GetParam().revert) arguments.push_back("/REVERT");
        if (GetParam().hostCache && !GetParam().revert) arguments.push_back("/LHCONMSDE");
        if (GetParam().givenCredentials) {
            arguments.push_back("/ACCESSUSER:admin");
            arguments.push_back(std::string("/ACCESSPWD:") + kGivenPassword);
        }
        return arguments;
    }

    std::string Answers() const {
        if (GetParam().revert) return "YES\n";
        return GetParam().existingDatabase ? "OK\nYES\n" : "OK\n";
    }

    // What the user must be told after an interrupt just before call (of
    // the clean run): the last box, whether the run completes, whether the
    // unwind runs, and for a service wait that reads it, the dots its line
    // must end with.
    struct Told {
        std::string box;        // catalogue name of the last box
        bool completes = false; // exit 0 with the completion box
        UnwindWhenFailed unwind = kNoUnwind;
        const char* waitLine = nullptr;  // the wait's announcement, when it reads the interrupt
        int dots = 0;
        bool askedFirst = false;  // a question still to come is asked; its answer is then refused
    };

    // The poll dots of the step: console writes followed by the next poll's
    // tick count are dots of a poll that found the service still pending.
    bool PendingDot(int index) const {
        return trace[index] == "OsWriteConsoleNarrow" && index + 1 < static_cast<int>(trace.size()) &&
               trace[index + 1] == "OsTickCount" && stepOf[index + 1] == stepOf[index];
    }

    Told FromStep(int step) const {
        Told told;
        const Step& s = (*steps)[step];
        told.box = s.box;
        told.unwind = s.unwind;
        told.completes = s.interrupt == kCompletes;
        return told;
    }

    // The step after `step` that reads the interrupt at its boundary and
    // shows a box of its own.
    Told NextStep(int step) const {
        for (size_t next = step + 1; next < steps->size(); ++next)
            if ((*steps)[next].box[0] != '\0' && (*steps)[next].interrupt != kPassesOn)
                return FromStep(static_cast<int>(next));
        Told told;
        told.completes = true;
        return told;
    }

    Told AfterInterrupt(int call) const {
        int index = call - 1;
        int step = stepOf[index];
        const Step& s = (*steps)[step];
        switch (s.interrupt) {
        case kAborts: {
            Told told;
            told.box = "ABORTED";
            told.askedFirst = true;
            return told;
        }
        case kFailsTheStep: {
            // The step reads it when its STORECTL run has ended and the run
            // log has its line: an interrupt recorded after that (at a
            // later write of the log, say) is read at the next boundary.
            int readAt = -1;
            for (int i = 0; i < static_cast<int>(trace.size()); ++i)
                if (stepOf[i] == step && RoutineOfCall(trace[i]) == "OsRunAndWait") readAt = i;
            if (readAt >= 0 && readAt + 1 < static_cast<int>(trace.size()) && trace[readAt + 1] == "OsWriteFile")
                ++readAt;
            if (readAt >= 0 && index > readAt) return NextStep(step);
            return FromStep(step);
        }
        case kCompletes:
            return FromStep(step);
        case kFailsWhilePending:
        case kFailsUntilLineEnd: {
            // A poll's check comes right after its dot: the first pending
            // poll at or after the call reads it, and the line ends there.
            int dots = 0;
            int lineEnd = -1;
            for (int i = 0; i < static_cast<int>(trace.size()); ++i) {
                if (stepOf[i] != step || trace[i] != "OsWriteConsoleNarrow") continue;
                lineEnd = i;
                if (PendingDot(i) || i + 1 >= static_cast<int>(trace.size()) || trace[i + 1] != "OsWriteConsoleNarrow")
                    ++dots;
                if (PendingDot(i) && i >= index) {
                    Told told = FromStep(step);
                    told.waitLine = s.interrupt == kFailsWhilePending ? kStoppingLine : kStartingLine;
                    told.dots = dots;
                    return told;
                }
            }
            if (s.interrupt == kFailsUntilLineEnd && index <= lineEnd) return FromStep(step);
            return NextStep(step);
        }
        case kNextStep:
        case kPassesOn:
            return NextStep(step);
        }
        return Told();
    }

    // The box, the boxes before it and the console lines of the unwind.
    void CheckWhatTheUserIsTold(const Row& row, Outcome* outcome) const {
        if (row.call == 0) return;
        const RunResult& result = outcome->result;
        std::vector<Box> shown = ReadBoxes(outcome->machine);
        std::vector<std::string> problems;
        const std::vector<std::string>& calls = row.inTheUnwind ? lateTrace : trace;
        std::string routine = RoutineOfCall(calls[row.call - 1]);
        bool loadsMayFail = !row.interrupted && routine == "OsLoadString";
        bool consoleMayBreak = !row.interrupted && IsConsoleOrLoad(routine);

        std::vector<Box> expected;
        bool mustUnwind = false;
        bool mayUnwind = false;
        bool exitZero = false;
        std::string why;
        if (row.inTheUnwind) {
            // Nothing the unwind does shows a box.
            expected = lateBoxes;
            mustUnwind = true;
        } else {
            int step = stepOf[row.call - 1];
            why = std::string("call ") + std::to_string(row.call) + " belongs to \"" + (*steps)[step].name + "\"";
            Told told;
            if (row.interrupted) {
                told = AfterInterrupt(row.call);
            } else if (result.exitCode == 0) {
                told.completes = true;
            } else {
                told = FromStep(step);
                if (told.box.empty()) {
                    problems.push_back("exit -1 after a failed " + routine + ", which changes nothing the user sees (" +
                                       why + ")");
                    told.box = "?";
                }
            }
            if (told.completes) {
                expected = cleanBoxes;
                exitZero = true;
            } else {
                // The boxes the clean run had shown before that call (the one
                // at the call may have failed to appear), then the step's.
                for (size_t i = 0; i < cleanBoxCalls.size() && cleanBoxCalls[i] < row.call; ++i)
                    expected.push_back(cleanBoxes[i]);
                // The run log's line for a box comes before its answer is
                // read: an interrupt recorded there is read with that answer.
                bool justAnswered = row.call >= 2 && calls[row.call - 1] == "OsWriteFile" &&
                                    calls[row.call - 2] == "OsMessageBox";
                if (told.askedFirst && !justAnswered) {
                    // Read right after the next question's answer.
                    for (size_t i = 0; i < cleanBoxCalls.size(); ++i)
                        if (cleanBoxCalls[i] >= row.call) {
                            if (cleanBoxes[i].buttons != "OK") expected.push_back(cleanBoxes[i]);
                            break;
                        }
                } else if (shown.size() == expected.size() + 2) {
                    for (size_t i = 0; i < cleanBoxCalls.size(); ++i)
                        if (cleanBoxCalls[i] == row.call) expected.push_back(cleanBoxes[i]);
                }
                expected.push_back(CatalogueBox(told.box));
                mustUnwind = told.unwind == kUnwinds;
                mayUnwind = told.unwind == kMayUnwind;
            }
            if (told.waitLine != nullptr && row.interrupted) {
                std::string line = told.waitLine + std::string(told.dots, '.');
                size_t at = result.console.find(told.waitLine);
                std::string actual = at == std::string::npos ? "<none>"
                                                             : result.console.substr(at, result.console.find_first_of("\r\n", at) - at);
                if (actual != line)
                    problems.push_back("the wait did not end at the next poll: \"" + actual + "\" instead of \"" + line +
                                       "\" (" + why + ")");
            }
            if (exitZero != (result.exitCode == 0))
                problems.push_back(std::string(exitZero ? "exit -1" : "exit 0") + " where the run must " +
                                   (exitZero ? "complete" : "fail") + " (" + why + ")");
        }

        // Once the console closes no box is shown; CheckNoBoxAfterTheClose
        // holds those rows to that.
        bool sameBoxes = row.closeCall > 0 || shown.size() == expected.size();
        for (size_t i = 0; row.closeCall == 0 && sameBoxes && i < shown.size(); ++i)
            sameBoxes = SameBox(shown[i], expected[i], loadsMayFail);
        if (!sameBoxes)
            problems.push_back("boxes shown:\n" + DescribeBoxes(shown) + "instead of:\n" + DescribeBoxes(expected) +
                               (why.empty() ? "" : "(" + why + ")"));

        if (!consoleMayBreak) {
            std::vector<std::string> lines = ConsoleLines(result.console);
            size_t attempt = lines.size();
            int attempts = 0;
            for (size_t i = 0; i < lines.size(); ++i)
                if (lines[i] == kRollbackAttempt && attempts++ == 0) attempt = i;
            bool unwound = attempts > 0;
            if (attempts > 1) problems.push_back("the unwind was announced more than once");
            if (unwound && !mustUnwind && !mayUnwind)
                problems.push_back("an unwind after a failure before the first change (" + why + ")");
            if (!unwound && mustUnwind) problems.push_back("no unwind on the console although changes were made");
            if (unwound) {
                const std::string& last = lines.back();
                if (last != kRollbackSucceeded && last != kRollbackFailed)
                    problems.push_back("the console does not end with the unwind's outcome");
                for (size_t i = attempt + 1; i + 1 < lines.size(); ++i)
                    if (!IsServiceLine(lines[i]))
                        problems.push_back("a line in the unwind that is no service's progress: \"" + lines[i] + "\"");
            }
        }
        for (const std::string& problem : problems) outcome->problems.push_back(problem);
    }

    // The state a complete run of that direction leaves, told by its facts
    // (used where no clean run of the same start exists).
    bool ReachedTarget(const std::string& machine, bool revert, std::vector<std::string>* off) const {
        std::string active = ReadFileOr(machine + "/" + kActiveDsn, "<missing>");
        std::string driver = ReadFileOr(machine + "/" + kDriverValue, "<missing>");
        std::string state = ReadFileOr(machine + "/" + kServiceState, "<missing>");
        while (!state.empty() && (state.back() == '\n' || state.back() == '\r')) state.pop_back();
        size_t before = off->size();
        if (state != "running") off->push_back("the service is " + state);
        if (revert) {
            if (active != accessDsn) off->push_back("the active DSN file is not the Access DSN");
            if (ReadFileOr(machine + "/" + kAccessDsn, "<missing>") != "<missing>")
                off->push_back("a file is left at the Access DSN's set-aside name");
            if (!Contains(driver, "TarnAccess.dll")) off->push_back("DatabaseDriver is " + driver);
        } else {
            if (active != msdeDsn) off->push_back("the active DSN file is not the MSDE DSN");
            if (ReadFileOr(machine + "/" + kAccessDsn, "<missing>") != accessDsn)
                off->push_back("the Access DSN file is not at its set-aside name");
            if (ReadFileOr(machine + "/" + kMsdeDsn, "<missing>") != "<missing>")
                off->push_back("a file is left at the MSDE DSN's name");
            if (!Contains(driver, "TarnMsde.dll")) off->push_back("DatabaseDriver is " + driver);
            std::string copied = ReadFileOr(machine + "/" + kMsdeDatabase, "");
            if (DatabaseRecords(copied) != DatabaseRecords(accessDatabase))
                off->push_back("the MSDE database does not hold the Access records");
        }
        return off->size() == before;
    }

    // Restored: every file as `before`; when mayLeaveNewDsn, but for the
    // new DSN file that a forward run leaves at its own name when its
    // switch-over never moved it (the database creation's undo leaves DSN
    // files alone).
    bool Restored(const Snapshot& before, const std::string& machine, bool mayLeaveNewDsn,
                  std::string* differences) const {
        Snapshot after = TakeSnapshot(machine);
        // The one thing a revert's unwind cannot put back: the support
        // library cannot say where the cache was, so the undo of the cache
        // switch rebuilds it on the instance even after a migration that
        // never put it there.
        auto cache = after.find(kLocalHostCache);
        if (GetParam().revert && !GetParam().hostCache && cache != after.end() && before.count(kLocalHostCache) &&
            Contains(cache->second, "VANTREL_LUMASET") && !Contains(before.at(kLocalHostCache), "VANTREL_LUMASET"))
            cache->second = before.at(kLocalHostCache);
        auto leftDsn = after.find(kMsdeDsn);
        if (mayLeaveNewDsn && before.count(kMsdeDsn) == 0 && leftDsn != after.end() && leftDsn->second == msdeDsn)
            after.erase(leftDsn);
        *differences = CompareSnapshots(before, after);
        return differences->empty();
    }

    // What must hold after any run, whatever failed.
    void CheckInvariants(const std::string& machine, const Row& row, const Snapshot& before,
                         Outcome* outcome) const {
        int code = outcome->result.exitCode;
        if (code != 0 && code != kExitFailure)
            outcome->problems.push_back("exit code " + std::to_string(code) + " (a crash, a signal or no run)");
        if (ReadFileOr(machine + "/" + kActiveDsn, "<missing>") == "<missing>")
            outcome->problems.push_back("no active DSN file");
        bool hadAccessDsn = before.count(kActiveDsn) && before.at(kActiveDsn) == accessDsn;
        hadAccessDsn = hadAccessDsn || (before.count(kAccessDsn) && before.at(kAccessDsn) == accessDsn);
        if (hadAccessDsn && ReadFileOr(machine + "/" + kActiveDsn, "") != accessDsn &&
            ReadFileOr(machine + "/" + kAccessDsn, "") != accessDsn)
            outcome->problems.push_back("the Access DSN file is neither active nor set aside");
        if (ReadFileOr(machine + "/" + kAccessDatabase, "<missing>") != accessDatabase)
            outcome->problems.push_back("the Access database is gone or changed");
        // The stored user name never travels without its own password: with
        // another one it would configure the product for the Access data
        // with a wrong password. (A pair given on the command line takes
        // the stored pair's place, the stored user's name included.)
        for (const std::string& run : ReadLines(machine + "/" + kStoreCtlRuns))
            if (!GetParam().givenCredentials && Contains(run, "\tuser=" + std::string(kStoredUser) + "\t") && !Contains(run, "\tpassword=matches\t"))
                outcome->problems.push_back("STORECTL got the stored user name without its password: " + run);
        std::string leftInMemory = SecretsLeftInMemory(machine);
        if ((GetParam().credentials || GetParam().givenCredentials) && !leftInMemory.empty())
            outcome->problems.push_back(leftInMemory);
        std::vector<std::string> leaks = ReadLines(machine + "/handle-leaks.log");
        size_t allowed = row.failsAClose ? 1 : 0;
        if (leaks.size() > allowed) outcome->problems.push_back("handles left open:\n  " + Describe(leaks));
    }

    // The run log: present, its last section ending in the console's
    // verdict and naming the failed step or undo; and no password in any
    // file of the machine.
    void CheckLog(const std::string& machine, const Row& row, Outcome* outcome) const {
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes = ReadFileOr(entry.path().string(), "");
            for (const std::string& secret : secrets)
                if (Contains(bytes, secret))
                    outcome->problems.push_back("a password in " + fs::relative(entry.path(), machine).string());
        }
        if (row.faultsTheLog) return;
        std::vector<std::string> section = LastSection(ReadFileOr(machine + "/" + kRunLog, ""));
        if (section.empty()) {
            outcome->problems.push_back("no section in the run log");
            return;
        }
        const std::string& console = outcome->result.console;
        std::string verdict;
        bool stepFailed = false;
        bool undoFailed = false;
        for (const std::string& line : section) {
            if (line.rfind("Verdict: ", 0) == 0) verdict = line.substr(9);
            if (Contains(line, " Step failed: ")) stepFailed = true;
            if (Contains(line, " Undo failed: Rollback")) undoFailed = true;
        }
        bool aborted = verdict == "Action aborted.";
        if (outcome->result.exitCode == 0 && verdict != "Finished")
            outcome->problems.push_back("exit 0, the log's verdict \"" + verdict + "\"");
        if (Contains(console, kRollbackFailed) && verdict != kRollbackFailed)
            outcome->problems.push_back("\"Rollback failed.\", the log's verdict \"" + verdict + "\"");
        if (Contains(console, kRollbackSucceeded) && verdict != kRollbackSucceeded)
            outcome->problems.push_back("\"Rollback succeeded.\", the log's verdict \"" + verdict + "\"");
        // A failed console write may lose the unwind's last line, never
        // its first and the log's verdict both.
        bool unwound = Contains(console, "Attempting to roll back");
        if (unwound && verdict != kRollbackFailed && verdict != kRollbackSucceeded)
            outcome->problems.push_back("an unwind, the log's verdict \"" + verdict + "\"");
        if (outcome->result.exitCode == kExitFailure && !unwound && !Contains(console, "Rollback ") && !aborted &&
            verdict != "Failed; nothing to undo.")
            outcome->problems.push_back("exit -1 without an unwind, the log's verdict \"" + verdict + "\"");
        if (outcome->result.exitCode == kExitFailure && !aborted && !stepFailed)
            outcome->problems.push_back("the log names no failed step");
        if (verdict == kRollbackFailed && !undoFailed) outcome->problems.push_back("the log names no failed undo");
    }

    // Runs one row on a fresh copy of `start` and judges it. The copy stays
    // for the caller (outcome->machine), who removes it.
    Outcome RunRow(const std::string& start, const Snapshot& before, const Row& row, const std::string& answers,
                   const std::vector<std::string>& arguments, bool revert, bool exactTarget, int number) const {
        Outcome outcome;
        outcome.machine = root + "/run-" + std::to_string(number);
        RemoveFolder(outcome.machine);
        CopyMachine(start, outcome.machine);
        ForgetRunFiles(outcome.machine);
        WriteFile(outcome.machine + "/faults", row.faults);
        WriteFile(outcome.machine + "/messagebox.answers", answers);
        outcome.result = RunStoreshift(outcome.machine, arguments);

        CheckInvariants(outcome.machine, row, before, &outcome);
        CheckLog(outcome.machine, row, &outcome);
        const std::string& console = outcome.result.console;
        bool rollbackFailed = Contains(console, kRollbackFailed);
        std::string differences;
        outcome.restored = Restored(before, outcome.machine, row.mayLeaveNewDsn, &differences);
        std::string fromDeletion;
        if (!outcome.restored && row.mayHaveDeletedExisting &&
            Restored(afterDeletion, outcome.machine, row.mayLeaveNewDsn, &fromDeletion))
            outcome.restored = true;
        if (outcome.result.exitCode == 0) {
            std::vector<std::string> off;
            if (exactTarget) {
                std::string fromTarget = CompareSnapshots(target, TakeSnapshot(outcome.machine));
                if (!fromTarget.empty()) off.push_back("not the state a clean run leaves:\n" + fromTarget);
            } else {
                ReachedTarget(outcome.machine, revert, &off);
            }
            outcome.target = off.empty();
            if (!off.empty()) outcome.problems.push_back("exit 0, but " + Describe(off));
            if (!row.mayExitZero) outcome.problems.push_back("exit 0 although interrupted before the last step ended");
        } else if (outcome.result.exitCode == kExitFailure) {
            if (!outcome.restored && !rollbackFailed)
                outcome.problems.push_back("exit -1, not restored and no \"Rollback failed.\":\n" + differences);
            if (row.failsOnlyUnchanged && !outcome.restored)
                outcome.problems.push_back("exit -1 after changing the machine:\n" + differences);
            if (row.interrupted && rollbackFailed)
                outcome.problems.push_back("an interrupt alone made the unwind fail");
            if (row.unwindMustSucceed && (!outcome.restored || !Contains(console, kRollbackSucceeded)))
                outcome.problems.push_back("an interrupt during the unwind kept it from ending restored:\n" +
                                           differences);
        }
        if (row.unwindMustSucceed && outcome.result.exitCode != kExitFailure)
            outcome.problems.push_back("a run whose last step failed did not exit with -1");
        if (row.closeCall > 0) CheckNoBoxAfterTheClose(outcome.machine, row.closeCall, &outcome);
        CheckWhatTheUserIsTold(row, &outcome);
        return outcome;
    }

    // Once the console is closing no box is shown: the boxes are those the
    // run showed before the close's call, and the box of that call itself,
    // already on screen, ends as refused (OK where OK is its only button).
    void CheckNoBoxAfterTheClose(const std::string& machine, int closeCall, Outcome* outcome) const {
        const std::vector<std::string>& calls = lateTrace.empty() ? trace : lateTrace;
        size_t before = 0;
        for (int i = 0; i + 1 < closeCall && i < static_cast<int>(calls.size()); ++i)
            if (calls[i] == "OsMessageBox") ++before;
        bool atTheClose = closeCall <= static_cast<int>(calls.size()) && calls[closeCall - 1] == "OsMessageBox";
        std::vector<std::string> boxes = ReadLines(machine + "/messagebox.log");
        if (boxes.size() > before + (atTheClose ? 1 : 0)) {
            outcome->problems.push_back("a box after the close:\n" + Describe(boxes));
            return;
        }
        if (boxes.size() < before) outcome->problems.push_back("boxes of before the close missing:\n" + Describe(boxes));
        if (atTheClose && boxes.size() == before + 1) {
            const std::string& box = boxes.back();
            std::string buttons = box.substr(0, box.rfind('\t'));
            buttons = buttons.substr(buttons.rfind('\t') + 1);
            std::string answer = box.substr(box.rfind('\t') + 1);
            std::string refusal = buttons == "OKCANCEL" ? "CANCEL" : buttons == "YESNO" ? "NO" : "OK";
            if (answer != refusal)
                outcome->problems.push_back("the box on screen at the close was answered " + answer + ":\n" + box);
        }
    }

    void Count(const Outcome& outcome, Tally* tally) const {
        ++tally->runs;
        bool rollbackFailed = Contains(outcome.result.console, kRollbackFailed);
        if (!outcome.problems.empty()) {
            ++tally->violations;
        } else if (outcome.result.exitCode == 0) {
            ++tally->target;
        } else if (rollbackFailed && outcome.restored) {
            ++tally->rollbackFailedRestored;
        } else if (rollbackFailed) {
            ++tally->rollbackFailed;
        } else {
            ++tally->restored;
        }
    }

    void Report(const std::string& phase, const Row& row, const Outcome& outcome, int* reported) const {
        if (outcome.problems.empty()) return;
        if (++*reported > kReportedRows) return;
        ADD_FAILURE() << GetParam().name << ", " << phase << ", faults file:\n"
                      << row.faults << "exit " << outcome.result.exitCode << "; "
                      << Describe(outcome.problems) << "console:\n"
                      << outcome.result.console;
    }

    void Figures(const std::string& phase, const Tally& tally) const {
        char line[512];
        snprintf(line, sizeof line,
                 "%s %s: %d runs, %d target, %d restored, %d rollback failed, "
                 "%d rollback failed though restored, %d violations\n",
                 GetParam().name, phase.c_str(), tally.runs, tally.target, tally.restored, tally.rollbackFailed,
                 tally.rollbackFailedRestored, tally.violations);
        fputs(line, stdout);
        const char* figures = getenv("STORESHIFT_SWEEP_FIGURES");
        if (figures != nullptr && figures[0] != '\0') {
            FILE* out = fopen(figures, "a");
            if (out) {
                fputs(line, out);
                fclose(out);
            }
        }
        EXPECT_EQ(tally.violations, 0) << phase;
    }

    // The trace of a run whose final service start fails: the calls of its
    // unwind are those after its last box (the start's error box).
    void LateFailureTrace(int* unwindStart) {
        std::string late = root + "/late";
        CopyMachine(base, late);
        WriteFile(late + "/faults", "trace\nOsStartService 1\n");
        WriteFile(late + "/messagebox.answers", Answers());
        RunResult result = RunStoreshift(late, Arguments());
        EXPECT_EQ(result.exitCode, kExitFailure) << result.console;
        EXPECT_EQ(result.errors, "");
        EXPECT_TRUE(Contains(result.console, kRollbackSucceeded)) << result.console;
        std::string differences;
        EXPECT_TRUE(Restored(GetParam().existingDatabase ? afterDeletion : initial, late, false, &differences))
            << differences;
        lateTrace = ReadLines(late + "/seam-calls.log");
        lateBoxes = ReadBoxes(late);
        *unwindStart = 0;
        for (size_t i = 0; i < lateTrace.size(); ++i)
            if (lateTrace[i] == "OsMessageBox") *unwindStart = static_cast<int>(i) + 1;
        RemoveFolder(late);
    }

    std::string root;
    std::string base;
    std::string accessDsn;
    std::string accessDatabase;
    std::string msdeDsn;
    Snapshot initial;
    Snapshot target;
    std::vector<std::string> trace;
    std::vector<Box> cleanBoxes;
    std::vector<int> cleanBoxCalls;  // the OsMessageBox call of each
    const std::vector<Step>* steps = nullptr;
    std::vector<int> stepOf;         // the step of each call of trace
    std::vector<std::string> lateTrace;  // a run whose final start fails
    std::vector<Box> lateBoxes;
    Snapshot afterDeletion;          // existingDatabase: all as before but that database
    int existsBoxCall = 0;
    int lastStepCall = 0;
    int incomingMoveCall = 0;
    std::vector<std::string> secrets;
};

// The routines the DSN swap and its undo call: the file routines.
bool IsFileCall(const std::string& traceLine) {
    static const char* const kFileRoutines[] = {"OsFileExists", "OsReadProfileString", "OsDeleteFile", "OsMoveFile",
                                                "OsMoveFileReplacing", "OsLinkFile", "OsCopyFile",
                                                "OsFileAttributes", "OsSetFileAttributes"};
    for (const char* routine : kFileRoutines)
        if (RoutineOfCall(traceLine) == routine) return true;
    return false;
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
        if (IsFileCall(trace[i])) swap->push_back(static_cast<int>(i) + 1);
    for (size_t i = lastBox + 1; i < trace.size(); ++i)
        if (IsFileCall(trace[i])) undo->push_back(static_cast<int>(i) + 1);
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
        row.faultsTheLog = OnlyTheLogCalls(RoutineOfCall(trace[call - 1]));
        row.call = static_cast<int>(call);
        row.mayHaveDeletedExisting = GetParam().existingDatabase && row.call > existsBoxCall;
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
        row.faultsTheLog = OnlyTheLogCalls(RoutineOfCall(lateTrace[call - 1]));
        // The swap has replaced the active DSN file with the new one, and
        // its undo replaces that in turn: nothing leaves it at its own name.
        row.mayLeaveNewDsn = false;
        row.call = static_cast<int>(call);
        row.inTheUnwind = true;
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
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

TEST_P(Sweep, InterruptAtEachCall) {
    Tally tally;
    int reported = 0;
    for (size_t call = 1; call <= trace.size(); call += Stride()) {
        Row row;
        row.faults = "interrupt " + std::to_string(call) + "\n";
        row.interrupted = true;
        row.mayExitZero = static_cast<int>(call) > lastStepCall;
        // Interrupted before the swap's replace, the run may stop before
        // the swap, which leaves the new DSN file at its own name; once the
        // swap ran, its undo replaces the new file at the active path.
        row.mayLeaveNewDsn = !GetParam().revert && static_cast<int>(call) <= incomingMoveCall;
        row.call = static_cast<int>(call);
        row.mayHaveDeletedExisting = GetParam().existingDatabase && row.call > existsBoxCall;
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report("interrupt at call " + std::to_string(call) + " (" + trace[call - 1] + ")", row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("interrupt at each call", tally);
}

TEST_P(Sweep, InterruptAtEachCallOfTheUnwind) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    ASSERT_GT(unwindStart, 0);

    Tally tally;
    int reported = 0;
    for (size_t call = unwindStart + 1; call <= lateTrace.size(); call += Stride()) {
        Row row;
        row.faults = "OsStartService 1\ninterrupt " + std::to_string(call) + "\n";
        row.interrupted = true;
        row.mayExitZero = false;
        row.unwindMustSucceed = true;
        row.call = static_cast<int>(call);
        row.inTheUnwind = true;
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report("the start fails, then interrupt at unwind call " + std::to_string(call) + " (" +
                   lateTrace[call - 1] + ")",
               row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("interrupt at each unwind call", tally);
}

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
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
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

TEST_P(Sweep, CloseAtEachCall) {
    Tally tally;
    int reported = 0;
    for (size_t call = 1; call <= trace.size(); call += Stride()) {
        Row row;
        row.mayHaveDeletedExisting = GetParam().existingDatabase && static_cast<int>(call) > existsBoxCall;
        row.faults = "close " + std::to_string(call) + "\n";
        row.interrupted = true;
        row.mayExitZero = static_cast<int>(call) > lastStepCall;
        // As for an interrupt: the swap's replace decides.
        row.mayLeaveNewDsn = !GetParam().revert && static_cast<int>(call) <= incomingMoveCall;
        row.call = static_cast<int>(call);
        row.closeCall = static_cast<int>(call);
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report("console closed at call " + std::to_string(call) + " (" + trace[call - 1] + ")", row, outcome,
               &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("console closed at each call", tally);
}

TEST_P(Sweep, CloseAtEachCallOfTheUnwind) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    ASSERT_GT(unwindStart, 0);

    Tally tally;
    int reported = 0;
    // From the failed start's error box on: the close while it is on screen
    // ends it, and the unwind starts at once.
    for (size_t call = unwindStart; call <= lateTrace.size(); call += Stride()) {
        Row row;
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
        row.faults = "OsStartService 1\nclose " + std::to_string(call) + "\n";
        row.interrupted = true;
        row.mayExitZero = false;
        row.unwindMustSucceed = true;
        row.call = static_cast<int>(call);
        row.inTheUnwind = true;
        row.closeCall = static_cast<int>(call);
        Outcome outcome = RunRow(base, initial, row, Answers(), Arguments(), GetParam().revert, true,
                                 static_cast<int>(call));
        Count(outcome, &tally);
        Report("the start fails, then the console closes at call " + std::to_string(call) + " (" +
                   lateTrace[call - 1] + ")",
               row, outcome, &reported);
        RemoveFolder(outcome.machine);
    }
    Figures("console closed at each unwind call", tally);
}

// The close before the last step's error box is shown: no box at all after
// the confirmation, the unwind runs, and nobody had to answer.
TEST_P(Sweep, CloseDuringTheLastStepShowsNoErrorBox) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    ASSERT_GT(unwindStart, 1);
    Row row;
    row.mayHaveDeletedExisting = GetParam().existingDatabase;
    row.faults = "OsStartService 1\nclose " + std::to_string(unwindStart - 1) + "\n";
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
    static const char* const kChanging[] = {"OsDeleteFile", "OsMoveFile",  "OsMoveFileReplacing",
                                            "OsLinkFile",   "OsCopyFile", "OsSetFileAttributes"};
    Tally tally;
    int reported = 0;
    int number = 0;
    for (const Carried& each : carried) {
        std::string routine = RoutineOfCall((*each.calls)[each.call - 1]);
        bool changing = false;
        for (const char* name : kChanging) changing = changing || routine == name;
        if (!changing) continue;
        Row row;
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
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
    for (size_t i = 0; i < trace.size(); ++i)
        if (trace[i] == "OsStartService") lastStart = i + 1;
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
        row.mayHaveDeletedExisting = GetParam().existingDatabase;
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
