// STORECTL run as the utility runs it: a process with the argv a Windows
// program receives, on a machine built by the testbed. MIGRATE's copy,
// CONFIG's effects, the run record and the scripted exit codes, and a run
// that outlives the run that started it.
#include <filesystem>
#include <fstream>

#include "common/data_file.h"
#include "common/dsn_file.h"
#include "common/testbed_os.h"
#include "common/text.h"
#include "platform.h"
#include "testbed_fixture.h"

namespace {

// Runs STORECTL as a separate process on the machine that SetUp builds, and judges each run by its
// exit code and by what it leaves behind: records in the data files, the DatabaseDriver and
// DatabaseUser values, and a line in storectl-runs.log. A DSN file leads the program to a
// database, and that to a data file. MIGRATE copies from the /SRCDSN side to the /DSTDSN side,
// while CONFIG changes the registry values. The process finds its machine through
// STORESHIFT_MACHINE, so that variable has to be set while a run is made.
const char kActiveDsn[] = PRODUCT "\\TARN.dsn";
const char kMsdeDsn[] = PRODUCT "\\TARN-msde.dsn";
const char kAccessDatabase[] = PRODUCT "\\TARN.mdb";
const char kMsdeData[] = PRODUCT "\\LS20.mdf";

class TestbedStoreCtlTest : public TestbedTest {
protected:
    // A machine with credentials and an empty LS20 beside the Access store,
    // as the utility leaves it just before MIGRATE.
    void SetUp() override {
        TestbedTest::SetUp();
        TestbedMachineOptions options;
        options.haveCredentials = true;
        options.user = "admin";
        options.password = "s3cret";
        options.existingDatabases = {"LS20"};
        Build(options);
        // The build provides the LS20 database; this DSN names its instance and database, and is
        // how STORECTL gets from kMsdeDsn to LS20.mdf.
        Write(kMsdeDsn, TestbedMsdeDsnText("VANTREL_LUMASET", "LS20"));
    }
    // The installed copy, as the utility finds it on the machine's PATH.
    int Run(const std::vector<std::string>& arguments) {
        return RunProgram(HostPath(PRODUCT "\\STORECTL.exe"), arguments);
    }
    // Reads the registry value anew on each call, so it sees what the STORECTL process has just
    // written.
    std::string Driver() {
        std::string value;
        TestbedReadProductValue("DatabaseDriver", &value);
        return value;
    }
    std::string User() {
        std::string value;
        TestbedReadProductValue("DatabaseUser", &value);
        return value;
    }
    // Gives the record lines alone; header lines such as Database=LS20 are not among them, which
    // is why tests look for those in the raw text.
    std::vector<std::string> Records(const char* file) { return TestbedDataFileRecords(Read(file)); }
};

TEST_F(TestbedStoreCtlTest, MigrateCopiesTheAccessRecordsIntoTheMsdeDatabase) {
    std::vector<std::string> source = Records(kAccessDatabase);
    // Together with the empty target below, this keeps the test from passing when nothing is
    // copied.
    ASSERT_GE(source.size(), 3u);
    ASSERT_TRUE(Records(kMsdeData).empty());
    EXPECT_EQ(Run({"MIGRATE", std::string("/SRCDSN:") + kActiveDsn, std::string("/DSTDSN:") + kMsdeDsn, "/AUTO"}), 0);
    EXPECT_EQ(Records(kMsdeData), source);
    EXPECT_NE(Read(kMsdeData).find("Database=LS20"), std::string::npos) << "the header stays the target's";
    EXPECT_EQ(Records(kAccessDatabase), source) << "the source is left as it was";
}

// The Access database already holds records, so finding exactly one afterwards shows that MIGRATE
// replaces and does not append. The command and options are in lower case and /AUTO is left out,
// and the run must still work.
TEST_F(TestbedStoreCtlTest, MigrateBackFromMsdeToAccessReplacesTheRecords) {
    Write(kMsdeData, TestbedDataFileText({"Kind=MSDE"}, {"Host=ONLY-ONE"}));
    EXPECT_EQ(Run({"migrate", std::string("/srcdsn:") + kMsdeDsn, std::string("/dstdsn:") + kActiveDsn}), 0);
    EXPECT_EQ(Records(kAccessDatabase), std::vector<std::string>{"Host=ONLY-ONE"});
}

TEST_F(TestbedStoreCtlTest, MigrateFailsWhenEitherSideCannotBeResolved) {
    // Three DSNs that can be read but lead nowhere: a database the instance does not have, an
    // Access file that does not exist, and a driver that STORECTL does not know.
    Write(PRODUCT "\\NOWHERE.dsn", TestbedMsdeDsnText("VANTREL_LUMASET", "NO_SUCH_DB"));
    Write(PRODUCT "\\NO-MDB.dsn", TestbedAccessDsnText("C:\\Gone\\TARN.mdb"));
    Write(PRODUCT "\\ODD.dsn", "[ODBC]\r\nDRIVER=Paradox\r\n");
    const struct {
        const char* source;
        const char* target;
        int exitCode;
    } cases[] = {
        {PRODUCT "\\MISSING.dsn", kMsdeDsn, 2},
        {kActiveDsn, PRODUCT "\\MISSING.dsn", 2},
        {PRODUCT "\\ODD.dsn", kMsdeDsn, 2},
        {kActiveDsn, PRODUCT "\\NOWHERE.dsn", 3},
        {PRODUCT "\\NO-MDB.dsn", kMsdeDsn, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run({"MIGRATE", std::string("/SRCDSN:") + c.source, std::string("/DSTDSN:") + c.target, "/AUTO"}),
                  c.exitCode)
            << c.source << " -> " << c.target;
        // All cases share one machine, so the target is checked after each run and a stray copy is
        // blamed on the right case.
        EXPECT_TRUE(Records(kMsdeData).empty());
    }
    // Errors in the command line itself give 1, whatever the DSN files hold.
    EXPECT_EQ(Run({"MIGRATE", std::string("/SRCDSN:") + kActiveDsn, "/AUTO"}), 1) << "no destination";
    EXPECT_EQ(Run({"MIGRATE", std::string("/SRCDSN:") + kActiveDsn, std::string("/DSTDSN:") + kMsdeDsn, "/FAST"}),
              1)
        << "an option it does not know";
}

TEST_F(TestbedStoreCtlTest, ConfigPointsTheProductAtTheDsnsDatabaseWithTheUserGiven) {
    // The driver DLL follows from the kind of database the DSN names. An empty /USER: is not the
    // same as leaving it out: it replaces the stored admin with an empty name.
    EXPECT_EQ(Run({"CONFIG", std::string("/DSN:") + kMsdeDsn, "/USER:", "/PWD:"}), 0);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnMsde.dll");
    EXPECT_EQ(User(), "");
    EXPECT_EQ(Run({"CONFIG", std::string("/DSN:") + kActiveDsn, "/USER:admin", "/PWD:s3cret"}), 0);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnAccess.dll");
    EXPECT_EQ(User(), "admin");
    // Without /USER and /PWD the run is still valid and the driver is switched.
    EXPECT_EQ(Run({"CONFIG", std::string("/DSN:") + kMsdeDsn}), 0);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnMsde.dll");
}

// The run that started it ends at once (the sandbox's "end-in-tool 1"):
// STORECTL is not ended with it, does its work after a wait of its own,
// and a wait for that very process returns once the work is done.
TEST_F(TestbedStoreCtlTest, ConfigRunsOnAfterTheRunThatStartedItEnded) {
    std::ofstream(root + "/faults") << "end-in-tool 1\n";
    std::string line = std::string("STORECTL CONFIG /DSN:\"") + kMsdeDsn + "\" /USER:admin /PWD:s3cret";
    EXPECT_EQ(RunProgram(END_DRIVER, {"tool", line}), 1);
    EXPECT_FALSE(std::filesystem::exists(root + "/done.out"));
    std::ifstream started(root + "/started.out");
    uint32_t tool = 0;
    uint64_t creationTime = 0;
    ASSERT_TRUE(started >> tool >> creationTime);
    EXPECT_EQ(OsWaitForProcessEnd(tool, creationTime), 1);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnMsde.dll");
    EXPECT_EQ(User(), "admin");
    std::vector<std::string> runs = StateLines("storectl-runs.log");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_NE(runs[0].find("exit=0"), std::string::npos) << runs[0];
}

TEST_F(TestbedStoreCtlTest, UnknownCommandsAndUnreadableDsnsFailAndChangeNothing) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
    } cases[] = {
        {{}, 1},
        {{"REPAIR", std::string("/DSN:") + kMsdeDsn}, 1},
        {{"CONFIG"}, 1},
        {{"CONFIG", PRODUCT "\\TARN-msde.dsn"}, 1},
        {{"CONFIG", "/DSN:" PRODUCT "\\MISSING.dsn"}, 2},
        {{"CONFIG", "/DSN:C:\\Program Files\\Vantrel"}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.arguments), c.exitCode) << TestbedJoinLines(c.arguments);
        // The driver and user must still be what SetUp left, after each failed run and not just at
        // the end.
        EXPECT_EQ(Driver(), PRODUCT "\\TarnAccess.dll");
        EXPECT_EQ(User(), "admin");
    }
}

TEST_F(TestbedStoreCtlTest, EachRunIsRecordedWithThePasswordNeverInTheClear) {
    const std::string src = std::string("/SRCDSN:") + kActiveDsn;
    const std::string dst = std::string("/DSTDSN:") + kMsdeDsn;
    Run({"MIGRATE", src, dst, "/AUTO"});
    Run({"MIGRATE", src, dst, "/AUTO", "/SRCUSER:admin", "/SRCPWD:s3cret"});
    Run({"MIGRATE", src, dst, "/AUTO", "/SRCUSER:admin", "/SRCPWD:wrong"});
    Run({"CONFIG", std::string("/DSN:") + kMsdeDsn, "/USER:", "/PWD:"});
    Run({"Config", std::string("/DSN:") + kActiveDsn, "/USER:Admin User", "/PWD:s3cret"});
    // Each line holds the command, the arguments, the user, a verdict on the password and the exit
    // code, parted by tabs. The command is recorded in capitals even when typed as "Config". An
    // option left out gives (none), an empty one gives an empty user or "empty". The mask has
    // eight asterisks for both s3cret and wrong, so it does not give away the length. A differing
    // password does not change the exit code.
    EXPECT_EQ(StateLines("storectl-runs.log"),
              (std::vector<std::string>{
                  "MIGRATE\t" + src + "\t" + dst + "\t/AUTO\tuser=(none)\tpassword=(none)\texit=0",
                  "MIGRATE\t" + src + "\t" + dst +
                      "\t/AUTO\t/SRCUSER:admin\t/SRCPWD:********\tuser=admin\tpassword=matches\texit=0",
                  "MIGRATE\t" + src + "\t" + dst +
                      "\t/AUTO\t/SRCUSER:admin\t/SRCPWD:********\tuser=admin\tpassword=differs\texit=0",
                  "CONFIG\t/DSN:" PRODUCT "\\TARN-msde.dsn\t/USER:\t/PWD:\tuser=\tpassword=empty\texit=0",
                  "CONFIG\t/DSN:" PRODUCT "\\TARN.dsn\t/USER:Admin User\t/PWD:********\tuser=Admin User\t"
                  "password=matches\texit=0",
              }));
    EXPECT_EQ(Read(STATE "\\storectl-runs.log").find("s3cret"), std::string::npos);
    EXPECT_EQ(Read(STATE "\\storectl-runs.log").find("wrong"), std::string::npos);
}

TEST_F(TestbedStoreCtlTest, ScriptedExitCodesHoldPerCommandAndPerOccurrenceAndSkipTheWork) {
    // A bare command name scripts each run of that command, and NAME#n only its n-th run. Runs are
    // counted per command: CONFIG#2 is the second CONFIG, though the fourth run overall. Case does
    // not matter, as "config#3" shows.
    Write(STATE "\\storectl-exits.txt", "MIGRATE 1\nCONFIG#2 5\nconfig#3 300\n");
    const std::string src = std::string("/SRCDSN:") + kActiveDsn;
    const std::string dst = std::string("/DSTDSN:") + kMsdeDsn;
    EXPECT_EQ(Run({"MIGRATE", src, dst, "/AUTO"}), 1);
    EXPECT_EQ(Run({"MIGRATE", src, dst, "/AUTO"}), 1);
    EXPECT_TRUE(Records(kMsdeData).empty()) << "a scripted MIGRATE copies nothing";

    const std::string toMsde = std::string("/DSN:") + kMsdeDsn;
    EXPECT_EQ(Run({"CONFIG", toMsde, "/USER:", "/PWD:"}), 0);
    // The unscripted CONFIG before this moved the driver to MSDE. It is set back to Access so that
    // the scripted run, which names the MSDE DSN, would show if it did any work.
    ASSERT_EQ(TestbedWriteProductValue("DatabaseDriver", PRODUCT "\\TarnAccess.dll"), 1);
    EXPECT_EQ(Run({"CONFIG", toMsde, "/USER:", "/PWD:"}), 5);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnAccess.dll") << "a scripted CONFIG configures nothing";
    // 300 is 256 + 44, so the parent process sees 44.
    EXPECT_EQ(Run({"CONFIG", toMsde, "/USER:", "/PWD:"}), 300 & 0xff) << "Linux keeps the low 8 bits";
    EXPECT_EQ(Run({"CONFIG", toMsde, "/USER:", "/PWD:"}), 0);
    EXPECT_EQ(Driver(), PRODUCT "\\TarnMsde.dll");
    std::vector<std::string> runs = StateLines("storectl-runs.log");
    // Two MIGRATE and four CONFIG runs, scripted ones included. Index 3 is the second CONFIG,
    // which ended with 5.
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_TRUE(TestbedEndsWithNoCase(runs[3], "\texit=5")) << runs[3];
}

TEST_F(TestbedStoreCtlTest, WithoutAMachineItFailsAndRecordsNothing) {
    // The host path is worked out while the machine is still named in the environment.
    std::string program = HostPath(PRODUCT "\\STORECTL.exe");
    unsetenv("STORESHIFT_MACHINE");
    EXPECT_EQ(RunProgram(program, {"CONFIG", std::string("/DSN:") + kMsdeDsn}), 9);
    // Set again so that the run record is looked up on the built machine.
    setenv("STORESHIFT_MACHINE", root.c_str(), 1);
    EXPECT_TRUE(StateLines("storectl-runs.log").empty());
}

}  // namespace
