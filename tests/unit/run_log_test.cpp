// The run log: where it lies, what its header and lines say, that no
// password reaches it, the bound, and that a log that cannot be written
// changes nothing.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "journal.h"
#include "machine_fixture.h"
#include "platform.h"
#include "run_log.h"
#include "sandbox.h"
#include "service_control.h"
#include "settings.h"
#include "store_ctl.h"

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
    // With both folders refused, the log calls below must do nothing, and the journal must work as
    // usual.
    WriteMachineFile("read-only", "C:\\Tools\nC:\\Temp\n");
    std::vector<std::string> arguments = {"Storeshift.exe"};
    char* argv[] = {&arguments[0][0]};
    LogBeginRun(1, argv);
    LogCheck("a check", "an answer");
    PushRollback(RollbackStopTARNService);
    LogEndRun(-1);
    EXPECT_EQ(std::string(LogPath()), "");
    EXPECT_FALSE(MachineFileExists(kProgramLog));
    EXPECT_FALSE(MachineFileExists(kTempLog));
    // The entry is counted although its log line had nowhere to go.
    EXPECT_EQ(numRollBacks, 1);
}

TEST_F(RunLogTest, LinesNameTheJournalEntryTheUndoAndTheWindowsError) {
    WriteMachineFile("drive_c/dsn/a.dsn", "a");
    // The target already exists, so the move below must fail with Windows error 183.
    WriteMachineFile("drive_c/dsn/b.dsn", "b");
    std::vector<std::string> arguments = {"Storeshift.exe"};
    char* argv[] = {&arguments[0][0]};
    LogBeginRun(1, argv);
    PushRollback(RollbackStopTARNService);
    // The move runs as the last argument, so nothing comes between it and the log call that could
    // replace the Windows error to be reported.
    LogFileChange("Move", "C:\\dsn\\a.dsn", "C:\\dsn\\b.dsn", OsMoveFile("C:\\dsn\\a.dsn", "C:\\dsn\\b.dsn"));
    LogUnwindBegins();
    LogUndo(RollbackStopTARNService, 0);
    // This text becomes the verdict in the closing lines, in place of the "Finished" that a plain
    // successful run gets.
    LogUnwindEnds("Rollback failed.");
    LogEndRun(-1);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_TRUE(Contains(log, " Journal: RollbackStopTARNService pushed, 1 entry\r\n")) << log;
    EXPECT_TRUE(Contains(log, " Failed: Move C:\\dsn\\a.dsn -> C:\\dsn\\b.dsn: Windows error 183 (ERROR_ALREADY_EXISTS)\r\n"))
        << log;
    EXPECT_TRUE(Contains(log, "   Undo failed: RollbackStopTARNService: FAILED\r\n")) << log;
    EXPECT_TRUE(Contains(log, "\r\nVerdict: Rollback failed.\r\n")) << log;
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

TEST_F(RunLogTest, LogBelowTheThresholdIsNotTouched) {
    // 1,000,000 bytes stay below 1,048,576, while the 1,200,000 of the test above exceed it.
    std::string old = OldLog(1000, 1000);  // 1 MB less than 1 MiB
    WriteMachineFile(kProgramLog, old);
    Run({"Storeshift.exe"}, 0);
    std::string log = ReadMachineFile(kProgramLog);
    EXPECT_EQ(log.substr(0, old.size()), old);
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
