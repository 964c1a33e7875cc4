// The support library stand-in, loaded from the build as the utility loads
// it: the instance check, databases with their files and DSN, the local host
// cache, the data store driver check, the call record and scripted results.
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

#include "common/testbed_os.h"
#include "common/text.h"
#include "testbed_fixture.h"

namespace {

// Loads the built OrloConfigSupport.dll in each test, binds its entry points by name to the
// function pointers typed here, and calls them on machines that Build lays out. A call is judged
// by its result, by the files it leaves on the machine and by its line in support-calls.log. The
// machine may be rebuilt or taken away after the library is loaded, so the library has to look at
// it when called. dlsym knows nothing of types, so each signature here must agree with the
// exported function.
typedef short (*CreateDatabaseOnSQLEntry)(const char*, const char*, const char*, const char*, const char*);
typedef int (*CheckSQLDatabaseExistsEntry)(const char*, const char*);
typedef int (*CheckInstanceNameEntry)(const char*);
typedef short (*DeleteSQLDatabaseEntry)(const char*, const char*);
typedef void (*RecreateLocalHostCacheOnAccessEntry)(void);
typedef void (*RecreateLocalHostCacheOnSQLEntry)(const char*);
typedef int (*UsingLocalMsdeDbEntry)(void);

const char kInstance[] = "VANTREL_LUMASET";
const char kDataFile[] = PRODUCT "\\LS20.mdf";
const char kLogFile[] = PRODUCT "\\LS20.ldf";
const char kMsdeDsn[] = PRODUCT "\\TARN-msde.dsn";

// The entry pointers are valid only from a completed SetUp until TearDown closes the library. Each
// test builds its own machine, since SetUp does not.
class TestbedSupportLibraryTest : public TestbedTest {
protected:
    void SetUp() override {
        TestbedTest::SetUp();
        // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test;
        // RTLD_LOCAL keeps the library's symbols from serving other libraries loaded later.
        library = dlopen(TESTBED_BIN_DIR "/OrloConfigSupport.dll", RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        Bind(&CreateDatabaseOnSQL, "CreateDatabaseOnSQL");
        Bind(&CheckSQLDatabaseExists, "CheckSQLDatabaseExists");
        Bind(&CheckInstanceName, "CheckInstanceName");
        Bind(&DeleteSQLDatabase, "DeleteSQLDatabase");
        Bind(&RecreateLocalHostCacheOnAccess, "RecreateLocalHostCacheOnAccess");
        Bind(&RecreateLocalHostCacheOnSQL, "RecreateLocalHostCacheOnSQL");
        Bind(&UsingLocalMsdeDb, "UsingLocalMsdeDb");
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped at a failed dlopen, and then there is no handle to
        // close.
        if (library) dlclose(library);
        TestbedTest::TearDown();
    }
    // Entry is deduced from the pointer passed in, so the cast always agrees with the member. The
    // ASSERT returns from Bind alone and the other names are still tried, but a fatal failure
    // during SetUp keeps the test body from running.
    template <typename Entry>
    void Bind(Entry* entry, const char* name) {
        *entry = reinterpret_cast<Entry>(dlsym(library, name));
        ASSERT_NE(*entry, nullptr) << name;
    }
    // The usual create call, with valid paths and the product's own instance; 0 is success.
    short CreateLs20() { return CreateDatabaseOnSQL("LS20", kDataFile, kLogFile, kMsdeDsn, kInstance); }

    void* library = nullptr;
    CreateDatabaseOnSQLEntry CreateDatabaseOnSQL = nullptr;
    CheckSQLDatabaseExistsEntry CheckSQLDatabaseExists = nullptr;
    CheckInstanceNameEntry CheckInstanceName = nullptr;
    DeleteSQLDatabaseEntry DeleteSQLDatabase = nullptr;
    RecreateLocalHostCacheOnAccessEntry RecreateLocalHostCacheOnAccess = nullptr;
    RecreateLocalHostCacheOnSQLEntry RecreateLocalHostCacheOnSQL = nullptr;
    UsingLocalMsdeDbEntry UsingLocalMsdeDb = nullptr;
};

// dlsym on a handle also searches the libraries it depends on, so a null result means that neither
// the library nor its dependencies export the name.
TEST_F(TestbedSupportLibraryTest, ExportsOnlyItsEntryPoints) {
    for (const char* hidden : {"TestbedFindMachine", "TestbedReadFile", "MachineMapPath", "MachineRoot",
                               "GlobalData_GetDecryptedStrW"})
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
}

// One row: how the product's instance is set up, how many others are installed, the name asked for
// and the answer.
struct InstanceCase {
    TestbedInstanceSetup setup;
    int otherInstances;
    const char* asked;
    int expected;
};

TEST_F(TestbedSupportLibraryTest, CheckInstanceNameTellsUsableUnstartableOrHowManyAreInstalled) {
    // -1 is an installed instance that is usable, -2 one that cannot start. For a name that is not
    // installed the answer is the number of instances there are: USABLE with 2 others, asked for
    // OTHER_NAME, gives 1 + 2 = 3, and ABSENT with 15 others gives 15.
    const InstanceCase cases[] = {
        {TESTBED_SETUP_USABLE, 0, "VANTREL_LUMASET", -1},
        {TESTBED_SETUP_USABLE, 0, "vantrel_lumaset", -1},  // names match without regard to case
        {TESTBED_SETUP_USABLE, 20, "VANTREL_LUMASET", -1},
        {TESTBED_SETUP_CANNOT_START, 0, "VANTREL_LUMASET", -2},
        {TESTBED_SETUP_ABSENT, 0, "VANTREL_LUMASET", 0},
        {TESTBED_SETUP_ABSENT, 15, "VANTREL_LUMASET", 15},
        {TESTBED_SETUP_ABSENT, 16, "VANTREL_LUMASET", 16},
        {TESTBED_SETUP_USABLE, 2, "OTHER_NAME", 3},
    };
    for (const InstanceCase& c : cases) {
        TestbedMachineOptions options;
        // Each round builds over the machine of the round before.
        options.force = true;
        options.instanceSetup = c.setup;
        options.otherInstances = c.otherInstances;
        Build(options);
        EXPECT_EQ(CheckInstanceName(c.asked), c.expected)
            << "setup " << c.setup << ", " << c.otherInstances << " others, asked " << c.asked;
    }
}

TEST_F(TestbedSupportLibraryTest, CreateWritesTheFilesAndADsnThatNamesTheDatabase) {
    Build();
    // The results read in opposite ways: 0 from CheckSQLDatabaseExists means that there is no such
    // database, while 0 from CreateDatabaseOnSQL means success.
    EXPECT_EQ(CheckSQLDatabaseExists("LS20", kInstance), 0);
    ASSERT_EQ(CreateLs20(), 0);
    EXPECT_NE(CheckSQLDatabaseExists("LS20", kInstance), 0);
    // Database and instance names both match without regard to case, but the database belongs to
    // its instance: the next line asks another one and finds nothing.
    EXPECT_NE(CheckSQLDatabaseExists("ls20", "vantrel_lumaset"), 0);
    EXPECT_EQ(CheckSQLDatabaseExists("LS20", "OTHER"), 0);
    EXPECT_NE(Read(kDataFile).find("Database=LS20"), std::string::npos);
    EXPECT_NE(Read(kLogFile).find("Database=LS20"), std::string::npos);
    EXPECT_EQ(Read(kMsdeDsn),
              "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=(local)\\VANTREL_LUMASET\r\nDATABASE=LS20\r\n"
              "Trusted_Connection=Yes\r\nAPP=TARN\r\n");
    EXPECT_NE(CreateLs20(), 0) << "a database that exists already";
}

TEST_F(TestbedSupportLibraryTest, CreateFailsAndLeavesNothingWhenItCannotWriteOrTheInstanceIsUnusable) {
    Build();
    // Each of the first three calls spoils one path: data file, log file, then DSN. The fourth
    // names an instance that is not installed. The checks come after all four, so a file left
    // behind by any of them is caught, such as a data file written before the log file failed.
    EXPECT_NE(CreateDatabaseOnSQL("LS20", "C:\\Missing\\LS20.mdf", kLogFile, kMsdeDsn, kInstance), 0);
    EXPECT_NE(CreateDatabaseOnSQL("LS20", kDataFile, "C:\\Missing\\LS20.ldf", kMsdeDsn, kInstance), 0);
    EXPECT_NE(CreateDatabaseOnSQL("LS20", kDataFile, kLogFile, "C:\\Missing\\TARN-msde.dsn", kInstance), 0);
    EXPECT_NE(CreateDatabaseOnSQL("LS20", kDataFile, kLogFile, kMsdeDsn, "NO_SUCH_INSTANCE"), 0);
    EXPECT_FALSE(Exists(kDataFile));
    EXPECT_FALSE(Exists(kLogFile));
    EXPECT_FALSE(Exists(kMsdeDsn));
    // The database must not be registered either, or a later create would be refused as a
    // duplicate.
    EXPECT_EQ(CheckSQLDatabaseExists("LS20", kInstance), 0);

    TestbedMachineOptions unstartable;
    unstartable.force = true;
    unstartable.instanceSetup = TESTBED_SETUP_CANNOT_START;
    Build(unstartable);
    // The instance is installed but cannot start, which must fail in the same way as one that is
    // not there.
    EXPECT_NE(CreateLs20(), 0);
    EXPECT_FALSE(Exists(kDataFile));
}

TEST_F(TestbedSupportLibraryTest, DeleteRemovesTheDatabaseAndItsFilesAndFailsForAMissingOne) {
    Build();
    ASSERT_EQ(CreateLs20(), 0);
    // Deleted by its lower-case name, then looked up as LS20, so both calls must mean the same
    // database.
    EXPECT_EQ(DeleteSQLDatabase("ls20", kInstance), 0);
    EXPECT_EQ(CheckSQLDatabaseExists("LS20", kInstance), 0);
    EXPECT_FALSE(Exists(kDataFile));
    EXPECT_FALSE(Exists(kLogFile));
    EXPECT_TRUE(Exists(kMsdeDsn)) << "the DSN file is not the server's";
    // The database went with the first delete, so a second one has nothing to remove and reports
    // failure.
    EXPECT_NE(DeleteSQLDatabase("LS20", kInstance), 0);
}

TEST_F(TestbedSupportLibraryTest, TheLocalHostCacheGoesWhereItIsRebuilt) {
    Build();
    EXPECT_EQ(Read(STATE "\\local-host-cache.txt"), "Access\r\n");
    RecreateLocalHostCacheOnSQL(kInstance);
    // The file holds the name of the instance that has the cache, or the word Access.
    EXPECT_EQ(Read(STATE "\\local-host-cache.txt"), "VANTREL_LUMASET\r\n");
    RecreateLocalHostCacheOnAccess();
    EXPECT_EQ(Read(STATE "\\local-host-cache.txt"), "Access\r\n");
}

TEST_F(TestbedSupportLibraryTest, UsingLocalMsdeDbReadsTheConfiguredDriver) {
    Build();
    // Only the file name at the end of the path decides, without regard to case: a bare
    // tarnmsde.DLL counts, while TarnMsde.dll.bak does not. An empty or absent value means that
    // MSDE is not in use. The null row comes last because it deletes the value's file, which
    // leaves the lower-case one written below as the only one.
    const struct {
        const char* driver;  // null: the value is missing
        bool msde;
    } cases[] = {
        {PRODUCT "\\TarnMsde.dll", true},
        {"tarnmsde.DLL", true},
        {PRODUCT "\\TarnAccess.dll", false},
        {"TarnMsde.dll.bak", false},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        std::string value = root + "/registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver";
        if (c.driver)
            ASSERT_EQ(TestbedWriteProductValue("DatabaseDriver", c.driver), 1);
        else
            ASSERT_EQ(unlink(value.c_str()), 0);
        EXPECT_EQ(UsingLocalMsdeDb() != 0, c.msde) << (c.driver ? c.driver : "(missing)");
    }
    // Value names match without regard to case, as in the registry.
    std::ofstream(root + "/registry/HKLM/SOFTWARE/Vantrel/TARN/databasedriver", std::ios::binary)
        << std::string(PRODUCT "\\TarnMsde.dll") + '\0';
    EXPECT_NE(UsingLocalMsdeDb(), 0);
}

TEST_F(TestbedSupportLibraryTest, EveryCallIsRecordedInOrderWithItsArgumentsAndResult) {
    Build();
    CheckInstanceName(kInstance);
    CheckSQLDatabaseExists("LS20", kInstance);
    CreateLs20();
    RecreateLocalHostCacheOnSQL(kInstance);
    UsingLocalMsdeDb();
    DeleteSQLDatabase("LS20", kInstance);
    RecreateLocalHostCacheOnAccess();
    // Null and a tab are passed on purpose, to see how the log writes them.
    CheckInstanceName(nullptr);
    CheckInstanceName("A\tB");
    // Functions without a result are logged without "= ". A null argument is written as NULL
    // without quotes, and a tab as \t, so that each call stays on one line. The last two answers
    // are 1 because neither name is installed and the machine has one instance.
    EXPECT_EQ(StateLines("support-calls.log"),
              (std::vector<std::string>{
                  "CheckInstanceName(\"VANTREL_LUMASET\") = -1",
                  "CheckSQLDatabaseExists(\"LS20\", \"VANTREL_LUMASET\") = 0",
                  "CreateDatabaseOnSQL(\"LS20\", \"" PRODUCT "\\LS20.mdf\", \"" PRODUCT "\\LS20.ldf\", \"" PRODUCT
                  "\\TARN-msde.dsn\", \"VANTREL_LUMASET\") = 0",
                  "RecreateLocalHostCacheOnSQL(\"VANTREL_LUMASET\")",
                  "UsingLocalMsdeDb() = 0",
                  "DeleteSQLDatabase(\"LS20\", \"VANTREL_LUMASET\") = 0",
                  "RecreateLocalHostCacheOnAccess()",
                  "CheckInstanceName(NULL) = 1",
                  "CheckInstanceName(\"A\\tB\") = 1",
              }));
}

TEST_F(TestbedSupportLibraryTest, ScriptedResultsReplaceTheWorkForEveryOrOneOccurrence) {
    Build();
    // Each line gives a function and its result; a line that starts with a semicolon is a comment,
    // and both kinds of line end are accepted. An entry with #n wins over the bare one for that
    // call. A function that returns nothing takes "skip".
    Write(STATE "\\support-results.txt",
          "; a test's script\r\n"
          "CheckInstanceName -2\n"
          "CheckInstanceName#3 -1\n"
          "CreateDatabaseOnSQL#1 9\n"
          "RecreateLocalHostCacheOnSQL skip\n");
    // Calls 1, 2 and 4 get the bare entry's -2 and call 3 gets -1. The third asks for a name that
    // is not installed, so -1 can only come from the script.
    EXPECT_EQ(CheckInstanceName(kInstance), -2);
    EXPECT_EQ(CheckInstanceName(kInstance), -2);
    EXPECT_EQ(CheckInstanceName("NOT_INSTALLED"), -1);
    EXPECT_EQ(CheckInstanceName(kInstance), -2);

    EXPECT_EQ(CreateLs20(), 9);
    EXPECT_FALSE(Exists(kDataFile)) << "a scripted call does no work";
    // Only the first create is scripted; the second finds no entry and does the real work.
    EXPECT_EQ(CreateLs20(), 0);
    EXPECT_TRUE(Exists(kDataFile));

    RecreateLocalHostCacheOnSQL(kInstance);
    EXPECT_EQ(Read(STATE "\\local-host-cache.txt"), "Access\r\n");

    std::vector<std::string> calls = StateLines("support-calls.log");
    // Four instance checks, two creates and one cache call. Index 4 is the first create, logged
    // with its scripted 9, so scripted calls are recorded like real ones.
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_EQ(calls[4], "CreateDatabaseOnSQL(\"LS20\", \"" PRODUCT "\\LS20.mdf\", \"" PRODUCT "\\LS20.ldf\", \"" PRODUCT
                        "\\TARN-msde.dsn\", \"VANTREL_LUMASET\") = 9");
}

TEST_F(TestbedSupportLibraryTest, WithoutAMachineNothingIsInstalledOrUsable) {
    // With the variable gone there is no machine to ask: the check counts 0 instances, create
    // fails and the driver does not count as MSDE.
    unsetenv("STORESHIFT_MACHINE");
    EXPECT_EQ(CheckInstanceName(kInstance), 0);
    EXPECT_NE(CreateLs20(), 0);
    EXPECT_EQ(UsingLocalMsdeDb(), 0);
}

}  // namespace
