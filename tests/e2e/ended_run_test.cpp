// Runs ended without warning (the process gone at a chosen seam call, as a
// power cut, a logoff or End task leave it): the next run of the same
// command finds the rollback journal left beside the active DSN file,
// undoes what the ended run still owed, and then does its own work; and
// what it does with a journal it cannot trust.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "run_storeshift.h"
#include "scenario.h"
#include "testbed_machine.h"

namespace fs = std::filesystem;

namespace {

const char kJournal[] = "Storeshift.journal";
// A process that the sandbox ended at once exits with 1, as TerminateProcess
// gives it here.
const int kEnded = 1;

// The console notice as the console shows it, its line end "\r\n".
std::string NoticeText() {
    std::string text = CatalogueText(CatalogueId("MSG_RECOVERY_NOTICE"));
    return text.substr(0, text.size() - 1) + "\r\n";
}

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string NewMachine(const TestbedMachineOptions& options) {
    char pattern[] = "/tmp/storeshift-ended-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return "";
    TestbedMachineOptions forced = options;
    forced.force = true;
    std::string error;
    if (TestbedCreateMachine(pattern, forced, &error) != 1) return "";
    return pattern;
}

fs::path JournalOf(const std::string& machine) {
    return fs::path(machine) / kProductFolder / kJournal;
}

TestbedMachineOptions OnAccessWithCredentials() {
    TestbedMachineOptions options;
    options.haveCredentials = true;
    options.user = "tarnadmin";
    options.password = "s3cret!pw";
    return options;
}

TestbedMachineOptions OnMsdeWithCredentials() {
    TestbedMachineOptions options = OnAccessWithCredentials();
    options.migratedTo = "LS20";
    return options;
}

// The number (from 1) of the nth seam call of that routine in a traced run.
int CallNumber(const std::string& machine, const std::string& routine, int nth) {
    std::vector<std::string> calls = ReadLines(machine + "/seam-calls.log");
    int seen = 0;
    for (size_t i = 0; i < calls.size(); ++i)
        if (calls[i] == routine && ++seen == nth) return static_cast<int>(i) + 1;
    return -1;
}

int LastCallNumber(const std::string& machine, const std::string& routine) {
    std::vector<std::string> calls = ReadLines(machine + "/seam-calls.log");
    for (size_t i = calls.size(); i > 0; --i)
        if (calls[i - 1] == routine) return static_cast<int>(i);
    return -1;
}

struct EndedRow {
    const char* name;
    bool revert;
    const char* routine;  // the run ends just before this call...
    int nth;              // ...its nth (0: its last)
};

void PrintTo(const EndedRow& row, std::ostream* out) { *out << row.name; }

std::vector<std::string> ArgumentsOf(const EndedRow& row) {
    return row.revert ? std::vector<std::string>{"/REVERT", "/LHCONMSDE"} : std::vector<std::string>{"/LHCONMSDE"};
}

const char* AnswersOf(const EndedRow& row) {
    return row.revert ? "YES\n" : "OK\n";
}

class EndedRunTest : public ::testing::TestWithParam<EndedRow> {
protected:
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure())
            for (const std::string& machine : machines) fs::remove_all(machine, ignored);
    }

    std::string Machine(const TestbedMachineOptions& options) {
        std::string machine = NewMachine(options);
        machines.push_back(machine);
        return machine;
    }

    // A machine on which the row's command was ended at its call, and the
    // summary of the machine a complete run of it leaves.
    std::string EndedMachine(const EndedRow& row, std::string* completed) {
        TestbedMachineOptions options = row.revert ? OnMsdeWithCredentials() : OnAccessWithCredentials();
        std::string traced = Machine(options);
        WriteFileIn(traced, "faults", "trace\n");
        WriteFileIn(traced, "messagebox.answers", AnswersOf(row));
        RunResult clean = RunStoreshift(traced, ArgumentsOf(row));
        EXPECT_EQ(clean.exitCode, 0) << clean.console;
        *completed = MachineSummary(traced);
        int call = row.nth == 0 ? LastCallNumber(traced, row.routine) : CallNumber(traced, row.routine, row.nth);
        EXPECT_GT(call, 0) << row.routine;

        std::string machine = Machine(options);
        WriteFileIn(machine, "faults", "end " + std::to_string(call) + "\n");
        WriteFileIn(machine, "messagebox.answers", AnswersOf(row));
        RunResult ended = RunStoreshift(machine, ArgumentsOf(row));
        EXPECT_EQ(ended.exitCode, kEnded) << ended.console;
        EXPECT_TRUE(fs::exists(JournalOf(machine))) << "the ended run owed undos";
        fs::remove(fs::path(machine) / "faults");
        return machine;
    }

    std::vector<std::string> machines;
};

// The ended run is undone first, with its notice on the console; then the
// same command runs to its end as on a machine that never saw the first.
TEST_P(EndedRunTest, TheSameCommandAgainUndoesItThenCompletes) {
    const EndedRow& row = GetParam();
    std::string completed;
    std::string machine = EndedMachine(row, &completed);
    WriteFileIn(machine, "messagebox.answers", AnswersOf(row));

    RunResult again = RunStoreshift(machine, ArgumentsOf(row));

    EXPECT_EQ(again.exitCode, 0) << again.console;
    size_t notice = again.console.find(NoticeText());
    size_t unwound = again.console.find("Rollback succeeded.\r\n");
    size_t ownStop = again.console.rfind("Stopping TARNService.");
    EXPECT_NE(notice, std::string::npos) << again.console;
    EXPECT_LT(notice, unwound) << again.console;
    EXPECT_NE(ownStop, std::string::npos);
    EXPECT_LT(unwound, ownStop) << "its own work comes after the undo:\n" << again.console;
    EXPECT_EQ(MachineSummary(machine), completed);
    EXPECT_FALSE(fs::exists(JournalOf(machine)));
}

// A Ctrl+C that comes while the earlier run is undone does not cut that
// undo short; the run's own command, which starts afresh, acts on it at its
// first look and stops with the abort box, having changed nothing.
TEST_F(EndedRunTest, AnInterruptDuringTheUndoStopsTheOwnCommandAtItsFirstLook) {
    const EndedRow row{"forward_at_the_final_start", false, "OsStartService", 0};
    std::string completed;
    std::string machine = EndedMachine(row, &completed);
    // The recovering run's calls: its first start of the service is the undo's.
    std::string traced = Machine(OnAccessWithCredentials());
    fs::remove_all(traced);
    fs::copy(machine, traced, fs::copy_options::recursive);
    WriteFileIn(traced, "faults", "trace\n");
    WriteFileIn(traced, "messagebox.answers", AnswersOf(row));
    RunStoreshift(traced, ArgumentsOf(row));
    int undoStart = CallNumber(traced, "OsStartService", 1);
    ASSERT_GT(undoStart, 0);

    WriteFileIn(machine, "faults", "interrupt " + std::to_string(undoStart) + "\n");
    WriteFileIn(machine, "messagebox.answers", AnswersOf(row));
    RunResult again = RunStoreshift(machine, ArgumentsOf(row));

    EXPECT_EQ(again.exitCode, 255) << again.console;
    size_t unwound = again.console.find("Rollback succeeded.\r\n");
    ASSERT_NE(unwound, std::string::npos) << again.console;
    EXPECT_EQ(again.console.find("Stopping TARNService.", unwound), std::string::npos)
        << "nothing of its own after the undo:\n" << again.console;
    std::string log = ReadAll(fs::path(machine) / kProductFolder / "Storeshift.log");
    size_t undone = log.find(" Unwind: the earlier run is undone; this run's own command follows\r\n");
    ASSERT_NE(undone, std::string::npos) << log;
    EXPECT_NE(log.find(" Interrupt: Ctrl+C noticed; the run goes no further\r\n", undone), std::string::npos) << log;
    EXPECT_NE(log.find("\r\nVerdict: Action aborted.\r\n", undone), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(JournalOf(machine)));
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, EndedRunTest,
    ::testing::Values(EndedRow{"forward_at_the_migrate_run", false, "OsRunAndWait", 1},
                      EndedRow{"forward_at_the_config_run", false, "OsRunAndWait", 2},
                      EndedRow{"forward_at_the_final_start", false, "OsStartService", 0},
                      EndedRow{"revert_at_the_config_run", true, "OsRunAndWait", 1},
                      EndedRow{"revert_at_the_final_start", true, "OsStartService", 0}),
    [](const ::testing::TestParamInfo<EndedRow>& row) { return std::string(row.param.name); });

// What a run finds, byte for byte, in the files it must not touch.
std::string Snapshot(const std::string& machine) {
    return MachineSummary(machine) + "\njournal: " + ReadAll(JournalOf(machine));
}

class LeftJournalTest : public EndedRunTest {};

// A journal the run cannot use gets a box, and the run changes nothing:
// held by another run, damaged before its last record, naming another
// active DSN file, or asking for a user name this run would not pass.
TEST_F(LeftJournalTest, OneThatCannotBeTrustedChangesNothing) {
    struct Case {
        const char* name;
        const char* box;
        std::vector<std::string> arguments;
        std::function<void(const std::string&)> prepare;
    };
    const std::string dsnFolder = "C:\\Program Files\\Vantrel\\TARN\\";
    std::vector<Case> cases = {
        {"held by another run", "MSG_JOURNAL_HELD_CAPTION", {"/LHCONMSDE"},
         [&](const std::string& machine) { WriteFileIn(machine, "held-open", dsnFolder + kJournal + "\n"); }},
        {"damaged in its first record", "MSG_JOURNAL_DAMAGED_CAPTION", {"/LHCONMSDE"},
         [](const std::string& machine) {
             std::string bytes = ReadAll(JournalOf(machine));
             bytes[16] ^= 0x01;
             WriteFileIn(machine, std::string(kProductFolder) + "/" + kJournal, bytes);
         }},
        {"naming another active DSN file", "MSG_JOURNAL_DAMAGED_CAPTION", {"/LHCONMSDE"},
         [&](const std::string& machine) {
             fs::copy_file(fs::path(machine) / kProductFolder / "TARN.dsn", fs::path(machine) / kProductFolder / "Other.dsn");
             WriteFileIn(machine, "registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName", dsnFolder + "Other.dsn");
         }},
        {"another user name", "MSG_RECOVERY_USER_DIFFERS_CAPTION", {"/LHCONMSDE", "/ACCESSUSER:someone", "/ACCESSPWD:x"},
         [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string completed;
        std::string machine = EndedMachine(EndedRow{"forward_at_the_config_run", false, "OsRunAndWait", 2}, &completed);
        c.prepare(machine);
        std::string before = Snapshot(machine);
        size_t boxesBefore = ReadBoxes(machine).size();
        WriteFileIn(machine, "messagebox.answers", "OK\n");

        RunResult run = RunStoreshift(machine, c.arguments);

        EXPECT_EQ(run.exitCode, 255) << run.console;
        std::vector<Box> boxes = ReadBoxes(machine);
        ASSERT_EQ(boxes.size(), boxesBefore + 1) << run.console;
        EXPECT_EQ(boxes.back().caption, CatalogueText(CatalogueId(c.box)));
        EXPECT_EQ(run.console.find("Stopping"), std::string::npos) << run.console;
        EXPECT_EQ(Snapshot(machine), before);
    }
}

// A part record that the ended run was writing when it ended is dropped:
// its change never happened. The undo goes on from the whole records.
TEST_F(LeftJournalTest, APartRecordAtTheEndIsDropped) {
    std::string completed;
    EndedRow row{"forward_at_the_config_run", false, "OsRunAndWait", 2};
    std::string machine = EndedMachine(row, &completed);
    std::ofstream(JournalOf(machine), std::ios::binary | std::ios::app) << "0031 1234abcd begin Rollb";
    WriteFileIn(machine, "messagebox.answers", "OK\n");

    RunResult again = RunStoreshift(machine, ArgumentsOf(row));

    EXPECT_EQ(again.exitCode, 0) << again.console;
    EXPECT_NE(again.console.find(NoticeText()), std::string::npos) << again.console;
    EXPECT_EQ(MachineSummary(machine), completed);
    EXPECT_FALSE(fs::exists(JournalOf(machine)));
}

// The undo takes the ended run's own settings from its journal, never the
// next run's command line: ended with /DBNAME:OTHER and /LHCONMSDE, then run
// with neither, the machine is restored (the database OTHER gone, the cache
// back on Access) before the plain forward run makes LS20.
TEST_F(LeftJournalTest, TheUndoTakesTheEndedRunsSettingsNotTheCommandLine) {
    std::string completed;
    std::string traced = Machine(OnAccessWithCredentials());
    WriteFileIn(traced, "faults", "trace\n");
    WriteFileIn(traced, "messagebox.answers", "OK\n");
    std::vector<std::string> earlier = {"/DBNAME:OTHER", "/LHCONMSDE"};
    ASSERT_EQ(RunStoreshift(traced, earlier).exitCode, 0);
    int call = LastCallNumber(traced, "OsStartService");
    ASSERT_GT(call, 0);

    std::string machine = Machine(OnAccessWithCredentials());
    std::string untouched = MachineSummary(machine);
    WriteFileIn(machine, "faults", "end " + std::to_string(call) + "\n");
    WriteFileIn(machine, "messagebox.answers", "OK\n");
    ASSERT_EQ(RunStoreshift(machine, earlier).exitCode, kEnded);
    fs::remove(fs::path(machine) / "faults");
    ASSERT_NE(MachineSummary(machine), untouched);

    // Refused at its first question, the next run does only the undo.
    WriteFileIn(machine, "messagebox.answers", "CANCEL\n");
    RunResult again = RunStoreshift(machine, {});

    EXPECT_EQ(again.exitCode, 255) << again.console;
    EXPECT_NE(again.console.find(NoticeText()), std::string::npos) << again.console;
    EXPECT_NE(again.console.find("Rollback succeeded.\r\n"), std::string::npos) << again.console;
    EXPECT_EQ(MachineSummary(machine), untouched);
    EXPECT_FALSE(fs::exists(JournalOf(machine)));
}

}  // namespace
