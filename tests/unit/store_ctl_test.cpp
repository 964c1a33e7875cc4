// The STORECTL command lines, the credential choice and its refusals, the
// bounded command buffer, and the journal entry of a CONFIG.
#include <gtest/gtest.h>

#include <signal.h>
#include <string.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "journal.h"
#include "machine_fixture.h"
#include "sandbox.h"
#include "settings.h"
#include "store_ctl.h"

namespace {

// Run turns these into calls: kMigrate goes to StoreCtlMigrate(), kConfigStep to StoreCtlConfig(0)
// and kConfigUndo to StoreCtlConfig(1), where the argument 1 marks an undo.
enum Command { kMigrate, kConfigStep, kConfigUndo };

// The access pair is what the command line gave, the last pair what was stored. A non-empty access
// user selects the whole access pair, even with an empty password. Otherwise the stored pair is
// used if it has a user. The two are not mixed: {"cu", "", "su", "sp"} gives user cu with an empty
// password, not sp.
struct Credentials {
    const char* accessUser;
    const char* accessPwd;
    const char* lastUser;
    const char* lastPwd;
};

// Only the address matters: tests compare it with Rollback[0] or Rollback[1] to see where a new
// entry landed.
int gTopMarker() { return 1; }

class StoreCtlTest : public MachineTest {
protected:
    // Puts the fake tool in System32, the one place from which the tests expect it to run.
    // MissingToolFails deletes this copy and ToolInTheCurrentDirectoryIsNotRun moves it away.
    void SetUp() override {
        MachineTest::SetUp();
        std::filesystem::create_directories(root + "/drive_c/Windows/System32");
        std::filesystem::copy_file(FAKE_TOOL_PATH, root + "/drive_c/Windows/System32/STORECTL.exe");
        // Both paths are spelled out again in MIGRATE_LINE and CONFIG_LINE, so they have to change
        // together.
        strcpy(ActiveDSN, "C:\\TARN\\TARN.dsn");
        strcpy(MsdeDSN, "C:\\TARN\\TARN-msde.dsn");
        // The DSN swap's undo is on top when a CONFIG runs.
        PushRollback(gTopMarker, "the DSN swap's undo");
    }

    // strcpy checks no size, so a row's stored user and password must fit LastUserName and LastPwd
    // with their terminators.
    void Use(const Credentials& credentials) {
        AccessUser = credentials.accessUser;
        AccessPwd = credentials.accessPwd;
        strcpy(LastUserName, credentials.lastUser);
        strcpy(LastPwd, credentials.lastPwd);
    }

    int Run(Command command) {
        return command == kMigrate ? StoreCtlMigrate() : StoreCtlConfig(command == kConfigUndo ? 1 : 0);
    }

    // Looks at two separate traces, the recorded command line and the process log. Either one is
    // enough to show that a process was started.
    bool StartedNothing() {
        return std::string(SandboxLastCommandLine()).empty() && !MachineFileExists("processes.log");
    }
};

// revert and command together decide which database a CONFIG addresses. A forward step and the
// undo of a revert are for MSDE and pass an empty user and password; a revert step and the undo of
// a forward run are for Access and pass the chosen credentials, if there are any.
struct LineCase {
    const char* name;
    int revert;
    Command command;
    Credentials credentials;
    const char* commandLine;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class StoreCtlLineTest : public StoreCtlTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(StoreCtlLineTest, BuildsTheExactCommandLine) {
    const LineCase& c = GetParam();
    Revert = c.revert;
    Use(c.credentials);

    EXPECT_EQ(Run(c.command), 1);
    EXPECT_EQ(std::string(SandboxLastCommandLine()), c.commandLine);
}

const Credentials kNone{"", "", "", ""};
const Credentials kStored{"", "", "su", "sp"};

// Macros rather than constants, because the rows append the credentials by joining adjacent string
// literals, which works only with literals.
#define MIGRATE_LINE "STORECTL MIGRATE /SRCDSN:\"C:\\TARN\\TARN.dsn\" /DSTDSN:\"C:\\TARN\\TARN-msde.dsn\" /AUTO"
#define CONFIG_LINE "STORECTL CONFIG /DSN:\"C:\\TARN\\TARN.dsn\""

INSTANTIATE_TEST_SUITE_P(
    Table, StoreCtlLineTest,
    ::testing::Values(
        LineCase{"migrate_without_credentials", 0, kMigrate, kNone, MIGRATE_LINE},
        LineCase{"migrate_with_the_stored_pair", 0, kMigrate, kStored, MIGRATE_LINE " /SRCUSER:su /SRCPWD:sp"},
        LineCase{"migrate_command_line_user_wins", 0, kMigrate, {"cu", "cp", "su", "sp"},
                 MIGRATE_LINE " /SRCUSER:cu /SRCPWD:cp"},
        LineCase{"migrate_password_alone_is_never_passed", 0, kMigrate, {"", "cp", "", ""}, MIGRATE_LINE},
        LineCase{"migrate_password_alone_leaves_the_stored_pair", 0, kMigrate, {"", "cp", "su", "sp"},
                 MIGRATE_LINE " /SRCUSER:su /SRCPWD:sp"},
        LineCase{"migrate_empty_password", 0, kMigrate, {"cu", "", "", ""}, MIGRATE_LINE " /SRCUSER:cu /SRCPWD:"},
        LineCase{"forward_config_is_for_msde", 0, kConfigStep, {"cu", "cp", "su", "sp"}, CONFIG_LINE " /USER: /PWD:"},
        LineCase{"forward_undo_without_credentials", 0, kConfigUndo, kNone, CONFIG_LINE},
        LineCase{"forward_undo_with_the_stored_pair", 0, kConfigUndo, kStored, CONFIG_LINE " /USER:su /PWD:sp"},
        LineCase{"forward_undo_empty_password", 0, kConfigUndo, {"cu", "", "su", "sp"}, CONFIG_LINE " /USER:cu /PWD:"},
        LineCase{"revert_config_is_for_access", 1, kConfigStep, kStored, CONFIG_LINE " /USER:su /PWD:sp"},
        LineCase{"revert_config_without_credentials", 1, kConfigStep, kNone, CONFIG_LINE},
        LineCase{"revert_undo_is_for_msde", 1, kConfigUndo, kStored, CONFIG_LINE " /USER: /PWD:"},
        LineCase{"msde_config_ignores_a_stored_name_with_a_space", 0, kConfigStep, {"", "", "s u", "p w"},
                 CONFIG_LINE " /USER: /PWD:"}),
    [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

// Each row puts one forbidden character into a credential that its command would really pass. The
// same kind of character in an unused credential is no reason to refuse, as
// msde_config_ignores_a_stored_name_with_a_space shows.
struct RefusalCase {
    const char* name;
    Command command;
    int revert;
    Credentials credentials;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class StoreCtlRefusalTest : public StoreCtlTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StoreCtlRefusalTest, StartsNothingAndLeavesTheJournal) {
    const RefusalCase& c = GetParam();
    Revert = c.revert;
    Use(c.credentials);

    EXPECT_EQ(Run(c.command), 0);
    EXPECT_TRUE(StartedNothing());
    // The one entry is the marker that SetUp pushed.
    EXPECT_EQ(numRollBacks, 1);
}

// The kConfigStep rows set revert to 1, since a forward step passes empty credentials and would
// not look at these.
INSTANTIATE_TEST_SUITE_P(
    Table, StoreCtlRefusalTest,
    ::testing::Values(RefusalCase{"user_with_space", kMigrate, 0, {"a b", "p", "", ""}},
                      RefusalCase{"user_with_tab", kMigrate, 0, {"a\tb", "p", "", ""}},
                      RefusalCase{"password_with_line_feed", kMigrate, 0, {"u", "a\nb", "", ""}},
                      RefusalCase{"password_with_carriage_return", kConfigUndo, 0, {"u", "a\rb", "", ""}},
                      RefusalCase{"stored_password_with_quote", kMigrate, 0, {"", "", "u", "a\"b"}},
                      RefusalCase{"stored_user_with_form_feed", kConfigUndo, 0, {"", "", "a\fb", "p"}},
                      RefusalCase{"revert_config_user_with_vertical_tab", kConfigStep, 1, {"a\vb", "p", "", ""}},
                      RefusalCase{"revert_config_password_with_quote", kConfigStep, 1, {"u", "\"", "", ""}}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// Paths of 259 characters make a MIGRATE line of 562; credentials fill the
// rest of the 779 characters the buffer holds.
TEST_F(StoreCtlTest, CommandLineOfExactly779CharactersRunsAndOneMoreIsRefused) {
    std::string longPath = "C:\\" + std::string(256, 'p');
    strcpy(ActiveDSN, longPath.c_str());
    strcpy(MsdeDSN, longPath.c_str());
    std::string user(100, 'u');
    strcpy(LastUserName, user.c_str());

    // 562 for the paths and fixed text, 10 for " /SRCUSER:", 100 for the user, 9 for " /SRCPWD:"
    // and 98 for the password make 779.
    strcpy(LastPwd, std::string(98, 'w').c_str());
    EXPECT_EQ(StoreCtlMigrate(), 1);
    EXPECT_EQ(strlen(SandboxLastCommandLine()), 779u);

    // Without the reset, the check for an empty command line below could see the line of the first
    // run.
    SandboxReset();
    strcpy(LastPwd, std::string(99, 'w').c_str());
    EXPECT_EQ(StoreCtlMigrate(), 0);
    // An overlong line is refused as a whole; no shortened command is started.
    EXPECT_EQ(std::string(SandboxLastCommandLine()), "");
}

TEST_F(StoreCtlTest, SuccessfulConfigStepGoesBelowTheTop) {
    EXPECT_EQ(StoreCtlConfig(0), 1);
    ASSERT_EQ(numRollBacks, 2);
    // The new entry slides in under the marker, so an unwind that works down from the top reaches
    // the DSN swap's undo before the CONFIG's.
    EXPECT_EQ(Rollback[0], &RollbackStoreCtlConfig);
    EXPECT_EQ(Rollback[1], &gTopMarker);

    EXPECT_EQ(StoreCtlConfig(1), 1);
    EXPECT_EQ(numRollBacks, 2) << "an undo records nothing";
}

TEST_F(StoreCtlTest, ToolExitingWithOneFailsAndRecordsNothing) {
    WriteMachineFile("fake-tool-exit", "1");
    EXPECT_EQ(StoreCtlConfig(0), 0);
    EXPECT_EQ(StoreCtlMigrate(), 0);
    EXPECT_EQ(numRollBacks, 1);
    // Shows that the zeros above come from the tool's exit code and not from a refusal before the
    // start.
    EXPECT_NE(std::string(SandboxLastCommandLine()), "") << "the tool did run";
}

// STATUS_CONTROL_C_EXIT (here: the tool ended by SIGINT) before our own
// handler saw anything: the tool may have done its work, so the step fails
// and a forward CONFIG's undo is recorded all the same.
TEST_F(StoreCtlTest, ToolEndedByCtrlCFailsTheStepAndRecordsTheConfigUndo) {
    // The file stays in place, so both the MIGRATE and the CONFIG below end by the signal.
    WriteMachineFile("fake-tool-signal", std::to_string(SIGINT));
    EXPECT_EQ(StoreCtlMigrate(), 0);
    EXPECT_EQ(numRollBacks, 1) << "MIGRATE has no undo";
    EXPECT_EQ(StoreCtlConfig(0), 0);
    ASSERT_EQ(numRollBacks, 2);
    EXPECT_EQ(Rollback[0], &RollbackStoreCtlConfig);
    EXPECT_EQ(Rollback[1], &gTopMarker);
}

// The undo runs in a process group of its own: Ctrl+C is off there and does
// not end it; Ctrl+Break still does, and the undo fails.
TEST_F(StoreCtlTest, OnlyTheUndoRunsOutOfCtrlCsReach) {
    // The fake tool notes how it finds SIGINT set: "default" means that Ctrl+C would end it, as
    // for both forward commands here.
    EXPECT_EQ(StoreCtlMigrate(), 1);
    EXPECT_EQ(ReadMachineFile("fake-tool-sigint"), "default");
    EXPECT_EQ(StoreCtlConfig(0), 1);
    EXPECT_EQ(ReadMachineFile("fake-tool-sigint"), "default");
    WriteMachineFile("fake-tool-signal", std::to_string(SIGINT));
    // Succeeds although the tool is told to raise SIGINT, because the signal is ignored in the
    // undo's process.
    EXPECT_EQ(StoreCtlConfig(1), 1);
    EXPECT_EQ(ReadMachineFile("fake-tool-sigint"), "ignored");
    // SIGTERM plays the part of Ctrl+Break, which the undo does not ignore.
    WriteMachineFile("fake-tool-signal", std::to_string(SIGTERM));
    EXPECT_EQ(StoreCtlConfig(1), 0);
    // The marker and the entry of the one forward CONFIG above.
    EXPECT_EQ(numRollBacks, 2) << "an undo records nothing";
}

TEST_F(StoreCtlTest, MissingToolFails) {
    std::filesystem::remove(root + "/drive_c/Windows/System32/STORECTL.exe");
    EXPECT_EQ(StoreCtlMigrate(), 0);
    EXPECT_EQ(StoreCtlConfig(0), 0);
    EXPECT_EQ(numRollBacks, 1);
}

TEST_F(StoreCtlTest, ToolInTheCurrentDirectoryIsNotRun) {
    std::filesystem::create_directories(root + "/drive_c/Work");
    // Moves the only copy, so a success could come only from a search of the current directory.
    std::filesystem::rename(root + "/drive_c/Windows/System32/STORECTL.exe", root + "/drive_c/Work/STORECTL.exe");
    WriteMachineFile("cwd", "C:\\Work");
    EXPECT_EQ(StoreCtlMigrate(), 0);
}

TEST_F(StoreCtlTest, PasswordIsMaskedInTheProcessLog) {
    AccessUser = "cu";
    AccessPwd = "topsecret";
    EXPECT_EQ(StoreCtlMigrate(), 1);
    std::string log = ReadMachineFile("processes.log");
    EXPECT_EQ(log.find("topsecret"), std::string::npos);
    // Proves that the command line did reach the log; otherwise an empty log would pass the
    // password check too.
    EXPECT_NE(log.find("/SRCUSER:cu"), std::string::npos);
}

}  // namespace
