// storeshift-testbed create and show: a fresh machine holds the product
// installed on Access as the utility expects it, a folder with files in it is
// only built over on request, and show describes the machine without ever
// printing a secret.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "common/testbed_os.h"
#include "common/text.h"
#include "testbed_fixture.h"

namespace {

// Builds machines under root and checks them from two sides: as raw host files, through HostFile
// and stat, and as the product would see them, through Windows paths given to Read and Exists.
// Most tests fill in a TestbedMachineOptions, build, and compare what lies on disk or in the table
// that Show returns. A second build in the same root needs options.force, because the first one
// leaves the folder full. The last test goes through the command line tool instead, and judges it
// by exit code and output.
std::string HostFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

const char kTool[] = TESTBED_BIN_DIR "/storeshift-testbed";

class TestbedMachineTest : public TestbedTest {
protected:
    // A result of 1 is success. The check is an EXPECT because an ASSERT cannot be used in a
    // function that returns a value; after a failure the caller still gets whatever the table
    // holds.
    std::string Show() {
        std::string table;
        std::string error;
        EXPECT_EQ(TestbedShowMachine(root.c_str(), &table, &error), 1) << error;
        return table;
    }
};

TEST_F(TestbedMachineTest, AFreshMachineHasTheProductInstalledOnAccess) {
    Build();
    // Registry strings are stored with their closing NUL, so it is added by hand here: a
    // std::string made from a literal drops it. The environment and service files hold bare text
    // without a NUL or a line end, and the comparison is byte for byte.
    const struct {
        const char* file;
        std::string bytes;
    } machineFiles[] = {
        {"registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName", std::string(PRODUCT "\\TARN.dsn") + '\0'},
        {"registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver", std::string(PRODUCT "\\TarnAccess.dll") + '\0'},
        {"environment/PATH", "C:\\Windows\\System32;C:\\Windows;" PRODUCT},
        {"services/TARNService/state", "running"},
    };
    for (const auto& f : machineFiles) EXPECT_EQ(HostFile(root + "/" + f.file), f.bytes) << f.file;

    std::string dsn = Read(PRODUCT "\\TARN.dsn");
    EXPECT_TRUE(TestbedStartsWithNoCase(dsn, "[ODBC]\r\n")) << dsn;
    // The line ends on both sides are part of the search, so the setting has to be a whole line
    // and not the tail or start of another one.
    EXPECT_NE(dsn.find("\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\n"), std::string::npos) << dsn;
    EXPECT_NE(dsn.find("\r\nDBQ=" PRODUCT "\\TARN.mdb\r\n"), std::string::npos) << dsn;
    EXPECT_NE(Read(PRODUCT "\\TARN.mdb").find("[Records]\r\nHost="), std::string::npos);
    EXPECT_EQ(Read(STATE "\\msde-instances.txt"), "VANTREL_LUMASET usable\r\n");
    EXPECT_EQ(Read(STATE "\\local-host-cache.txt"), "Access\r\n");
    // Neither the set-aside Access DSN nor the MSDE one exists until something migrates or writes
    // it.
    EXPECT_FALSE(Exists(PRODUCT "\\TARN-access.dsn"));
    EXPECT_FALSE(Exists(PRODUCT "\\TARN-msde.dsn"));

    for (const char* program : {PRODUCT "\\OrloConfigSupport.dll", PRODUCT "\\STORECTL.exe"}) {
        struct stat info;
        // An ASSERT, because info holds nothing usable if stat fails.
        ASSERT_EQ(stat(HostPath(program).c_str(), &info), 0) << program;
        EXPECT_TRUE(info.st_mode & S_IXUSR) << program;
        EXPECT_GT(info.st_size, 0) << program;
    }
}

TEST_F(TestbedMachineTest, AFolderWithFilesIsRefusedUnlessForcedAndItsOtherFilesStay) {
    std::ofstream(root + "/notes.txt") << "mine";
    TestbedMachineOptions options;
    std::string error;
    EXPECT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 0);
    EXPECT_NE(error.find("not empty"), std::string::npos) << error;
    EXPECT_FALSE(std::ifstream(root + "/environment/PATH").good());

    // A second build over a used machine starts the stand-ins' logs afresh.
    options.force = true;
    Build(options);
    Write(STATE "\\support-calls.log", "CheckInstanceName(\"X\") = 0\n");
    Write(STATE "\\storectl-exits.txt", "MIGRATE 1\n");
    Build(options);
    EXPECT_FALSE(Exists(STATE "\\support-calls.log"));
    EXPECT_FALSE(Exists(STATE "\\storectl-exits.txt"));
    EXPECT_EQ(HostFile(root + "/notes.txt"), "mine");

    // ... and forgets how the last one behaved: real time, slow polls, faults,
    // a set-aside DSN file.
    TestbedMachineOptions demo = options;
    demo.realtime = true;
    demo.stopPolls = 2;
    demo.migratedTo = "LS20";
    Build(demo);
    std::ofstream(root + "/faults") << "OsMoveFileReplacing 1\n";
    Build(options);
    EXPECT_FALSE(std::ifstream(root + "/realtime").good());
    EXPECT_FALSE(std::ifstream(root + "/services/TARNService/stop-pending-polls").good());
    EXPECT_FALSE(std::ifstream(root + "/faults").good());
    EXPECT_FALSE(Exists(PRODUCT "\\TARN-access.dsn"));
}

TEST_F(TestbedMachineTest, OptionsShapeTheServiceTheInstanceAndTheDatabases) {
    TestbedMachineOptions options;
    options.realtime = true;
    options.stopPolls = 2;
    options.startPolls = 3;
    options.instanceSetup = TESTBED_SETUP_CANNOT_START;
    options.otherInstances = 2;
    options.existingDatabases = {"LS20"};
    Build(options);
    EXPECT_TRUE(std::ifstream(root + "/realtime").good());
    // The poll counts are stored as bare digits with no line end.
    EXPECT_EQ(HostFile(root + "/services/TARNService/stop-pending-polls"), "2");
    EXPECT_EQ(HostFile(root + "/services/TARNService/start-pending-polls"), "3");
    // The product's own instance comes first and is listed even when it cannot start; the others
    // are numbered from 01, so otherInstances = 2 gives OTHER01 and OTHER02.
    EXPECT_EQ(Read(STATE "\\msde-instances.txt"),
              "VANTREL_LUMASET cannot-start\r\nOTHER01 usable\r\nOTHER02 usable\r\n");
    // One row per database, parted by tabs: instance, database name, data file, log file. The two
    // files must exist as well as the row.
    EXPECT_EQ(Read(STATE "\\msde-databases.txt"),
              "VANTREL_LUMASET\tLS20\t" PRODUCT "\\LS20.mdf\t" PRODUCT "\\LS20.ldf\r\n");
    EXPECT_TRUE(Exists(PRODUCT "\\LS20.mdf"));
    EXPECT_TRUE(Exists(PRODUCT "\\LS20.ldf"));
}

// Each way the service can take its controls is one option, written as
// the service file the sandbox reads; a rebuild forgets them all.
TEST_F(TestbedMachineTest, ServiceBehaviourOptionsWriteTheirFilesAndARebuildForgetsThem) {
    TestbedMachineOptions options;
    options.stopReportsLate = 2;
    options.stopsByItself = 5;
    options.stopRefused = true;
    options.startRefused = true;
    options.endsInStop = true;
    options.hang = "start";
    Build(options);
    const std::string service = root + "/services/TARNService/";
    EXPECT_EQ(HostFile(service + "stop-reports-late"), "2");
    EXPECT_EQ(HostFile(service + "stops-by-itself"), "5");
    EXPECT_EQ(HostFile(service + "hang"), "start");
    for (const char* present : {"stop-refused", "start-refused", "ends-in-stop"})
        EXPECT_TRUE(std::ifstream(service + present).good()) << present;

    std::ofstream(service + "exit-code") << "1067";
    TestbedMachineOptions plain;
    plain.force = true;
    Build(plain);
    for (const char* gone : {"stop-reports-late", "stops-by-itself", "hang", "stop-refused", "start-refused",
                             "ends-in-stop", "exit-code"})
        EXPECT_FALSE(std::ifstream(service + gone).good()) << gone;

    EXPECT_EQ(HostFile(service + "state"), "running");
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--stop-reports-late", "1", "--stops-by-itself", "3",
                                 "--stop-refused", "--start-refused", "--ends-in-stop", "--hang", "stop",
                                 "--service-stopped"}),
              0);
    EXPECT_EQ(HostFile(service + "state"), "stopped");
    EXPECT_EQ(HostFile(service + "stop-reports-late"), "1");
    EXPECT_EQ(HostFile(service + "stops-by-itself"), "3");
    EXPECT_EQ(HostFile(service + "hang"), "stop");
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--hang", "both"}), 2);
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--stops-by-itself", "0"}), 2);
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--stop-reports-late"}), 2);
}

TEST_F(TestbedMachineTest, ShowDescribesAFreshMachineWithoutItsSecrets) {
    TestbedMachineOptions options;
    options.haveCredentials = true;
    options.user = "admin";
    options.password = "Pa55-w0rd";
    Build(options);
    std::string table = Show();
    // Each fragment runs up to a line end, so extra text after a value fails the search. Those
    // that span several lines also pin the heading to the rows below it.
    const char* const expected[] = {
        "Registry HKLM\\SOFTWARE\\Vantrel\\TARN\n",
        "  DataSourceName  " PRODUCT "\\TARN.dsn\n",
        "  DatabaseDriver  " PRODUCT "\\TarnAccess.dll\n",
        "Product configured for\n  data store  Access\n  user        admin\n",
        "  TARN.dsn  active  Access  " PRODUCT "\\TARN.mdb  4 records\n",
        "Service\n  TARNService  running\n",
        "MSDE instances\n  VANTREL_LUMASET  usable\n",
        "MSDE databases\n  (none)\n",
        "Local host cache\n  Access\n",
        "  L$TarnDBPassword  stored, protected\n",
        "STORECTL runs\n  (none)\n",
    };
    for (const char* part : expected) EXPECT_NE(table.find(part), std::string::npos) << part << "\n---\n" << table;
    // The row for the password says that it is stored; its text must appear nowhere in the table.
    EXPECT_EQ(table.find("Pa55-w0rd"), std::string::npos);
}

TEST_F(TestbedMachineTest, ShowOfAMigratedMachineNamesTheMsdeDatabaseAndTheSetAsideAccessDsn) {
    TestbedMachineOptions options;
    options.migratedTo = "LS20";
    Build(options);
    // Puts a password-like value in the registry after the build, to see that Show masks it by
    // eight asterisks.
    ASSERT_EQ(TestbedWriteProductValue("BackupPwd", "hidden-value"), 1);
    std::string table = Show();
    // Column widths are part of the expected text. TARN-access.dsn has 15 characters, so TARN.dsn
    // with its 8 is followed by 9 spaces: 7 to fill the column and 2 between columns. The
    // set-aside file leaves the "active" column blank.
    const char* const expected[] = {
        "  data store  MSDE\n",
        "  TARN-access.dsn          Access  " PRODUCT "\\TARN.mdb  4 records\n",
        "  TARN.dsn         active  MSDE    VANTREL_LUMASET\\LS20                    4 records\n",
        "  VANTREL_LUMASET  LS20  " PRODUCT "\\LS20.mdf  " PRODUCT "\\LS20.ldf  4 records\n",
        "  BackupPwd       ********\n",
    };
    for (const char* part : expected) EXPECT_NE(table.find(part), std::string::npos) << part << "\n---\n" << table;
    EXPECT_EQ(table.find("hidden-value"), std::string::npos);
}

// The read-only attribute as the sandbox keeps it: no write bit for the
// owner, given to the files named; a name that is no file fails the build.
TEST_F(TestbedMachineTest, ReadOnlyFilesLoseTheirWriteBitAndOnlyThey) {
    TestbedMachineOptions options;
    options.readOnlyFiles = {PRODUCT "\\TARN.dsn"};
    Build(options);
    struct stat info;
    ASSERT_EQ(stat((root + "/drive_c/Program Files/Vantrel/TARN/TARN.dsn").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH), 0u);
    // The database was not named in readOnlyFiles, so its owner must still be able to write it.
    ASSERT_EQ(stat((root + "/drive_c/Program Files/Vantrel/TARN/TARN.mdb").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);

    // Without force the create would fail because the folder is not empty, and the bad name would
    // not be what is tested. TARN-access.dsn is absent because this machine was never migrated.
    options.force = true;
    options.readOnlyFiles = {PRODUCT "\\TARN-access.dsn"};
    std::string error;
    EXPECT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 0);
    EXPECT_NE(error.find("TARN-access.dsn"), std::string::npos) << error;
    // The option comes last with no file after it, which is a command line error.
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--read-only"}), 2);
}

// The file states of a machine-state sweep, each in the form docs/sandbox.md
// gives the sandbox: held-open lines of both forms, the bare ones first.
TEST_F(TestbedMachineTest, HeldOpenFilesBecomeHeldOpenLinesOfTheirForm) {
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--held-open", PRODUCT "\\TARN.dsn", "--held-open-share-delete",
                                 PRODUCT "\\TARN-msde.dsn", "--held-open", PRODUCT "\\TARN.mdb"}),
              0);
    EXPECT_EQ(HostFile(root + "/held-open"),
              PRODUCT "\\TARN.dsn\n" PRODUCT "\\TARN.mdb\nshare-delete " PRODUCT "\\TARN-msde.dsn\n");
    // A rebuild forgets them, and the names a deletion left pending.
    std::ofstream(root + "/delete-pending") << PRODUCT "\\TARN-msde.dsn\n";
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--held-open-share-delete", PRODUCT "\\TARN.dsn"}), 0);
    EXPECT_EQ(HostFile(root + "/held-open"), "share-delete " PRODUCT "\\TARN.dsn\n");
    EXPECT_FALSE(std::ifstream(root + "/delete-pending").good());
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--held-open"}), 2);
}

TEST_F(TestbedMachineTest, AFolderIsMadeOnlyWhereNothingLiesYet) {
    TestbedMachineOptions options;
    options.foldersAt = {PRODUCT "\\TARN-msde.dsn", PRODUCT "\\TARN-access.dsn"};
    Build(options);
    struct stat info;
    for (const char* name : {"TARN-msde.dsn", "TARN-access.dsn"}) {
        ASSERT_EQ(stat((root + "/drive_c/Program Files/Vantrel/TARN/" + name).c_str(), &info), 0) << name;
        EXPECT_TRUE(S_ISDIR(info.st_mode)) << name;
    }
    options.force = true;
    options.foldersAt = {PRODUCT "\\TARN.dsn"};
    std::string error;
    EXPECT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 0);
    EXPECT_NE(error.find("TARN.dsn"), std::string::npos) << error;
    EXPECT_NE(Read(PRODUCT "\\TARN.dsn").find("DBQ="), std::string::npos) << "the file stays";
    options.foldersAt = {PRODUCT};
    EXPECT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 0) << "a folder is there already";
}

TEST_F(TestbedMachineTest, ReadOnlyFoldersAreListedAndARebuildForgetsThem) {
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--read-only-folder", PRODUCT, "--read-only-folder",
                                 "C:\\Documents and Settings\\Administrator\\Local Settings\\Temp"}),
              0);
    EXPECT_EQ(HostFile(root + "/read-only"),
              PRODUCT "\nC:\\Documents and Settings\\Administrator\\Local Settings\\Temp\n");
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force"}), 0);
    EXPECT_FALSE(std::ifstream(root + "/read-only").good());
}

// UTF-16LE with its byte-order mark: each byte of the file, read in the
// ANSI code page, as one 16-bit unit; a read-only attribute asked for as
// well is given to the rewritten file.
TEST_F(TestbedMachineTest, ADsnFileRewrittenAsUtf16KeepsItsKeysAndTakesTheReadOnlyAttribute) {
    TestbedMachineOptions options;
    options.utf16DsnFiles = {PRODUCT "\\TARN.dsn"};
    options.readOnlyFiles = {PRODUCT "\\TARN.dsn"};
    Build(options);
    std::string wide = HostFile(root + "/drive_c/Program Files/Vantrel/TARN/TARN.dsn");
    ASSERT_GE(wide.size(), 2u);
    EXPECT_EQ(wide.substr(0, 2), "\xFF\xFE");
    std::string narrow;
    for (size_t i = 2; i + 1 < wide.size(); i += 2) {
        EXPECT_EQ(wide[i + 1], '\0') << i;
        narrow += wide[i];
    }
    EXPECT_EQ(wide.size() % 2, 0u);
    options = TestbedMachineOptions();
    options.force = true;
    Build(options);
    EXPECT_EQ(narrow, Read(PRODUCT "\\TARN.dsn"));
    struct stat info;
    options.force = true;
    options.utf16DsnFiles = {PRODUCT "\\TARN.dsn"};
    options.readOnlyFiles = {PRODUCT "\\TARN.dsn"};
    Build(options);
    ASSERT_EQ(stat((root + "/drive_c/Program Files/Vantrel/TARN/TARN.dsn").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IWUSR, 0u);

    options.utf16DsnFiles = {PRODUCT "\\TARN-access.dsn"};
    options.readOnlyFiles.clear();
    std::string error;
    EXPECT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 0);
    EXPECT_NE(error.find("TARN-access.dsn"), std::string::npos) << error;
}

TEST_F(TestbedMachineTest, TheToolCreatesAndShowsAndRejectsWhatItDoesNotKnow) {
    std::string output;
    // The "-" stands where the password goes, and the text on standard input goes with it; the
    // output of show is searched for that text below.
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--credentials", "admin", "-", "--stop-polls", "2"}, "from-stdin\n",
                         &output),
              0);
    EXPECT_EQ(output, "Created a machine in " + root + "\n");
    setenv("STORESHIFT_MACHINE", root.c_str(), 1);
    EXPECT_EQ(HostFile(root + "/services/TARNService/stop-pending-polls"), "2");

    EXPECT_EQ(RunProgram(kTool, {"show", root}, "", &output), 0);
    EXPECT_NE(output.find("  L$TarnDBUsername  stored, protected\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("from-stdin"), std::string::npos);

    // Exit code 1 is a request that was understood but could not be carried out, 2 a command line
    // that was not accepted. The --force in the next two runs rules out the folder's contents as
    // the reason for failing.
    EXPECT_EQ(RunProgram(kTool, {"create", root}), 1) << "not empty";
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--instance", "sleeping"}), 2);
    EXPECT_EQ(RunProgram(kTool, {"create", root, "--force", "--stop-polls", "-1"}), 2);
    EXPECT_EQ(RunProgram(kTool, {"explode", root}), 2);
    EXPECT_EQ(RunProgram(kTool, {"show", root + "/no-such-folder"}), 1);
}

}  // namespace
