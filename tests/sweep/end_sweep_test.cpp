// The sweep over runs ended without warning: a power cut, a logoff, End task
// or a console whose close outlasts the 5 s Windows allows end the utility
// where it stands, with no handler and no unwind. The sandbox's fault file
// ends the run at once before its Nth seam call (`end N`, dropping what the
// rollback journal's file had not flushed) or while a STORECTL it started
// runs on (`end-in-tool N`). After each end the same command runs again with
// no faults and the same answers: the rollback journal the ended run left
// beside the active DSN file must be found and undone first, and the run must
// then end as its own console says. The oracle is the fault sweep's
// (sweep_oracle.h); the rules of its own are in docs/reliability.md, "The
// sweep over runs ended without warning".
#include "sweep_oracle.h"

#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

namespace {

namespace fs = std::filesystem;

// The utility's rollback journal, in the folder of the active DSN file.
const char kJournalWindows[] = "C:\\Program Files\\Vantrel\\TARN\\Storeshift.journal";
// The run log's line where a run finds a journal that owes undos.
const char kRecoveryLogged[] = " Check: Rollback journal of an earlier run: owes undos";
// A process that ends itself as TerminateProcess(itself, 1) does.
const int kEndedExit = 1;
// The recovery of every so many ended runs is itself ended at each of its
// calls (each kind from another offset, so that the kinds together meet
// every end); STORESHIFT_SWEEP_STRIDE, when larger, wins. Every call of all
// of them would be about 130,000 runs after an ended recovery.
const size_t kRecoveryEndStride = 16;
// The ended runs whose journal another process is made to hold.
const size_t kHeldJournalStride = 5;
// Calls ended on either side of the recovery's calls as the traces tell
// them apart, in case the recovery begins or ends with the routines the run
// itself has there.
const int kRecoveryMargin = 3;
// Longer than any STORECTL the sandbox slows down takes: a tool still
// running then is one that never ends.
const int kToolWaitSeconds = 60;

std::string JournalPath(const std::string& machine) { return machine + "/" + kJournal; }

// Anything at the path: a file, or a folder where one was.
bool FileExists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(path, ignored);
}

// The processes still running on a machine folder: every child of the
// utility inherits the machine in its environment, so a STORECTL that an
// ended run left behind carries it.
std::vector<pid_t> ProcessesOn(const std::string& machine) {
    std::vector<pid_t> found;
    const std::string wanted = "STORESHIFT_MACHINE=" + machine;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        pid_t pid = static_cast<pid_t>(strtol(name.c_str(), nullptr, 10));
        if (pid == getpid()) continue;
        // An ended process that nobody has reaped yet runs no more.
        std::string stat = ReadFileOr(entry.path().string() + "/stat", "");
        size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size()) continue;
        char state = stat[close + 2];
        if (state == 'Z' || state == 'X') continue;
        std::string environment = ReadFileOr(entry.path().string() + "/environ", "");
        size_t at = 0;
        while (at < environment.size()) {
            size_t end = environment.find('\0', at);
            if (end == std::string::npos) end = environment.size();
            if (environment.compare(at, end - at, wanted) == 0) {
                found.push_back(pid);
                break;
            }
            at = end + 1;
        }
    }
    return found;
}

// Waits until nothing runs on the machine any more; false when something
// still does after kToolWaitSeconds (it is then ended, so that it changes
// nothing behind the next row's back).
bool WaitUntilNothingRunsOn(const std::string& machine) {
    for (int tick = 0; tick < kToolWaitSeconds * 100; ++tick) {
        if (ProcessesOn(machine).empty()) return true;
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    for (pid_t pid : ProcessesOn(machine)) kill(pid, SIGKILL);
    return false;
}

// The lines of a text as the console shows them, without the empty line
// that a final line end leaves.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines = ConsoleLines(text);
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

// What an ended run left: the machine and whether a journal lies there.
struct Ended {
    std::string machine;
    RunResult result;
    bool journal = false;
    std::string journalBytes;
    Snapshot snapshot;
    std::vector<std::string> problems;
};

// A run of the command as the user makes it, kept to compare with.
struct Reference {
    int exitCode = 0;
    std::vector<std::string> lines;
    std::vector<Box> boxes;
};

// The recovery a run printed before its own output: the notice, the
// unwind's announcement, service progress lines, its outcome.
struct Recovery {
    bool printed = false;
    bool succeeded = false;
    std::vector<std::string> rest;  // the console without it
    std::vector<std::string> problems;
};

// How the runs after an end ended, beside the fault sweep's tally.
struct Journals {
    int left = 0;       // the ended run left a journal
    int recovered = 0;  // the next run printed the recovery notice
};

class EndSweep : public Sweep {
protected:
    void SetUp() override {
        Sweep::SetUp();
        if (HasFatalFailure()) return;
        EXPECT_NE(CatalogueId("MSG_RECOVERY_NOTICE"), -1) << "no recovery notice in the catalogue";
        notice = TextLines(CatalogueText(CatalogueId("MSG_RECOVERY_NOTICE")));
        ASSERT_FALSE(notice.empty());

        // The clean run again, for its console and boxes, and the same
        // command on the machine it left: what a second run shows when the
        // first had finished.
        std::string finished = root + "/finished";
        CopyMachine(base, finished);
        WriteFile(finished + "/messagebox.answers", Answers());
        clean = Take(RunStoreshift(finished, Arguments()), finished);
        cleanTools = ReadLines(finished + "/" + kStoreCtlRuns);
        ASSERT_EQ(clean.exitCode, 0);
        ASSERT_EQ(CompareSnapshots(target, TakeSnapshot(finished)), "");
        std::string again = root + "/again";
        CopyMachine(finished, again);
        ForgetRunFiles(again);
        WriteFile(again + "/messagebox.answers", Answers());
        finishedAgain = Take(RunStoreshift(again, Arguments()), again);
        ASSERT_EQ(finishedAgain.exitCode, kExitFailure);
        ASSERT_EQ(CompareSnapshots(target, TakeSnapshot(again)), "");
        RemoveFolder(again);
        RemoveFolder(finished);

        // The command refused at its first question: the machine untouched.
        std::string refused = root + "/refused";
        CopyMachine(base, refused);
        WriteFile(refused + "/messagebox.answers", RefusingAnswers());
        refusedFirst = Take(RunStoreshift(refused, Arguments()), refused);
        ASSERT_EQ(refusedFirst.exitCode, kExitFailure);
        ASSERT_EQ(CompareSnapshots(initial, TakeSnapshot(refused)), "");
        RemoveFolder(refused);

        for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i)
            if (strcmp(kKinds[i].name, GetParam().name) == 0) kindIndex = i;
    }

    static Reference Take(const RunResult& result, const std::string& machine) {
        Reference reference;
        reference.exitCode = result.exitCode;
        reference.lines = TextLines(result.console);
        reference.boxes = ReadBoxes(machine);
        return reference;
    }

    // The refusal of the run's first question: Cancel to the forward
    // confirmation, No to the revert warning.
    std::string RefusingAnswers() const { return GetParam().revert ? "NO\n" : "CANCEL\n"; }

    // Runs the command on a fresh copy of start with faults that end it,
    // and reads what it left. A run ended while its STORECTL runs is read
    // only for the journal: the tool goes on changing the machine.
    Ended EndRun(const std::string& start, const std::string& faults, int number, bool toolRunsOn = false) const {
        Ended ended;
        ended.machine = root + "/ended-" + std::to_string(number);
        RemoveFolder(ended.machine);
        CopyMachine(start, ended.machine);
        ForgetRunFiles(ended.machine);
        WriteFile(ended.machine + "/faults", faults);
        WriteFile(ended.machine + "/messagebox.answers", Answers());
        ended.result = RunStoreshift(ended.machine, Arguments());
        if (ended.result.exitCode != kEndedExit)
            ended.problems.push_back("the run was not ended (exit " + std::to_string(ended.result.exitCode) + ")");
        if (!ended.result.errors.empty()) ended.problems.push_back("standard error:\n" + ended.result.errors);
        std::string journal = JournalPath(ended.machine);
        ended.journal = FileExists(journal);
        ended.journalBytes = ReadFileOr(journal, "");
        if (!toolRunsOn) {
            // The machine as the product sees it: the journal is judged
            // by what the next run makes of it.
            ended.snapshot = TakeSnapshot(ended.machine);
            ended.snapshot.erase(kJournal);
            CheckEndedMachine(ended.machine, &ended.problems);
        }
        CheckJournalBytes(ended.journalBytes, &ended.problems);
        return ended;
    }

    // What holds at every moment of a run, so also where it was ended.
    void CheckEndedMachine(const std::string& machine, std::vector<std::string>* problems) const {
        if (ReadFileOr(machine + "/" + kActiveDsn, "<missing>") == "<missing>")
            problems->push_back("the ended run left no active DSN file");
        if (ReadFileOr(machine + "/" + kActiveDsn, "") != accessDsn &&
            ReadFileOr(machine + "/" + kAccessDsn, "") != accessDsn)
            problems->push_back("the ended run left the Access DSN file neither active nor set aside");
        if (ReadFileOr(machine + "/" + kAccessDatabase, "<missing>") != accessDatabase)
            problems->push_back("the ended run changed the Access database");
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(machine)) {
            if (!entry.is_regular_file()) continue;
            std::string bytes = ReadFileOr(entry.path().string(), "");
            for (const std::string& secret : secrets)
                if (Contains(bytes, secret))
                    problems->push_back("a password in " + fs::relative(entry.path(), machine).string() +
                                        " where the run was ended");
        }
    }

    // The journal holds action names and values, never a STORECTL command
    // line, a program's path or a password (those are looked for in every
    // file).
    static void CheckJournalBytes(const std::string& bytes, std::vector<std::string>* problems) {
        std::string lower = bytes;
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        for (const char* part : {"/srcdsn:", "/dstdsn:", "/dsn:", "/srcuser:", "/srcpwd:", "/user:", "/pwd:", ".exe"})
            if (Contains(lower, part))
                problems->push_back(std::string("the journal holds \"") + part + "\": a command line or a program path");
    }

    // Reads the recovery off a console: the notice's lines, then the
    // unwind's announcement, service progress only, and its outcome, all
    // before any line the run prints of its own command.
    Recovery ReadRecovery(const std::string& console) const {
        Recovery recovery;
        std::vector<std::string> lines = TextLines(console);
        size_t at = 0;
        while (at < lines.size() && lines[at] != notice[0]) ++at;
        if (at == lines.size()) {
            recovery.rest = lines;
            return recovery;
        }
        recovery.printed = true;
        for (size_t i = 0; i < at; ++i)
            if (IsServiceLine(lines[i]) || lines[i] == kRollbackAttempt)
                recovery.problems.push_back("the recovery notice comes after the run's own output");
        size_t next = at;
        for (const std::string& line : notice) {
            if (next >= lines.size() || lines[next] != line) {
                recovery.problems.push_back("the recovery notice is not whole");
                break;
            }
            ++next;
        }
        if (next >= lines.size() || lines[next] != kRollbackAttempt) {
            recovery.problems.push_back("no \"Attempting to roll back changes...\" after the recovery notice");
        } else {
            ++next;
        }
        while (next < lines.size() && IsServiceLine(lines[next])) ++next;
        if (next < lines.size() && (lines[next] == kRollbackSucceeded || lines[next] == kRollbackFailed)) {
            recovery.succeeded = lines[next] == kRollbackSucceeded;
            ++next;
        } else {
            recovery.problems.push_back("the recovery does not end with its outcome: \"" +
                                        (next < lines.size() ? lines[next] : std::string("<end>")) + "\"");
        }
        recovery.rest.assign(lines.begin(), lines.begin() + at);
        recovery.rest.insert(recovery.rest.end(), lines.begin() + next, lines.end());
        // As TextLines has it: no empty line at the end.
        while (!recovery.rest.empty() && recovery.rest.back().empty()) recovery.rest.pop_back();
        for (size_t i = next; i < lines.size(); ++i)
            if (lines[i] == notice[0]) recovery.problems.push_back("the recovery notice twice");
        return recovery;
    }

    // The run after an end: the same command with no faults and the same
    // answers, on a copy of the ended machine (or on it, where its STORECTL
    // may still run and the recovery must wait for that very process).
    Outcome RunAgain(const Ended& ended, const std::string& answers, int number, bool inPlace) const {
        Outcome outcome;
        outcome.machine = inPlace ? ended.machine : root + "/again-" + std::to_string(number);
        if (!inPlace) {
            RemoveFolder(outcome.machine);
            CopyMachine(ended.machine, outcome.machine);
        }
        ForgetRunFiles(outcome.machine);
        WriteFile(outcome.machine + "/faults", "");
        WriteFile(outcome.machine + "/messagebox.answers", answers);
        outcome.result = RunStoreshift(outcome.machine, Arguments());
        if (!WaitUntilNothingRunsOn(outcome.machine))
            outcome.problems.push_back("a STORECTL still ran on the machine " + std::to_string(kToolWaitSeconds) +
                                       " s after the run");
        for (const std::string& problem : ended.problems) outcome.problems.push_back(problem);
        return outcome;
    }

    // The rules every run after an end is held to, whatever it ended as:
    // the fault sweep's invariants and log rules (judged on the console
    // without the recovery, which is an unwind of the earlier run's), the
    // recovery printed exactly when an ended run left a journal, and no
    // journal left behind.
    Recovery CheckCommon(const Ended& ended, Outcome* outcome) const {
        Row row;
        CheckInvariants(outcome->machine, row, initial, outcome);
        Recovery recovery = ReadRecovery(outcome->result.console);
        for (const std::string& problem : recovery.problems) outcome->problems.push_back(problem);
        Outcome withoutRecovery = *outcome;
        withoutRecovery.result.console = Describe(recovery.rest);
        withoutRecovery.problems.clear();
        CheckLog(outcome->machine, row, &withoutRecovery);
        for (const std::string& problem : withoutRecovery.problems) outcome->problems.push_back(problem);
        if (recovery.printed && !ended.journal)
            outcome->problems.push_back("the recovery notice, but the ended run had left no journal");
        if (recovery.printed && !recovery.succeeded)
            outcome->problems.push_back("the recovery failed on a machine where nothing fails");
        if (recovery.printed) {
            bool logged = false;
            for (const std::string& line : LastSection(ReadFileOr(outcome->machine + "/" + runLog, "")))
                logged = logged || Contains(line, kRecoveryLogged);
            if (!logged) outcome->problems.push_back("the run log does not say that an earlier run was undone");
        }
        if (FileExists(JournalPath(outcome->machine)))
            outcome->problems.push_back("a journal is left after the run");
        return recovery;
    }

    // Whether the ended machine is as the first run began: untouched, or
    // (over an existing database, once its deletion was agreed) without
    // that database; forward, the new DSN file may be left at its own name,
    // as the creation's undo leaves it (the fault sweep's rule).
    bool AsItBegan(const Snapshot& machine, bool mayHaveDeletedExisting) const {
        std::string differences;
        if (RestoredAs(initial, machine, !GetParam().revert, &differences)) return true;
        return mayHaveDeletedExisting && RestoredAs(afterDeletion, machine, !GetParam().revert, &differences);
    }

    // The same command after the end: either it completes, exactly as the
    // clean run (the earlier run undone first where it had left a
    // journal), or the earlier run had finished before it was ended and
    // this one refuses as on a finished machine, changing nothing.
    void JudgeRunAgain(const Ended& ended, bool mayHaveDeletedExisting, Outcome* outcome) const {
        Recovery recovery = CheckCommon(ended, outcome);
        // Half changed is what no run may leave without a journal that
        // undoes it.
        bool finished = ended.snapshot.empty() ? false : CompareSnapshots(target, ended.snapshot).empty();
        bool untouched = !ended.snapshot.empty() && AsItBegan(ended.snapshot, mayHaveDeletedExisting);
        if (!ended.snapshot.empty() && !ended.journal && !finished && !untouched)
            outcome->problems.push_back("the ended run left the machine half changed and no journal:\n" +
                                        CompareSnapshots(initial, ended.snapshot));
        // A journal that owes nothing (committed, or ended before its
        // first record was flushed) may go without a word; one that
        // protects a change made must be undone.
        if (ended.journal && !recovery.printed && !finished && !untouched)
            outcome->problems.push_back("the ended run left a journal; the next run printed no recovery");
        const std::vector<Box> shown = ReadBoxes(outcome->machine);
        const int code = outcome->result.exitCode;
        Snapshot after = TakeSnapshot(outcome->machine);
        if (code == 0) {
            outcome->target = CompareSnapshots(target, after).empty();
            if (!outcome->target)
                outcome->problems.push_back("exit 0, not the state a clean run leaves:\n" + CompareSnapshots(target, after));
            if (!SameBoxes(shown, clean.boxes) &&
                !(mayHaveDeletedExisting && existsBoxCall > 0 && SameBoxes(shown, WithoutExistsQuestion())))
                outcome->problems.push_back("boxes shown:\n" + DescribeBoxes(shown) + "instead of the clean run's:\n" +
                                            DescribeBoxes(clean.boxes));
            if (recovery.rest != clean.lines)
                outcome->problems.push_back("the console, the recovery aside, is not the clean run's:\n" +
                                            Describe(recovery.rest) + "instead of:\n" + Describe(clean.lines));
        } else if (code == kExitFailure) {
            // Only a machine the earlier run had finished refuses the same
            // command, and then nothing is changed or undone.
            std::string changed = ended.snapshot.empty() ? "<not read>" : CompareSnapshots(ended.snapshot, after);
            outcome->restored = changed.empty();
            if (!finished)
                outcome->problems.push_back("exit -1 on a machine the ended run had not finished:\n" +
                                            (ended.snapshot.empty() ? std::string("<not read>\n")
                                                                    : CompareSnapshots(target, ended.snapshot)));
            if (!changed.empty()) outcome->problems.push_back("exit -1 after changing the machine:\n" + changed);
            if (recovery.printed) outcome->problems.push_back("exit -1 after a recovery");
            if (!SameBoxes(shown, finishedAgain.boxes))
                outcome->problems.push_back("boxes shown:\n" + DescribeBoxes(shown) +
                                            "instead of those of the command on a finished machine:\n" +
                                            DescribeBoxes(finishedAgain.boxes));
            if (recovery.rest != finishedAgain.lines)
                outcome->problems.push_back("the console is not that of the command on a finished machine:\n" +
                                            Describe(recovery.rest));
        }
    }

    // The run after an end that refuses its first question: the recovery
    // alone has acted, and the machine is as the first run began.
    void JudgeRefusedRunAgain(const Ended& ended, bool mayHaveDeletedExisting, Outcome* outcome) const {
        Recovery recovery = CheckCommon(ended, outcome);
        if (ended.journal && !recovery.printed)
            outcome->problems.push_back("the ended run left a journal; the next run printed no recovery");
        // Forward, the creation's undo leaves the new DSN file at its own
        // name, as the unwind does (the fault sweep's rule).
        std::string differences;
        std::string fromDeletion;
        outcome->restored = Restored(initial, outcome->machine, !GetParam().revert, &differences) ||
                            (mayHaveDeletedExisting &&
                             Restored(afterDeletion, outcome->machine, !GetParam().revert, &fromDeletion));
        if (outcome->result.exitCode != kExitFailure)
            outcome->problems.push_back("exit " + std::to_string(outcome->result.exitCode) + " after the refusal");
        if (!outcome->restored)
            outcome->problems.push_back("the recovery and a refused question left the machine changed:\n" +
                                        differences);
        std::vector<Box> shown = ReadBoxes(outcome->machine);
        if (!SameBoxes(shown, refusedFirst.boxes))
            outcome->problems.push_back("boxes shown:\n" + DescribeBoxes(shown) + "instead of:\n" +
                                        DescribeBoxes(refusedFirst.boxes));
        if (recovery.rest != refusedFirst.lines)
            outcome->problems.push_back("the console, the recovery aside, is not that of a refused run:\n" +
                                        Describe(recovery.rest));
    }

    static bool SameBoxes(const std::vector<Box>& shown, const std::vector<Box>& expected) {
        if (shown.size() != expected.size()) return false;
        for (size_t i = 0; i < shown.size(); ++i)
            if (shown[i].caption != expected[i].caption || shown[i].text != expected[i].text ||
                shown[i].buttons != expected[i].buttons)
                return false;
        return true;
    }

    // The clean run's boxes without the question before an existing
    // database is overwritten: asked no more once the recovery found that
    // database deleted by the earlier run, as agreed.
    std::vector<Box> WithoutExistsQuestion() const {
        std::vector<Box> boxes;
        for (size_t i = 0; i < clean.boxes.size(); ++i)
            if (i >= cleanBoxCalls.size() || cleanBoxCalls[i] != existsBoxCall) boxes.push_back(clean.boxes[i]);
        return boxes;
    }

    // The calls (numbered from 1) of a recovering run's trace that its
    // recovery makes: those between what it shares with the clean run's
    // start and with the clean run's end, widened by kRecoveryMargin.
    std::pair<int, int> RecoveryCalls(const std::vector<std::string>& recovering) const {
        size_t prefix = 0;
        while (prefix < recovering.size() && prefix < trace.size() && recovering[prefix] == trace[prefix]) ++prefix;
        size_t suffix = 0;
        while (suffix < recovering.size() - prefix && suffix < trace.size() - prefix &&
               recovering[recovering.size() - 1 - suffix] == trace[trace.size() - 1 - suffix])
            ++suffix;
        int first = std::max(1, static_cast<int>(prefix) + 1 - kRecoveryMargin);
        int last = std::min(static_cast<int>(recovering.size()),
                            static_cast<int>(recovering.size() - suffix) + kRecoveryMargin);
        return {first, last};
    }

    void Count(const Outcome& outcome, const Ended& ended, Tally* tally, Journals* journals) const {
        Sweep::Count(outcome, tally);
        if (ended.journal) ++journals->left;
        if (ReadRecovery(outcome.result.console).printed) ++journals->recovered;
    }

    void JournalFigures(const std::string& phase, const Journals& journals) const {
        char line[256];
        snprintf(line, sizeof line, "%s %s: %d ended runs left a journal, %d next runs recovered\n", GetParam().name,
                 phase.c_str(), journals.left, journals.recovered);
        fputs(line, stdout);
        const char* figures = getenv("STORESHIFT_SWEEP_FIGURES");
        if (figures == nullptr || figures[0] == '\0') return;
        FILE* out = fopen(figures, "a");
        if (out == nullptr) return;
        fputs(line, out);
        fclose(out);
    }

    std::vector<std::string> notice;  // MSG_RECOVERY_NOTICE's console lines
    std::vector<std::string> cleanTools;  // the clean run's STORECTL runs, as the stand-in logs them
    Reference clean;
    Reference finishedAgain;
    Reference refusedFirst;
    size_t kindIndex = 0;
};

TEST_P(EndSweep, EndAtEachCallThenRunAgain) {
    Tally tally;
    Journals journals;
    int reported = 0;
    for (size_t call = 1; call <= trace.size(); call += Stride()) {
        const int number = static_cast<int>(call);
        Ended ended = EndRun(base, "end " + std::to_string(call) + "\n", number);
        Outcome next = RunAgain(ended, Answers(), number, false);
        JudgeRunAgain(ended, PastTheDeletion(number), &next);
        Count(next, ended, &tally, &journals);
        Row row;
        row.faults = "end " + std::to_string(call) + "\n(then the same command, no faults)\n";
        Report("ended at call " + std::to_string(call) + " (" + trace[call - 1] + "), then run again", row, next,
               &reported);
        RemoveFolder(next.machine);
        RemoveFolder(ended.machine);
    }
    Figures("ended at each call, then run again", tally);
    JournalFigures("ended at each call, then run again", journals);
}

TEST_P(EndSweep, EndTheRecoveryAtEachCallThenRunAgain) {
    const size_t stride = std::max(Stride(), kRecoveryEndStride);
    Tally tally;
    Journals journals;
    int reported = 0;
    int number = 0;
    int recoveries = 0;
    for (size_t call = 1 + kindIndex % stride; call <= trace.size(); call += stride) {
        Ended ended = EndRun(base, "end " + std::to_string(call) + "\n", ++number);
        if (!ended.journal) {
            RemoveFolder(ended.machine);
            continue;
        }
        // The recovering run's own calls.
        std::string traced = root + "/recovery-trace";
        RemoveFolder(traced);
        CopyMachine(ended.machine, traced);
        ForgetRunFiles(traced);
        WriteFile(traced + "/faults", "trace\n");
        WriteFile(traced + "/messagebox.answers", Answers());
        RunResult recovering = RunStoreshift(traced, Arguments());
        std::vector<std::string> calls = ReadLines(traced + "/seam-calls.log");
        RemoveFolder(traced);
        // A journal that owes nothing has no recovery to end.
        if (!ReadRecovery(recovering.console).printed) {
            RemoveFolder(ended.machine);
            continue;
        }
        std::pair<int, int> range = RecoveryCalls(calls);
        ++recoveries;
        for (int end = range.first; end <= range.second; ++end) {
            Ended again = EndRun(ended.machine, "end " + std::to_string(end) + "\n", ++number);
            Outcome third = RunAgain(again, Answers(), number, false);
            for (const std::string& problem : ended.problems) third.problems.push_back("the first run: " + problem);
            JudgeRunAgain(again, PastTheDeletion(static_cast<int>(call)), &third);
            Count(third, again, &tally, &journals);
            Row row;
            row.faults = "end " + std::to_string(call) + "\n(then the same command with the faults file:)\nend " +
                         std::to_string(end) + "\n(then the same command, no faults)\n";
            Report("ended at call " + std::to_string(call) + " (" + trace[call - 1] + "), its recovery at call " +
                       std::to_string(end) + " (" + calls[end - 1] + "), then run again",
                   row, third, &reported);
            RemoveFolder(third.machine);
            RemoveFolder(again.machine);
        }
        RemoveFolder(ended.machine);
    }
    EXPECT_GT(recoveries, 0);
    Figures("the recovery ended at each call, then run again", tally);
    JournalFigures("the recovery ended at each call, then run again", journals);
}

// The utility ended while each of its STORECTL runs goes on: MIGRATE and
// CONFIG, and the CONFIG of the unwind after a failed final start. The next
// run must wait for that very process before it undoes anything: run once
// with the same answers, and once refusing its first question, where the
// recovery alone acts and the tool, had it been overtaken, would leave its
// work behind.
TEST_P(EndSweep, EndWhileEachToolRunsThenRunAgain) {
    int unwindStart = 0;
    LateFailureTrace(&unwindStart);
    const int cleanRuns = static_cast<int>(std::count(trace.begin(), trace.end(), "OsRunAndWait"));
    const int lateRuns = static_cast<int>(std::count(lateTrace.begin(), lateTrace.end(), "OsRunAndWait"));
    ASSERT_GT(cleanRuns, 0);
    ASSERT_GT(lateRuns, cleanRuns);
    std::vector<std::string> rows;
    for (int run = 1; run <= cleanRuns; ++run) rows.push_back("end-in-tool " + std::to_string(run) + "\n");
    for (int run = cleanRuns + 1; run <= lateRuns; ++run)
        rows.push_back("OsStartService 1\nend-in-tool " + std::to_string(run) + "\n");

    // The STORECTL runs of the run whose final start fails, as the
    // stand-in logs them.
    std::string late = root + "/late-tools";
    CopyMachine(base, late);
    WriteFile(late + "/faults", "OsStartService 1\n");
    WriteFile(late + "/messagebox.answers", Answers());
    RunStoreshift(late, Arguments());
    const std::vector<std::string> lateTools = ReadLines(late + "/" + kStoreCtlRuns);
    RemoveFolder(late);
    ASSERT_EQ(static_cast<int>(lateTools.size()), lateRuns);

    Tally tally;
    Journals journals;
    int reported = 0;
    int number = 0;
    for (const std::string& faults : rows) {
        // The STORECTL run's place in the clean or late trace.
        const bool isLate = Contains(faults, "OsStartService");
        const std::vector<std::string>& calls = isLate ? lateTrace : trace;
        int wanted = atoi(faults.substr(faults.rfind(' ') + 1).c_str());
        int call = 0;
        for (int i = 0, seen = 0; i < static_cast<int>(calls.size()) && call == 0; ++i)
            if (calls[i] == "OsRunAndWait" && ++seen == wanted) call = i + 1;
        // What the ended run's STORECTL logs when it ends on the machine it
        // was started on.
        const std::string endedTool = (isLate ? lateTools : cleanTools)[wanted - 1];
        for (bool refuse : {false, true}) {
            Ended ended = EndRun(base, faults, ++number, true);
            if (!ended.journal) ended.problems.push_back("ended while a STORECTL ran, the run left no journal");
            Outcome next = RunAgain(ended, refuse ? RefusingAnswers() : Answers(), number, true);
            if (refuse) {
                JudgeRefusedRunAgain(ended, PastTheDeletion(call), &next);
            } else {
                JudgeRunAgain(ended, PastTheDeletion(call), &next);
            }
            // The stand-in logs each run as it ends: the ended run's tool
            // ends before the next run undoes anything or starts one of its
            // own, and the next run's own command, the last, runs its
            // tools as a clean run does.
            std::vector<std::string> tools = ReadLines(next.machine + "/" + kStoreCtlRuns);
            if (tools.empty() || tools[0] != endedTool)
                next.problems.push_back("the ended run's STORECTL did not end before the next run's first tool:\n" +
                                        Describe(tools) + "(the ended run's: " + endedTool + ")");
            bool cleanTail = tools.size() >= cleanTools.size() &&
                             std::equal(cleanTools.begin(), cleanTools.end(), tools.end() - cleanTools.size());
            if (!refuse && next.result.exitCode == 0 && !cleanTail)
                next.problems.push_back("the next run's own STORECTL runs are not the last, as a clean run's:\n" +
                                        Describe(tools));
            Count(next, ended, &tally, &journals);
            Row row;
            row.faults = faults + (refuse ? "(then the same command, its first question refused)\n"
                                          : "(then the same command, no faults)\n");
            Report("ended while STORECTL run " + std::to_string(wanted) + " ran, then run again" +
                       (refuse ? ", its first question refused" : ""),
                   row, next, &reported);
            RemoveFolder(next.machine);
        }
    }
    Figures("ended while each STORECTL runs, then run again", tally);
    JournalFigures("ended while each STORECTL runs, then run again", journals);
}

// Two runs at once: a run that finds the journal held by another (a run
// still going on, here one that was ended, its journal then held) shows its
// box and changes nothing, the journal included.
TEST_P(EndSweep, RunWhileAnotherHoldsTheJournal) {
    const size_t stride = std::max(Stride(), kHeldJournalStride);
    Tally tally;
    int reported = 0;
    int number = 0;
    int held = 0;
    Box heldBox = CatalogueBox("JOURNAL_HELD");
    // The text names the journal.
    size_t name = heldBox.text.find("%S");
    if (name != std::string::npos) heldBox.text.replace(name, 2, kJournalWindows);
    for (size_t call = 1 + kindIndex % stride; call <= trace.size(); call += stride) {
        Ended ended = EndRun(base, "end " + std::to_string(call) + "\n", ++number);
        if (!ended.journal) {
            RemoveFolder(ended.machine);
            continue;
        }
        for (const char* holder : {"", "share-delete "}) {
            Outcome outcome;
            outcome.machine = root + "/held-" + std::to_string(++number);
            RemoveFolder(outcome.machine);
            CopyMachine(ended.machine, outcome.machine);
            ForgetRunFiles(outcome.machine);
            WriteFile(outcome.machine + "/held-open", std::string(holder) + kJournalWindows + "\r\n");
            WriteFile(outcome.machine + "/messagebox.answers", Answers());
            Snapshot before = TakeSnapshot(outcome.machine);
            outcome.result = RunStoreshift(outcome.machine, Arguments());
            ++held;
            for (const std::string& problem : ended.problems) outcome.problems.push_back(problem);
            Row row;
            CheckInvariants(outcome.machine, row, initial, &outcome);
            CheckLog(outcome.machine, row, &outcome);
            std::string changed = CompareSnapshots(before, TakeSnapshot(outcome.machine));
            outcome.restored = changed.empty();
            if (!changed.empty()) outcome.problems.push_back("the machine changed:\n" + changed);
            if (outcome.result.exitCode != kExitFailure)
                outcome.problems.push_back("exit " + std::to_string(outcome.result.exitCode) + ", not -1");
            std::vector<Box> shown = ReadBoxes(outcome.machine);
            if (shown.size() != 1 || !SameBox(shown[0], heldBox, false))
                outcome.problems.push_back("boxes shown:\n" + DescribeBoxes(shown) + "instead of:\n" +
                                           DescribeBoxes({heldBox}));
            if (Contains(outcome.result.console, kRollbackAttempt))
                outcome.problems.push_back("an unwind while another holds the journal");
            Sweep::Count(outcome, &tally);
            row.faults = "end " + std::to_string(call) + "\n(then, the journal held: held-open " + holder +
                         kJournalWindows + ", the same command)\n";
            Report(std::string("ended at call ") + std::to_string(call) + ", the journal held (" +
                       (holder[0] ? "delete shared" : "not shared") + ")",
                   row, outcome, &reported);
            RemoveFolder(outcome.machine);
        }
        RemoveFolder(ended.machine);
    }
    EXPECT_GT(held, 0);
    Figures("the journal held by another run", tally);
}

INSTANTIATE_TEST_SUITE_P(Kinds, EndSweep, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<RunKind>& kind) { return std::string(kind.param.name); });

}  // namespace
