// The run log: where it lies, what its header and lines say, that no
// password reaches it, the bound, and that a log that cannot be written
// changes nothing.
#include <gtest/gtest.h>

#include <string.h>

#include <filesystem>

#include <string>
#include <vector>

#include "interrupts.h"
#include "journal.h"
#include "message_box.h"
#include "machine_fixture.h"
#include "platform.h"
#include "run_log.h"
#include "sandbox.h"
#include "service_control.h"
#include "settings.h"
#include "store_ctl.h"
#include "string_ring.h"

namespace {

// Runs the log from LogBeginRun to LogEndRun on a sandboxed machine and reads the file back to
// compare its text. The program's folder is tried first, then the TEMP folder, and with neither
// writable the run goes on without a log. Calls made between begin and end add their lines to the
// open section, and LogEndRun closes it with a verdict and the exit code. The trim tests put an
// old log in place before the run, while MaskPasswords is also tested alone on plain strings.
const char kProgramLog[] = "drive_c/Tools/Storeshift.log";
const char kTempLog[] = "drive_c/Temp/Storeshift.log";

class RunLogTest : public MachineTest {
protected:
    void SetUp() override {
        // This override replaces the fixture's own set-up, so it must call it, and do so before
        // writing files onto the machine.
        MachineTest::SetUp();
        WriteMachineFile("program-folder", "C:\\Tools\n");
        // An empty file is enough to make its folder exist.
        WriteMachineFile("drive_c/Tools/.keep", "");
        WriteMachineFile("environment/TEMP", "C:\\Temp\n");
        WriteMachineFile("drive_c/Temp/.keep", "");
    }

    // Opens the log with the fault file's form (interrupt, close) striking
    // the seam call that comes `after` calls past those of LogBeginRun,
    // which are counted on a traced run first.
    void BeginWithFault(const char* form, int after) {
        char program[] = "Storeshift.exe";
        char* argv[] = {program};
        WriteMachineFile("faults", "trace\n");
        SandboxReset();
        LogReset();
        LogBeginRun(1, argv);
        size_t calls = 0;
        for (char c : ReadMachineFile("seam-calls.log")) calls += c == '\n';
        LogEndRun(0);
        std::filesystem::remove(root + "/" + kProgramLog);
        std::filesystem::remove(root + "/seam-calls.log");
        WriteMachineFile("faults", std::string(form) + " " + std::to_string(calls + after) + "\n");
        SandboxReset();
        LogReset();
        LogBeginRun(1, argv);
    }

    // Takes the arguments by value, because argv needs writable text that stays alive until
    // LogEndRun returns. The program name must be the first of them.
    void Run(std::vector<std::string> arguments, int exitCode) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        LogBeginRun(static_cast<int>(argv.size()), argv.data());
        LogEndRun(exitCode);
    }
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(RunLogTest, SectionBesideTheProgramWithItsHeaderAndVerdict) {
    // The option name matches in any case. Five stars stand for a value of whatever length, even
    // the empty one, so the log does not give away how long a password is. The argument with a
    // space is quoted as a whole, and the user name stays readable.
    Run({"Storeshift.exe", "/ACCESSUSER:bob", "/accesspwd:top secret", "/ACCESSPWD:"}, 0);
    std::string log = ReadMachineFile(kProgramLog);
    // A section opens with a blank line, in a new file too, so the heading follows a line break at
    // position 0.
    EXPECT_EQ(log.find("\r\n=== Storeshift run "), 0u) << log;
    EXPECT_TRUE(Contains(log, "\r\nStoreshift version: 1.0.0\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nWindows version: 5.0.2195 Service Pack 4\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nProgram: C:\\Tools\\storeshift_unit_tests.exe\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nLog: C:\\Tools\\Storeshift.log\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nCommand line: Storeshift.exe /ACCESSUSER:bob \"/accesspwd:*****\" /ACCESSPWD:*****\r\n"))
        << log;
    EXPECT_FALSE(Contains(log, "top secret"));
    EXPECT_TRUE(Contains(log, "\r\nVerdict: Finished\r\n=== End of run, exit code 0 ===\r\n")) << log;
    EXPECT_FALSE(MachineFileExists(kTempLog));
}

TEST_F(RunLogTest, EachRunAppendsItsSection) {
    Run({"Storeshift.exe"}, 0);
    Run({"Storeshift.exe", "/REVERT"}, -1);
    std::string log = ReadMachineFile(kProgramLog);
    size_t first = log.find("=== Storeshift run ");
    // Searching from first + 1 finds the next heading, or npos if the second run had overwritten
    // the first.
    size_t second = log.find("=== Storeshift run ", first + 1);
    ASSERT_NE(second, std::string::npos) << log;
    // Cutting the log at the second heading ties each exit code to its own section, which also
    // proves the order.
    EXPECT_TRUE(Contains(log.substr(second), "exit code -1")) << log;
    EXPECT_TRUE(Contains(log.substr(0, second), "exit code 0")) << log;
}

TEST_F(RunLogTest, ReadOnlyProgramFolderSendsTheLogToTemp) {
    // Folders listed here refuse writing, so the log has to fall back to TEMP.
    WriteMachineFile("read-only", "C:\\Tools\n");
    Run({"Storeshift.exe"}, 0);
    EXPECT_FALSE(MachineFileExists(kProgramLog));
    EXPECT_TRUE(Contains(ReadMachineFile(kTempLog), "Log: C:\\Temp\\Storeshift.log")) << ReadMachineFile(kTempLog);
    // The path can still be asked for after the run has ended, and it names the file really used.
    EXPECT_EQ(std::string(LogPath()), "C:\\Temp\\Storeshift.log");
}

TEST_F(RunLogTest, NoPlaceToWriteLeavesNoLogAndNoHandle) {
    WriteMachineFile("read-only", "C:\\Tools\nC:\\Temp\n");
    std::vector<std::string> arguments = {"Storeshift.exe"};
    char* argv[] = {&arguments[0][0]};
    LogBeginRun(1, argv);
    LogCheck("a check", "an answer");
    PushRollback(RollbackStopTARNService, STOP_SERVICE_UNDO);
    LogEndRun(-1);
    EXPECT_EQ(std::string(LogPath()), "");
    EXPECT_FALSE(MachineFileExists(kProgramLog));
    EXPECT_FALSE(MachineFileExists(kTempLog));
    EXPECT_EQ(numRollBacks, 1);
}

TEST_F(RunLogTest, LinesNameTheJournalEntryTheUndoAndTheWindowsError) {
    WriteMachineFile("drive_c/dsn/a.dsn", "a");
    WriteMachineFile("drive_c/dsn/b.dsn", "b");
    std::vector<std::string> arguments = {"Storeshift.exe"};
    char* argv[] = {&arguments[0][0]};
    LogBeginRun(1, argv);
    PushRollback(RollbackStopTARNService, STOP_SERVICE_UNDO);
    LogFileChange("Copy", "C:\\dsn\\a.dsn", "C:\\dsn\\b.dsn", OsCopyFile("C:\\dsn\\a.dsn", "C:\\dsn\\b.dsn"));
    LogUnwindBegins();
    LogUndo(STOP_SERVICE_UNDO, 0);
    LogUnwindEnds("Rollback failed.");
    LogEndRun(-1);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_TRUE(Contains(log, " Journal: RollbackStopTARNService pushed, 1 entry\r\n")) << log;
    EXPECT_TRUE(Contains(log, " Failed: Copy C:\\dsn\\a.dsn -> C:\\dsn\\b.dsn: Windows error 80 (ERROR_FILE_EXISTS)\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, "   Undo failed: RollbackStopTARNService: FAILED\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nVerdict: Rollback failed.\r\n")) << log;
}

// A refused argument is whatever the user typed, a password with a blank
// or a mistyped option included: the arguments before it are written,
// masked, and it and those after it only by their positions. Control
// characters never reach the file as they are, so no argument can start a
// line of its own.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* logged;                // the header's line, without its line end
    std::vector<std::string> secrets;  // what the file must not hold
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

class RunLogCommandLineTest : public RunLogTest, public testing::WithParamInterface<CommandLineCase> {};

TEST_P(RunLogCommandLineTest, HeaderWritesWhatWasAcceptedAndOnlyThePositionsOfTheRest) {
    const CommandLineCase& c = GetParam();
    Run(c.arguments, -1);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_TRUE(Contains(log, std::string("\r\n") + c.logged + "\r\n")) << log;
    for (const std::string& secret : c.secrets) EXPECT_FALSE(Contains(log, secret)) << secret;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RunLogCommandLineTest,
    testing::Values(
        CommandLineCase{"password_with_a_blank_unquoted",
                        {"Storeshift.exe", "/ACCESSUSER:admin", "/ACCESSPWD:Qx7", "Wv9Part", "Zk3Part"},
                        "Command line: Storeshift.exe /ACCESSUSER:admin /ACCESSPWD:***** [arguments 3 to 4 not "
                        "written: argument 3 matches no option]",
                        {"Qx7", "Wv9Part", "Zk3Part"}},
        CommandLineCase{"password_option_mistyped",
                        {"Storeshift.exe", "/ACCESSPWD=Hq8Sep"},
                        "Command line: Storeshift.exe [argument 1 not written: it matches no option]",
                        {"Hq8Sep"}},
        CommandLineCase{"password_after_the_refused_argument",
                        {"Storeshift.exe", "/REVERT", "/REVERT:", "/ACCESSPWD:Yt5Late"},
                        "Command line: Storeshift.exe /REVERT [arguments 2 to 3 not written: argument 2 matches no "
                        "option]",
                        {"Yt5Late", "/REVERT:"}},
        CommandLineCase{"every_argument_an_option_but_the_database_name_empty",
                        {"Storeshift.exe", "/DBNAME:", "/accesspwd:Mn4Both", "/ACCESSPWD:Mn4Both"},
                        "Command line: Storeshift.exe /DBNAME: /accesspwd:***** /ACCESSPWD:*****",
                        {"Mn4Both"}},
        CommandLineCase{"line_ends_in_an_argument",
                        {"Storeshift.exe", "/DBNAME:a\r\n=== Storeshift run forged\t"},
                        "Command line: Storeshift.exe \"/DBNAME:a\\x0D\\x0A=== Storeshift run forged\\x09\"",
                        {"\n=== Storeshift run forged"}}),
    [](const testing::TestParamInfo<CommandLineCase>& row) { return std::string(row.param.name); });

// A box not shown because the console is closing is no answer of the
// user's; nor is the refusal with which the close ends a box on screen.
TEST_F(RunLogTest, BoxesTheCloseKeptOrEndedAreNotLoggedAsAnswers) {
    struct BoxCase {
        const char* faults;
        int answer;
        const char* logged;
    };
    // Calls 1 and 2 load the caption and the text, call 3 shows the box.
    const BoxCase cases[] = {
        {"close 1", OS_IDCANCEL, "| question, OK/Cancel -> not shown, the console is closing; taken as Cancel\r\n"},
        {"close 3", OS_IDCANCEL, "| question, OK/Cancel -> Cancel, as the console closed\r\n"},
        {"interrupt 3", OS_IDOK, "| question, OK/Cancel -> OK\r\n"},
    };
    for (const BoxCase& c : cases) {
        WriteMachineFile("messagebox.answers", "OK\n");
        std::string form = c.faults;
        BeginWithFault(form.substr(0, form.find(' ')).c_str(), std::stoi(form.substr(form.find(' ') + 1)));
        EXPECT_EQ(ShowMessageBox(MSG_CONFIRM_CAPTION, MSG_CONFIRM_TEXT, OS_MB_ICONQUESTION | OS_MB_OKCANCEL), c.answer)
            << c.faults;
        LogEndRun(-1);
        std::string log = ReadMachineFile(kProgramLog);
        EXPECT_TRUE(Contains(log, c.logged)) << c.faults << log;
    }
}

// The first place that acts on an interrupt names it; the step it ends and
// the service wait it calls off say so. The unwind acts on none.
TEST_F(RunLogTest, InterruptIsNamedWhereTheRunActsOnItAndOnTheStepItEnds) {
    BeginWithFault("interrupt", 1);
    EXPECT_EQ(RunInterrupted(), 0);
    LogCheckValue("a value", "v", 1);  // its line is the call
    EXPECT_EQ(RunInterrupted(), 1);
    EXPECT_EQ(RunInterrupted(), 1);
    OsServiceStatus pending{};
    pending.currentState = OS_SERVICE_STOP_PENDING;
    LogServiceOutcome("Stop", 0, &pending);
    LogStepFailed(L"Could not stop TARN service");
    LogUnwindBegins();
    OsServiceStatus stopped{};
    stopped.currentState = OS_SERVICE_STOPPED;
    LogServiceOutcome("Start", 0, &stopped);
    LogUnwindEnds("Rollback failed.");
    LogEndRun(-1);
    std::string log = ReadMachineFile(kProgramLog);
    size_t named = log.find(" Interrupt: Ctrl+C noticed; the run goes no further\r\n");
    ASSERT_NE(named, std::string::npos) << log;
    EXPECT_EQ(log.find(" Interrupt: ", named + 1), std::string::npos) << "named once: " << log;
    EXPECT_TRUE(Contains(log.substr(named),
                         " Failed: Stop TARNService: ended stop pending (called off by the interrupt: Ctrl+C)\r\n"))
        << log;
    EXPECT_TRUE(Contains(log.substr(named), " Step failed: Could not stop TARN service (ended by the interrupt: Ctrl+C)\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, "   Failed: Start TARNService: ended stopped, exit code 0\r\n")) << log;
}

// Every kind that came is named; one that came where nothing acts on it any
// more is named at the end of the run, and no step claims it.
TEST_F(RunLogTest, InterruptNobodyActedOnIsNamedAtTheEnd) {
    BeginWithFault("interrupt", 1);
    LogCheckValue("a value", "v", 1);
    LogStepFailed(L"Migration Failed");
    LogEndRun(-1);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_TRUE(Contains(log, " Step failed: Migration Failed\r\n")) << log;
    EXPECT_TRUE(Contains(log, " Interrupt: Ctrl+C recorded after the run's last look for one "
                              "(in the unwind, or after its last step)\r\n"))
        << log;
}

// A line longer than its buffer is cut there and still ends its line, so
// the next one starts on its own; a character written escaped is left out
// whole where it no longer fits, never half written.
TEST_F(RunLogTest, LongLineIsCutAtItsBufferAndKeepsItsLineEnd) {
    // Plain text, and escapes only (each \x09) after 0 to 3 plain bytes, so
    // that one of them meets the end of the buffer at each of its offsets.
    std::vector<std::string> values = {std::string(3 * LOG_LINE_SIZE, 'v')};
    for (size_t lead = 0; lead < 4; ++lead) values.push_back(std::string(lead, 'v') + std::string(LOG_LINE_SIZE, '\t'));
    for (const std::string& value : values) {
        SCOPED_TRACE(value.substr(0, 4));
        SandboxReset();
        LogReset();
        std::filesystem::remove(root + "/" + kProgramLog);
        std::vector<std::string> arguments = {"Storeshift.exe"};
        char* argv[] = {&arguments[0][0]};
        LogBeginRun(1, argv);
        LogCheck("a long value", value.c_str());
        LogCheck("the next", "whole");
        LogEndRun(0);
        std::string log = ReadMachineFile(kProgramLog);
        size_t label = log.find(" Check: a long value: ");
        ASSERT_NE(label, std::string::npos) << log.substr(0, 400);
        size_t start = log.rfind("\r\n", label) + 2;
        size_t end = log.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end + 2 - start, static_cast<size_t>(LOG_LINE_SIZE));
        EXPECT_GT(end + 2 - start, static_cast<size_t>(LOG_LINE_SIZE) - 8) << "cut at the buffer, not sooner";
        std::string text = log.substr(start, end - start);
        size_t slash = text.rfind('\\');
        EXPECT_TRUE(slash == std::string::npos || (slash + 4 <= text.size() && text.compare(slash, 4, "\\x09") == 0))
            << text.substr(text.size() - 12);
        EXPECT_EQ(log.find(" Check: the next: whole\r\n", end), end + 2 + 12) << "a line of its own after the time of day";
    }
}

// A refused STORECTL run says why, and the refused password stays out.
TEST_F(RunLogTest, RefusedCredentialsAreNamedButNotWritten) {
    // Both DSN paths are filled in, so the space in the password is what causes the refusal.
    strcpy(ActiveDSN, "C:\\dsn\\TARN.dsn");
    strcpy(MsdeDSN, "C:\\dsn\\TARN-msde.dsn");
    AccessUser = "bob";
    AccessPwd = "two words";
    std::vector<std::string> arguments = {"Storeshift.exe"};
    char* argv[] = {&arguments[0][0]};
    LogBeginRun(1, argv);
    EXPECT_EQ(StoreCtlMigrate(), 0);
    LogEndRun(-1);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_TRUE(Contains(log, " Failed: STORECTL: a user name or password holds white space or a double quote\r\n"))
        << log;
    EXPECT_FALSE(Contains(log, "two words"));
    // No command line was recorded, so the refusal comes before STORECTL is started.
    EXPECT_EQ(SandboxLastCommandLine(), std::string());
}

struct MaskCase {
    const char* line;
    const char* logged;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.line; }

class MaskPasswordsTest : public testing::TestWithParam<MaskCase> {};

TEST_P(MaskPasswordsTest, PasswordValuesBecomeStars) {
    // As large as a log line, so no table row is cut; cutting has its own test below.
    char masked[LOG_LINE_SIZE];
    MaskPasswords(GetParam().line, masked, sizeof masked);
    EXPECT_EQ(std::string(masked), GetParam().logged);
}

// An option counts only at the start of a word: in "/user:x/PWD:y" the second part belongs to the
// user value and stays. A password runs to the end of its word, colons included, so "/pwd:a:b"
// becomes "/pwd:*****". Both /PWD and /SRCPWD are masked, in any case.
INSTANTIATE_TEST_SUITE_P(
    Table, MaskPasswordsTest,
    testing::Values(
        MaskCase{"STORECTL MIGRATE /SRCDSN:\"C:\\a b\\T.dsn\" /DSTDSN:\"C:\\T-msde.dsn\" /AUTO /SRCUSER:admin /SRCPWD:s3cret",
                 "STORECTL MIGRATE /SRCDSN:\"C:\\a b\\T.dsn\" /DSTDSN:\"C:\\T-msde.dsn\" /AUTO /SRCUSER:admin /SRCPWD:*****"},
        MaskCase{"STORECTL CONFIG /DSN:\"C:\\T.dsn\" /USER:admin /PWD:s3cret", "STORECTL CONFIG /DSN:\"C:\\T.dsn\" /USER:admin /PWD:*****"},
        MaskCase{"STORECTL CONFIG /DSN:\"C:\\T.dsn\" /USER: /PWD:", "STORECTL CONFIG /DSN:\"C:\\T.dsn\" /USER: /PWD:*****"},
        MaskCase{"STORECTL CONFIG /user:x/PWD:y /pwd:a:b", "STORECTL CONFIG /user:x/PWD:y /pwd:*****"},
        MaskCase{"STORECTL CONFIG /DSN:\"C:\\T.dsn\"", "STORECTL CONFIG /DSN:\"C:\\T.dsn\""}));

TEST(MaskPasswords, CutsToTheTargetAndNeverLeaksTheValue) {
    // "STORECTL X /SRCPWD:" takes 19 characters, which leaves room for 4 stars and the NUL in 24
    // bytes. The cut falls among the stars, not in the password.
    char masked[24];
    MaskPasswords("STORECTL X /SRCPWD:averylongsecretvalue", masked, sizeof masked);
    EXPECT_EQ(std::string(masked), "STORECTL X /SRCPWD:****");
}

// A log of many old sections past the threshold.
std::string OldLog(int sections, size_t sectionBytes) {
    std::string log;
    for (int i = 0; i < sections; ++i) {
        // The number in the heading makes a section recognisable after older ones are dropped.
        std::string section = "\r\n=== Storeshift run old " + std::to_string(i) + " ===\r\n";
        while (section.size() + 2 < sectionBytes) section += "x";
        // The filling stops 2 bytes short and the line end supplies them, so a section has exactly
        // sectionBytes bytes as long as its heading is shorter than that.
        log += section + "\r\n";
    }
    return log;
}

TEST_F(RunLogTest, LargeLogKeepsOnlyTheNewestSectionsThatFit) {
    std::string old = OldLog(1200, 1000);  // 1.2 MB
    WriteMachineFile(kProgramLog, old);
    Run({"Storeshift.exe"}, 0);
    std::string log = ReadMachineFile(kProgramLog);
    // The 4096 bytes leave room for the section this run adds.
    EXPECT_LE(log.size(), static_cast<size_t>(LOG_TRIM_KEEP) + 4096);
    // The cut moves forward to the next heading, which loses at most about one 1000-byte section,
    // so 2000 is a loose lower bound.
    EXPECT_GE(log.size(), static_cast<size_t>(LOG_TRIM_KEEP) - 2000);
    // The kept part starts with a whole section and ends with the newest old
    // one, then this run's.
    EXPECT_EQ(log.find("=== Storeshift run old "), 0u) << log.substr(0, 80);
    EXPECT_FALSE(Contains(log, "=== Storeshift run old 0 ==="));
    EXPECT_TRUE(Contains(log, "=== Storeshift run old 1199 ==="));
    // The first 40 characters include the section number, so they occur once in the old log and
    // show where the kept part began. From there to the end of the old log is what must have
    // survived.
    size_t kept = old.size() - old.find(log.substr(0, 40));
    EXPECT_EQ(log.substr(0, kept), old.substr(old.size() - kept));
    EXPECT_TRUE(Contains(log.substr(kept), "Verdict: Finished"));
    // The trim writes the kept part to this second file first, and it must be gone once it has
    // replaced the log.
    EXPECT_FALSE(MachineFileExists("drive_c/Tools/Storeshift.log.new"));
}

// The offset the trim keeps from in a log without a section inside its
// newest LOG_TRIM_KEEP bytes: the first line that starts there.
size_t FirstLineStartFrom(const std::string& log, size_t from) {
    size_t at = from;
    while (at < log.size() && log[at - 1] != '\n') ++at;
    return at;
}

// A log whose section marks were lost, or that we did not write, keeps its
// newest whole lines. Its lines hold the mark here and there in the middle
// (a logged command line can): only a mark at a line's start is a section's.
TEST_F(RunLogTest, LogWithoutALaterSectionKeepsItsNewestWholeLines) {
    for (bool marksInLines : {false, true}) {
        SCOPED_TRACE(marksInLines ? "marks in the middle of lines" : "no marks");
        SandboxReset();
        LogReset();
        std::string old = "\r\n=== Storeshift run the only section ===\r\n";
        for (int i = 0; old.size() < 1200 * 1000; ++i) {
            std::string number = std::to_string(i);
            old += "12:00:00.000 Check: line " + number + std::string(60 + i % 23, 'y');
            if (marksInLines && i % 7 == 3) old += " Command line: Storeshift.exe /DBNAME:=== Storeshift run x";
            old += "\r\n";
        }
        size_t cut = FirstLineStartFrom(old, old.size() - LOG_TRIM_KEEP);
        if (marksInLines) {
            // The fixture shows the fault only if the first whole line kept
            // holds no mark while a later one does.
            size_t firstLineEnd = old.find('\n', cut);
            ASSERT_EQ(old.substr(cut, firstLineEnd - cut).find("=== Storeshift run"), std::string::npos);
            ASSERT_NE(old.find("=== Storeshift run", firstLineEnd), std::string::npos);
        }
        WriteMachineFile(kProgramLog, old);
        Run({"Storeshift.exe"}, 0);
        std::string log = ReadMachineFile(kProgramLog);
        ASSERT_GT(log.size(), old.size() - cut) << log.substr(0, 200);
        EXPECT_EQ(log.substr(0, old.size() - cut), old.substr(cut)) << log.substr(0, 200);
        EXPECT_EQ(log.find("\r\n=== Storeshift run "), old.size() - cut) << "this run's section follows";
        EXPECT_TRUE(Contains(log.substr(old.size() - cut), "Verdict: Finished"));
    }
}

// A mark in the middle of a line of the section that straddles the cut is
// no section's start: the kept part begins with the next whole section.
TEST_F(RunLogTest, MarkInTheMiddleOfALineIsNoSectionStart) {
    std::string old;
    for (int i = 0; i < 1200; ++i) {
        std::string section = "\r\n=== Storeshift run old " + std::to_string(i) + " ===\r\n";
        // Every line of the body holds the mark in its middle.
        while (section.size() + 80 < 1000) section += "12:00:00.000 Check: a value: x === Storeshift run y\r\n";
        old += section;
    }
    WriteMachineFile(kProgramLog, old);
    Run({"Storeshift.exe"}, 0);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_EQ(log.find("=== Storeshift run old "), 0u) << log.substr(0, 120);
    size_t kept = old.size() - old.find(log.substr(0, 60));
    EXPECT_EQ(log.substr(0, kept), old.substr(old.size() - kept));
    EXPECT_LE(kept, static_cast<size_t>(LOG_TRIM_KEEP));
    EXPECT_GT(kept, static_cast<size_t>(LOG_TRIM_KEEP) - 1000);
}

TEST_F(RunLogTest, LogBelowTheThresholdIsNotTouched) {
    // 1,000,000 bytes stay below 1,048,576, while the 1,200,000 of the test above exceed it.
    std::string old = OldLog(1000, 1000);  // 1 MB less than 1 MiB
    WriteMachineFile(kProgramLog, old);
    Run({"Storeshift.exe"}, 0);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_EQ(log.substr(0, old.size()), old);
}

// The bound is "larger than LOG_TRIM_THRESHOLD": a log of exactly that size
// stays whole, one byte more is trimmed.
TEST_F(RunLogTest, TrimStartsOneByteAboveTheThreshold) {
    for (size_t size : {static_cast<size_t>(LOG_TRIM_THRESHOLD), static_cast<size_t>(LOG_TRIM_THRESHOLD) + 1}) {
        SCOPED_TRACE(size);
        SandboxReset();
        LogReset();
        std::string old = OldLog(1100, 1000);
        old.resize(size, 'x');
        WriteMachineFile(kProgramLog, old);
        Run({"Storeshift.exe"}, 0);
        std::string log = ReadMachineFile(kProgramLog);
        if (size == LOG_TRIM_THRESHOLD)
            EXPECT_EQ(log.substr(0, old.size()), old);
        else
            EXPECT_LE(log.size(), static_cast<size_t>(LOG_TRIM_KEEP) + 4096);
        EXPECT_TRUE(Contains(log, "Verdict: Finished"));
    }
}

// Whatever step of the trim fails, the old log stays whole and the run's
// section still follows it; no new file is left behind.
TEST_F(RunLogTest, FailedTrimKeepsTheOldLog) {
    std::string old = OldLog(1200, 1000);
    // The number picks which call of that function fails, so the faults strike at different steps
    // of the trim.
    for (const char* fault : {"OsMoveFileReplacing 1\n", "OsCreateFile 1\n", "OsWriteFile 1\n", "OsReadFile 2\n",
                              "OsOpenFileExclusive 2\n"}) {
        // All faults share one test, so the machine and the log's state are reset by hand;
        // otherwise a round would start with what the last one left.
        SandboxReset();
        LogReset();
        WriteMachineFile(kProgramLog, old);
        WriteMachineFile("faults", fault);
        Run({"Storeshift.exe"}, 0);
        std::string log = ReadMachineFile(kProgramLog);
        EXPECT_EQ(log.substr(0, old.size()), old) << fault;
        EXPECT_TRUE(Contains(log.substr(old.size()), "Verdict: Finished")) << fault;
        EXPECT_FALSE(MachineFileExists("drive_c/Tools/Storeshift.log.new")) << fault;
    }
}

}  // namespace
