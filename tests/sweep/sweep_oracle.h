// The fault sweep's oracle, shared by its phases: the kinds of run, the
// machine each kind starts from and its clean run, and what every run must
// show (CheckRun's rules in docs/reliability.md). sweep_test.cpp sweeps
// faults, interrupts and closes over it; state_sweep_test.cpp machine states.
#ifndef STORESHIFT_TESTS_SWEEP_ORACLE_H
#define STORESHIFT_TESTS_SWEEP_ORACLE_H

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <filesystem>

#include <string>
#include <utility>
#include <vector>

#include "catalogue_texts.h"
#include "run_storeshift.h"
#include "scenario.h"
#include "step_map.h"
#include "sweep_machine.h"
#include "testbed_machine.h"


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

inline void PrintTo(const RunKind& kind, std::ostream* out) { *out << kind.name; }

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

// A run that finds the journal of an earlier run that still owes undos
// prints this, then undoes them as an unwind does, before anything of its
// own: the notice, the unwind's announcement, service progress, its outcome.
const char kRecoveryNotice[] = "An earlier run of Storeshift was cut short; its changes are undone first.";

// The console without the undo of an earlier run that came before the run's
// own output; *recovered tells whether there was one, *whole whether it
// ended with "Rollback succeeded.".
inline std::string WithoutRecovery(const std::string& console, bool* recovered, bool* whole) {
    *recovered = false;
    *whole = false;
    size_t notice = console.find(kRecoveryNotice);
    if (notice == std::string::npos) return console;
    *recovered = true;
    size_t succeeded = console.find(std::string(kRollbackSucceeded) + "\r\n", notice);
    size_t failed = console.find(std::string(kRollbackFailed) + "\r\n", notice);
    size_t end = std::min(succeeded, failed);
    if (end == std::string::npos) return console.substr(0, notice);
    *whole = end == succeeded;
    size_t after = console.find("\r\n", end) + 2;
    return console.substr(0, notice) + console.substr(after);
}

// The caption and text of the box of that catalogue name ("STOP_FAILED").
inline Box CatalogueBox(const std::string& name) {
    Box box;
    box.caption = CatalogueText(CatalogueId("MSG_" + name + "_CAPTION"));
    box.text = CatalogueText(CatalogueId("MSG_" + name + "_TEXT"));
    return box;
}

// Equal caption and text; where a load of the catalogue was made to fail,
// the text it would have loaded may be empty.
// A "%S" in the catalogue's text stands for whatever the box put there
// (the journal file's path).
inline bool SameText(const std::string& shown, const std::string& expected) {
    size_t blank = expected.find("%S");
    if (blank == std::string::npos) return shown == expected;
    std::string before = expected.substr(0, blank);
    std::string after = expected.substr(blank + 2);
    return shown.size() >= before.size() + after.size() && shown.compare(0, before.size(), before) == 0 &&
           shown.compare(shown.size() - after.size(), after.size(), after) == 0;
}

inline bool SameBox(const Box& shown, const Box& expected, bool loadsMayFail) {
    bool caption = shown.caption == expected.caption || (loadsMayFail && shown.caption.empty());
    bool text = SameText(shown.text, expected.text) || (loadsMayFail && shown.text.empty());
    return caption && text;
}

inline std::string DescribeBoxes(const std::vector<Box>& boxes) {
    std::string text;
    for (const Box& box : boxes) text += "  [" + box.caption + "] " + box.text + " (" + box.answer + ")\n";
    return text.empty() ? "  none\n" : text;
}

inline bool IsConsoleOrLoad(const std::string& routine) {
    return routine == "OsLoadString" || routine == "OsWriteConsoleWide" || routine == "OsWriteConsoleNarrow";
}

// Every call of a phase, or every Nth where STORESHIFT_SWEEP_STRIDE says
// so: the whole-process runs of this suite (tests/CMakeLists.txt), there to
// catch tests that lean on each other, take a sample of the rows that the
// test-by-test runs make in full.
inline size_t Stride() {
    const char* text = getenv("STORESHIFT_SWEEP_STRIDE");
    long stride = text != nullptr ? strtol(text, nullptr, 10) : 1;
    return stride > 1 ? static_cast<size_t>(stride) : 1;
}

inline std::vector<std::string> ConsoleLines(const std::string& console) {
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
inline bool IsServiceLine(const std::string& line) {
    for (const char* announcement : {kStoppingLine, kStartingLine}) {
        size_t length = strlen(announcement);
        if (line.compare(0, length, announcement) == 0 && line.find_first_not_of('.', length) == std::string::npos)
            return true;
    }
    return false;
}

inline std::string Describe(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

inline bool IsClose(const std::string& routine) {
    return routine == "OsCloseKey" || routine == "OsCloseService" || routine == "OsCloseFile";
}

// The seam routines that only the run log calls: one of them failing may
// cost the log a line, its place or the whole section, and nothing else.
// A trace line of a call that only the run log makes: the journal file's
// calls name the file after the routine, the log's do not.
inline bool OnlyTheLogCalls(const std::string& traceLine) {
    if (traceLine.find(' ') != std::string::npos) return false;
    const std::string routine = traceLine;
    static const char* const kLogRoutines[] = {"OsProgramPath", "OsTempFolder", "OsWindowsVersion",
                                               "OsOpenForAppend", "OsCreateFile", "OsWriteFile",
                                               "OsReadFile", "OsFileSize", "OsMoveFileReplacing"};
    for (const char* name : kLogRoutines)
        if (routine == name) return true;
    return false;
}

// The lines of the log's last section, without their line ends.
inline std::vector<std::string> LastSection(const std::string& log) {
    std::vector<std::string> lines;
    // Only a mark at a line's start opens a section.
    size_t start = log.rfind(kSectionMark);
    while (start != std::string::npos && start != 0 && log[start - 1] != '\n')
        start = log.rfind(kSectionMark, start - 1);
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

// The two ways a run is stopped from outside at a call: Ctrl+C, and the
// console closing, which also ends as refused any box on screen at that
// call. The fault file names them "interrupt N" and "close N".
struct StopForm {
    const char* word;         // the fault file's word
    bool closes;              // the console closes: no box once it began
    const char* atCall;       // how a row of it is reported, before " call N (routine)"
    const char* figures;      // the figures line of a sweep of the run
    const char* unwindFigures;  // ... and of the unwind after a late failure
};

const StopForm kInterrupt = {"interrupt", false, "interrupt at", "interrupt at each call",
                             "interrupt at each unwind call"};
const StopForm kClose = {"close", true, "console closed at", "console closed at each call",
                         "console closed at each unwind call"};

// The fault file of a stop at `call`, after the faults `before`.
inline std::string StopFaults(const StopForm& form, int call, const std::string& before = "") {
    return before + form.word + " " + std::to_string(call) + "\n";
}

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
    bool activeMayBeMissing = false;  // the machine had no file at the active DSN path
    std::string strayMayGo;           // a file there before the run that the run deletes on purpose
    bool machineRefuses = false;      // the machine itself fails the run: an interrupt may end nothing
    // The machine as the run that left a journal owing undos began: a run
    // that first undoes that run's changes is judged from there.
    const Snapshot* earlierStart = nullptr;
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
        if (kind.credentials) secrets.push_back(kStoredPassword);
        if (kind.givenCredentials) secrets.push_back(kGivenPassword);
        PrepareRuns();
    }

    // The clean run from base, and what the phases read off it: its trace,
    // its boxes, its steps, the target state. base is the kind's own
    // starting machine, or (the state sweep) one that differs from it.
    void PrepareRuns() {
        const RunKind& kind = GetParam();
        initial = TakeSnapshot(base);
        cleanBoxCalls.clear();
        lateTrace.clear();
        lateBoxes.clear();
        lastStepCall = 0;
        incomingMoveCall = 0;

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
            // The journal's record of the tool is written before it runs.
            while (readAt >= 0 && readAt + 1 < static_cast<int>(trace.size()) &&
                   trace[readAt + 1].find(" Storeshift.journal") != std::string::npos)
                ++readAt;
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
                  std::string* differences, const std::string& strayMayGo = "") const {
        Snapshot after = TakeSnapshot(machine);
        if (!strayMayGo.empty() && before.count(strayMayGo)) {
            // The run may delete it (and a forward run's new DSN file may
            // stand in its place): left out on both sides.
            Snapshot without = before;
            without.erase(strayMayGo);
            after.erase(strayMayGo);
            // Deleted under a holder that shares delete access, its name
            // waits for deletion until the holder closes (Windows).
            auto pending = after.find(kDeletePending);
            if (!before.count(kDeletePending) && pending != after.end() &&
                PendingOnly(pending->second, strayMayGo))
                after.erase(pending);
            return RestoredAs(without, after, mayLeaveNewDsn, differences);
        }
        return RestoredAs(before, after, mayLeaveNewDsn, differences);
    }

    // Whether every line of the machine's delete-pending list names the
    // file `hostPath` (a Windows path ending in its name).
    static bool PendingOnly(const std::string& list, const std::string& hostPath) {
        std::string name = hostPath.substr(hostPath.rfind('/') + 1);
        size_t at = 0;
        bool any = false;
        while (at < list.size()) {
            size_t end = list.find('\n', at);
            if (end == std::string::npos) end = list.size();
            std::string line = list.substr(at, end - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            std::string last = line.substr(line.rfind('\\') + 1);
            if (line.empty() || strcasecmp(last.c_str(), name.c_str()) != 0) return false;
            any = true;
            at = end + 1;
        }
        return any;
    }

    bool RestoredAs(const Snapshot& before, Snapshot after, bool mayLeaveNewDsn, std::string* differences) const {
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
            if (!row.activeMayBeMissing) outcome->problems.push_back("no active DSN file");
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
        // The passwords this machine holds or the command line gives (secrets).
        if (!secrets.empty() && !leftInMemory.empty())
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
        std::vector<std::string> section = LastSection(ReadFileOr(machine + "/" + runLog, ""));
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
        // Where a stop (an interrupt, the close) is the row's only fault, it
        // is what ended a failed run.
        bool onlyAnInterrupt = row.interrupted && row.faults.find('\n') + 1 == row.faults.size();
        if (onlyAnInterrupt && outcome->result.exitCode == kExitFailure) CheckInterruptNamed(section, row, outcome);
    }

    // A run that an interrupt or the close ended names it where it acted on
    // it, and on the step or abort it ended: support must not read it as a
    // fault of the machine. After the close, no box is logged as answered
    // by the user.
    static void CheckInterruptNamed(const std::vector<std::string>& section, const Row& row, Outcome* outcome) {
        const std::string kind = row.closeCall > 0 ? "the console closing" : "Ctrl+C";
        bool named = false;
        bool ended = false;
        for (const std::string& line : section) {
            if (Contains(line, " Interrupt: " + kind + " noticed; the run goes no further")) named = true;

            if ((Contains(line, " Step failed: ") || Contains(line, " Aborted: ")) &&
                Contains(line, "(ended by the interrupt: " + kind + ")"))
                ended = true;
            if (named && row.closeCall > 0 && Contains(line, " Box: ") &&
                !Contains(line, "-> not shown, the console is closing; taken as ") &&
                !Contains(line, ", as the console closed"))
                outcome->problems.push_back("after the close, a box logged as answered: " + line);
        }
        // On a machine that refuses by itself the run may have failed
        // before the interrupt came, or before it looked for one again.
        if (row.machineRefuses) return;
        if (!named) outcome->problems.push_back("the log does not name the interrupt (" + kind + ") where it acted on it");
        if (!ended) outcome->problems.push_back("the log's failed step or abort does not say the interrupt ended it");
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
        // The undo of an earlier run is that run's unwind: the run is judged
        // by what it printed of its own, from where that undo left it.
        bool recovered = false;
        bool recoveredWhole = false;
        outcome.result.console = WithoutRecovery(outcome.result.console, &recovered, &recoveredWhole);
        if (recovered && !row.earlierStart) outcome.problems.push_back("an earlier run undone where none was owed");
        const Snapshot& judgedFrom = recovered && recoveredWhole && row.earlierStart ? *row.earlierStart : before;

        CheckInvariants(outcome.machine, row, judgedFrom, &outcome);
        CheckLog(outcome.machine, row, &outcome);
        const std::string& console = outcome.result.console;
        bool rollbackFailed = Contains(console, kRollbackFailed);
        std::string differences;
        outcome.restored = Restored(judgedFrom, outcome.machine, row.mayLeaveNewDsn, &differences, row.strayMayGo);
        std::string fromDeletion;
        if (!outcome.restored && row.mayHaveDeletedExisting &&
            Restored(afterDeletion, outcome.machine, row.mayLeaveNewDsn, &fromDeletion, row.strayMayGo))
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

    // The interrupt and close phases of the fault sweep (sweep_test.cpp).
    void StopAtEachCall(const StopForm& form, bool inTheUnwind);

    // Whether a run whose first fault strikes at `call` may end past the
    // agreed deletion of an existing database: the kind agrees to one, and
    // the call comes after the question that agrees to it. (The late
    // failure's trace numbers its calls as the clean run's up to its failed
    // start: every call of its unwind comes after the question.)
    bool PastTheDeletion(int call) const { return GetParam().existingDatabase && call > existsBoxCall; }

    // A stop of that form at `call` of the clean run, or inTheUnwind of the
    // late failure's unwind (whose start, failing, comes first): a stop alone
    // never makes an unwind fail; in the run, one after the last step has
    // ended may let it complete, and one before the swap's replace may stop
    // it before the swap, which leaves the new DSN file at its own name (the
    // swap's undo replaces the new file at the active path); in the unwind,
    // the unwind still ends restored.
    Row StopRow(const StopForm& form, int call, bool inTheUnwind) const {
        Row row;
        row.faults = StopFaults(form, call, inTheUnwind ? "OsStartService 1\n" : "");
        row.interrupted = true;
        row.call = call;
        row.inTheUnwind = inTheUnwind;
        if (form.closes) row.closeCall = call;
        row.mayHaveDeletedExisting = PastTheDeletion(call);
        if (inTheUnwind) {
            row.mayExitZero = false;
            row.unwindMustSucceed = true;
        } else {
            row.mayExitZero = call > lastStepCall;
            row.mayLeaveNewDsn = !GetParam().revert && call <= incomingMoveCall;
        }
        return row;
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
    std::string runLog = kRunLog;    // where the run log is, relative to the machine
};

#endif
