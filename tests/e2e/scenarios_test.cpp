// The utility end to end: each row is a machine made by the testbed, a
// command line and the answers to its boxes; the run is checked for its exit
// code, console bytes, boxes, child command lines, support library calls and
// what the machine holds afterwards.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run_storeshift.h"
#include "scenario.h"
#include "testbed_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string kOpen = "\n";
const std::string kStop = "Stopping TARNService.\n";
const std::string kStart = "Starting TARNService.\n";
const std::string kUnwind = "Attempting to roll back changes...\n";
const std::string kUnwound = "Rollback succeeded.\n";
const std::string kUnwindFailed = "Rollback failed.\n";

#define MIGRATE_LINE                                                                   \
    "STORECTL MIGRATE /SRCDSN:\"C:\\Program Files\\Vantrel\\TARN\\TARN.dsn\" /DSTDSN:\"" \
    "C:\\Program Files\\Vantrel\\TARN\\TARN-msde.dsn\" /AUTO"
#define CONFIG_LINE "STORECTL CONFIG /DSN:\"C:\\Program Files\\Vantrel\\TARN\\TARN.dsn\""
const char kMigrateAdmin[] = MIGRATE_LINE " /SRCUSER:admin /SRCPWD:********";
const char kConfigMsde[] = CONFIG_LINE " /USER: /PWD:";
const char kConfigAdmin[] = CONFIG_LINE " /USER:admin /PWD:********";

const ExpectedBox kConfirm{1052, 1051, "QUESTION", "OKCANCEL"};
const ExpectedBox kAborted{1050, 1049, "INFORMATION", "OK"};
const ExpectedBox kMigrated{1024, 1023, "INFORMATION", "OK"};
const ExpectedBox kExists{1020, 1019, "QUESTION", "YESNO"};
const ExpectedBox kWarning{1048, 1047, "WARNING", "YESNO"};
const ExpectedBox kReverted{1046, 1045, "INFORMATION", "OK"};
ExpectedBox Error(int caption, int text) { return ExpectedBox{caption, text, "ERROR", "OK"}; }

// What the machine holds in the usual states.
const char kOnAccess[] =
    "dsn=Access access-dsn=- msde-dsn=- driver=Access service=running databases=- cache=Access";
const char kOnMsde[] =
    "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 cache=Access";
const char kOnMsdeWithCache[] =
    "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 cache=VANTREL_LUMASET";
// After a forward run was unwound once its database was created: the new DSN
// file, never moved into place, stays.
const char kUnwoundLeavingMsdeDsn[] =
    "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=running databases=- cache=Access";
const char kRevertedToAccess[] =
    "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=running databases=LS20 cache=Access";

TestbedMachineOptions OnAccess() { return TestbedMachineOptions(); }

TestbedMachineOptions WithCredentials(TestbedMachineOptions options) {
    options.haveCredentials = true;
    options.user = "admin";
    options.password = "s3cret";
    return options;
}

TestbedMachineOptions OnMsde() {
    TestbedMachineOptions options;
    options.migratedTo = "LS20";
    return options;
}

TestbedMachineOptions With(void (*change)(TestbedMachineOptions&)) {
    TestbedMachineOptions options;
    change(options);
    return options;
}

using Prepare = std::function<void(const std::string&)>;

Prepare Nothing() { return [](const std::string&) {}; }

Prepare File(const std::string& relative, const std::string& text) {
    return [=](const std::string& machine) { WriteFileIn(machine, relative, text); };
}
Prepare Testbed(const std::string& file, const std::string& text) {
    return File(std::string(kTestbedFolder) + "/" + file, text);
}
Prepare Service(const std::string& file, const std::string& text) {
    return File("services/TARNService/" + file, text);
}
Prepare Faults(const std::string& text) { return File("faults", text); }
Prepare Remove(const std::string& relative) {
    return [=](const std::string& machine) { fs::remove(fs::path(machine) / relative); };
}
Prepare Both(Prepare first, Prepare second) {
    return [=](const std::string& machine) {
        first(machine);
        second(machine);
    };
}

const std::string kProduct = kProductFolder;

std::vector<Scenario> Scenarios() {
    return {
        // ---- forward runs that complete
        {"forward", OnAccess(), Nothing(), {}, {"OK"}, 0, kOpen + kStop + kStart, {kConfirm, kMigrated},
         {MIGRATE_LINE, kConfigMsde}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL", kOnMsde},
        {"forward_cache_and_stored_credentials", WithCredentials(OnAccess()), Nothing(), {"/LHCONMSDE"}, {"OK"}, 0,
         kOpen + kStop + kStart, {kConfirm, kMigrated}, {kMigrateAdmin, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL RecreateLocalHostCacheOnSQL", kOnMsdeWithCache},
        {"forward_service_already_stopped", OnAccess(), Service("state", "stopped"), {}, {"OK"}, 0, kOpen + kStart,
         {kConfirm, kMigrated}, {MIGRATE_LINE, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL", kOnMsde},
        {"forward_overwrites_an_existing_database", With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }),
         Nothing(), {}, {"OK", "YES"}, 0, kOpen + kStop + kStart, {kConfirm, kExists, kMigrated},
         {MIGRATE_LINE, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists DeleteSQLDatabase CreateDatabaseOnSQL", kOnMsde},
        {"forward_leaves_a_stale_msde_dsn_behind", OnAccess(), File(kProduct + "/TARN-msde.dsn", "stale"), {}, {"OK"}, 0,
         kOpen + kStop + kStart, {kConfirm, kMigrated}, {MIGRATE_LINE, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL", kOnMsde},

        // ---- forward runs that end before any change
        {"forward_declined", OnAccess(), Nothing(), {}, {"CANCEL"}, 255, kOpen, {kConfirm, kAborted}, {}, "", kOnAccess},
        {"forward_confirmation_fails_to_appear", OnAccess(), Nothing(), {}, {"NONE"}, 255, kOpen, {kConfirm, kAborted},
         {}, "", kOnAccess},
        {"forward_not_on_access", OnAccess(),
         File("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver", std::string("C:\\x\\TarnAccess.dll.bak") + '\0'), {},
         {"OK"}, 255, kOpen, {kConfirm, Error(1008, 1007)}, {}, "",
         "dsn=Access access-dsn=- msde-dsn=- driver=Access service=running databases=- cache=Access"},
        {"forward_driver_missing", OnAccess(), Remove("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver"), {}, {"OK"},
         255, kOpen, {kConfirm, Error(1008, 1007)}, {}, "",
         "dsn=Access access-dsn=- msde-dsn=- driver=? service=running databases=- cache=Access"},
        {"forward_instance_cannot_start",
         With([](TestbedMachineOptions& o) { o.instanceSetup = TESTBED_SETUP_CANNOT_START; }), Nothing(), {}, {"OK"}, 255,
         kOpen, {kConfirm, Error(1010, 1009)}, {}, "CheckInstanceName", kOnAccess},
        {"forward_too_many_instances", With([](TestbedMachineOptions& o) {
             o.instanceSetup = TESTBED_SETUP_ABSENT;
             o.otherInstances = 16;
         }),
         Nothing(), {}, {"OK"}, 255, kOpen, {kConfirm, Error(1012, 1011)}, {}, "CheckInstanceName", kOnAccess},
        {"forward_fifteen_instances_but_not_ours", With([](TestbedMachineOptions& o) {
             o.instanceSetup = TESTBED_SETUP_ABSENT;
             o.otherInstances = 15;
         }),
         Nothing(), {}, {"OK"}, 255, kOpen, {kConfirm, {1018, 1017, "ERROR", "OK"}}, {}, "CheckInstanceName", kOnAccess},
        {"forward_instance_not_installed", With([](TestbedMachineOptions& o) { o.instanceSetup = TESTBED_SETUP_ABSENT; }),
         Nothing(), {}, {"OK"}, 255, kOpen, {kConfirm, {1018, 1017, "ERROR", "OK"}}, {}, "CheckInstanceName", kOnAccess},
        // The text names the instance, cut to the 259 characters a box text holds.
        {"forward_long_instance_name_not_installed", OnAccess(), Nothing(), {"/INSTANCENAME:" + std::string(300, 'I')},
         {"OK"}, 255, kOpen, {kConfirm, {1018, 1017, "ERROR", "OK"}}, {}, "CheckInstanceName", kOnAccess},
        {"forward_existing_database_kept", With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }),
         Nothing(), {}, {"OK", "NO"}, 255, kOpen, {kConfirm, kExists, kAborted}, {},
         "CheckInstanceName CheckSQLDatabaseExists",
         "dsn=Access access-dsn=- msde-dsn=- driver=Access service=running databases=LS20 cache=Access"},
        {"forward_existing_database_cannot_be_deleted",
         With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }), Testbed("support-results.txt", "DeleteSQLDatabase 1\n"),
         {}, {"OK", "YES"}, 255, kOpen, {kConfirm, kExists, {1054, 1053, "INFORMATION", "OK"}}, {},
         "CheckInstanceName CheckSQLDatabaseExists DeleteSQLDatabase",
         "dsn=Access access-dsn=- msde-dsn=- driver=Access service=running databases=LS20 cache=Access"},
        {"forward_creation_fails", OnAccess(), Testbed("support-results.txt", "CreateDatabaseOnSQL 5\n"), {}, {"OK"}, 255,
         kOpen, {kConfirm, Error(1022, 1021)}, {}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL",
         kOnAccess},
        {"forward_database_path_too_long", OnAccess(), Nothing(), {"/DBNAME:" + std::string(230, 'd')}, {"OK"}, 255,
         kOpen, {kConfirm, Error(1022, 1021)}, {}, "CheckInstanceName CheckSQLDatabaseExists", kOnAccess},

        // ---- forward runs that fail in the switch-over and are unwound
        {"forward_stop_fails", OnAccess(), Service("stop-settles", "running"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kUnwound, {kConfirm, Error(1026, 1025)}, {},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        {"forward_migrate_fails", WithCredentials(OnAccess()), Testbed("storectl-exits.txt", "MIGRATE 1\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error(1028, 1027)}, {kMigrateAdmin},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        {"forward_migrate_fails_service_was_stopped", OnAccess(),
         Both(Service("state", "stopped"), Testbed("storectl-exits.txt", "MIGRATE 1\n")), {}, {"OK"}, 255,
         kOpen + kUnwind + kUnwound, {kConfirm, Error(1028, 1027)}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=stopped databases=- cache=Access"},
        {"forward_first_dsn_move_fails", OnAccess(), Faults("OsMoveFile 1\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error(1030, 1029)}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        {"forward_second_dsn_move_fails", OnAccess(), Faults("OsMoveFile 2\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error(1030, 1029)}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        // The support library claims a database but wrote no DSN file: the
        // swap's second move finds nothing at the MSDE name.
        {"forward_nothing_at_the_msde_dsn", OnAccess(),
         Both(Testbed("support-results.txt", "CreateDatabaseOnSQL 0\nDeleteSQLDatabase 0\n"),
              Testbed("storectl-exits.txt", "MIGRATE 0\n")),
         {}, {"OK"}, 255, kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error(1030, 1029)}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        {"forward_config_fails", OnAccess(), Testbed("storectl-exits.txt", "CONFIG 1\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error(1056, 1055)}, {MIGRATE_LINE, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        // The whole journal, top down: cache, DSN files, CONFIG again with the
        // credentials of before, the service, the database.
        {"forward_final_start_fails", WithCredentials(OnAccess()), Faults("OsStartService 1\n"), {"/LHCONMSDE"}, {"OK"},
         255, kOpen + kStop + kStart + kUnwind + kStart + kUnwound, {kConfirm, Error(1034, 1033)},
         {kMigrateAdmin, kConfigMsde, kConfigAdmin},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL RecreateLocalHostCacheOnSQL "
         "RecreateLocalHostCacheOnAccess DeleteSQLDatabase",
         kOnAccess},
        {"forward_unwind_stops_at_a_failing_action", OnAccess(),
         Both(Faults("OsStartService 1\n"), Testbed("storectl-exits.txt", "CONFIG#2 1\n")), {"/LHCONMSDE"}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kUnwindFailed, {kConfirm, Error(1034, 1033)},
         {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL RecreateLocalHostCacheOnSQL "
         "RecreateLocalHostCacheOnAccess",
         "dsn=Access access-dsn=- msde-dsn=- driver=MSDE service=stopped databases=LS20 cache=Access"},
        {"forward_database_deletion_fails_in_the_unwind", OnAccess(),
         Both(Testbed("storectl-exits.txt", "MIGRATE 1\n"), Testbed("support-results.txt", "DeleteSQLDatabase 1\n")), {},
         {"OK"}, 255, kOpen + kStop + kUnwind + kStart + kUnwindFailed, {kConfirm, Error(1028, 1027)}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=running databases=LS20 cache=Access"},

        // ---- reverts
        {"revert", OnMsde(), Nothing(), {"/REVERT"}, {"YES"}, 0, kOpen + kStop + kStart, {kWarning, kReverted},
         {CONFIG_LINE}, "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess", kRevertedToAccess},
        {"revert_with_stored_credentials", WithCredentials(OnMsde()), Nothing(), {"/REVERT", "/LHCONMSDE"}, {"YES"}, 0,
         kOpen + kStop + kStart, {kWarning, kReverted}, {kConfigAdmin},
         "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess", kRevertedToAccess},
        {"revert_declined", OnMsde(), Nothing(), {"/REVERT"}, {"NO"}, 255, kOpen, {kWarning, kAborted}, {},
         "UsingLocalMsdeDb", kOnMsde},
        {"revert_not_on_msde", OnAccess(), Nothing(), {"/REVERT"}, {}, 255, kOpen, {Error(1038, 1037)}, {},
         "UsingLocalMsdeDb", kOnAccess},
        {"revert_access_dsn_missing", OnMsde(), Remove(kProduct + "/TARN-access.dsn"), {"/REVERT"}, {}, 255, kOpen,
         {Error(1040, 1039)}, {}, "UsingLocalMsdeDb",
         "dsn=MSDE:LS20 access-dsn=- msde-dsn=- driver=MSDE service=running databases=LS20 cache=Access"},
        {"revert_dbq_empty", OnMsde(), File(kProduct + "/TARN-access.dsn", "[ODBC]\r\nDRIVER=Access\r\nDBQ=\r\n"),
         {"/REVERT"}, {}, 255, kOpen, {Error(1040, 1039)}, {}, "UsingLocalMsdeDb",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 cache=Access"},
        {"revert_access_database_missing", OnMsde(), Remove(kProduct + "/TARN.mdb"), {"/REVERT"}, {}, 255, kOpen,
         {Error(1040, 1039)}, {}, "UsingLocalMsdeDb", kOnMsde},
        {"revert_access_database_held_open", OnMsde(),
         File("held-open", "C:\\Program Files\\Vantrel\\TARN\\TARN.mdb\n"), {"/REVERT"}, {}, 255, kOpen,
         {Error(1040, 1039)}, {}, "UsingLocalMsdeDb", kOnMsde},
        {"revert_stop_fails", OnMsde(), Service("stop-settles", "running"), {"/REVERT"}, {"YES"}, 255, kOpen + kStop,
         {kWarning, Error(1026, 1025)}, {}, "UsingLocalMsdeDb", kOnMsde},
        {"revert_config_fails", OnMsde(), Testbed("storectl-exits.txt", "CONFIG 1\n"), {"/REVERT"}, {"YES"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kWarning, Error(1056, 1055)}, {CONFIG_LINE}, "UsingLocalMsdeDb",
         kOnMsde},
        {"revert_final_start_fails", WithCredentials(OnMsde()), Faults("OsStartService 1\n"), {"/REVERT"}, {"YES"}, 255,
         kOpen + kStop + kStart + kUnwind + kStart + kUnwound, {kWarning, Error(1034, 1033)},
         {kConfigAdmin, kConfigMsde},
         "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess RecreateLocalHostCacheOnSQL",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 cache=VANTREL_LUMASET"},

        // ---- start-up failures
        {"support_library_missing", OnAccess(), Remove(kProduct + "/OrloConfigSupport.dll"), {}, {}, 255, kOpen,
         {Error(1001, 1000)}, {}, "", kOnAccess},
        {"support_library_entry_point_missing", OnAccess(), Faults("OsFindEntryPoint:RecreateLocalHostCacheOnSQL *\n"),
         {}, {}, 255, kOpen, {Error(1001, 1000)}, {}, "", kOnAccess},
        {"support_library_planted_in_the_current_directory", OnAccess(),
         [](const std::string& machine) {
             fs::create_directories(fs::path(machine) / "drive_c/Work");
             fs::rename(fs::path(machine) / kProductFolder / "OrloConfigSupport.dll",
                        fs::path(machine) / "drive_c/Work/OrloConfigSupport.dll");
             WriteFileIn(machine, "cwd", "C:\\Work");
         },
         {}, {}, 255, kOpen, {Error(1001, 1000)}, {}, "", kOnAccess},
        {"active_dsn_not_recorded", OnAccess(), Remove("registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName"), {}, {}, 255,
         kOpen, {Error(1003, 1002)}, {}, "", kOnAccess},
    };
}

std::string SupportCallNames(const std::string& machine) {
    std::string names;
    for (const std::string& line : ReadLines(machine + "/" + kTestbedFolder + "/support-calls.log")) {
        names += (names.empty() ? "" : " ") + line.substr(0, line.find('('));
    }
    return names;
}

std::string ExpectedText(const ExpectedBox& box, const std::vector<std::string>& arguments) {
    std::string text = CatalogueText(box.text);
    size_t placeholder = text.find("%S");
    if (placeholder == std::string::npos) return text;
    std::string instance = "VANTREL_LUMASET";
    for (const std::string& argument : arguments) {
        if (argument.rfind("/INSTANCENAME:", 0) == 0) instance = argument.substr(14);
    }
    return text.replace(placeholder, 2, instance).substr(0, 259);
}

class ScenarioTest : public ::testing::TestWithParam<Scenario> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/storeshift-scenario-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        machine = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        if (!HasFailure()) fs::remove_all(machine, ignored);
    }
    std::string machine;
};

TEST_P(ScenarioTest, Runs) {
    const Scenario& s = GetParam();
    TestbedMachineOptions options = s.machine;
    options.force = true;
    std::string error;
    ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;
    s.prepare(machine);
    std::string answers;
    for (const std::string& answer : s.answers) answers += answer + "\n";
    WriteFileIn(machine, "messagebox.answers", answers);

    RunResult run = RunStoreshift(machine, s.arguments);

    EXPECT_EQ(run.exitCode, s.exitCode);
    EXPECT_EQ(run.console, s.console);
    std::vector<Box> boxes = ReadBoxes(machine);
    ASSERT_EQ(boxes.size(), s.boxes.size()) << "in " << machine;
    for (size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(boxes[i].caption, CatalogueText(s.boxes[i].caption)) << "box " << i;
        EXPECT_EQ(boxes[i].text, ExpectedText(s.boxes[i], s.arguments)) << "box " << i;
        EXPECT_EQ(boxes[i].icon, s.boxes[i].icon) << "box " << i;
        EXPECT_EQ(boxes[i].buttons, s.boxes[i].buttons) << "box " << i;
    }
    EXPECT_EQ(ReadLines(machine + "/processes.log"), s.children);
    EXPECT_EQ(SupportCallNames(machine), s.supportCalls);
    EXPECT_EQ(MachineSummary(machine), s.stateAfter);
    EXPECT_FALSE(fs::exists(machine + "/handle-leaks.log")) << "handles left open";
}

// One machine, three runs: the DSN files alternate between the active name
// and the two set-aside names.
TEST(ScenarioSequence, ForwardRevertForward) {
    char pattern[] = "/tmp/storeshift-sequence-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string machine = pattern;
    std::string error;
    TestbedMachineOptions options;
    options.force = true;
    ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;

    WriteFileIn(machine, "messagebox.answers", "OK\n");
    EXPECT_EQ(RunStoreshift(machine, {}).exitCode, 0);
    EXPECT_EQ(MachineSummary(machine), kOnMsde);

    WriteFileIn(machine, "messagebox.answers", "YES\n");
    EXPECT_EQ(RunStoreshift(machine, {"/REVERT"}).exitCode, 0);
    EXPECT_EQ(MachineSummary(machine), kRevertedToAccess);

    // The database of the first run is still on the instance: overwrite it.
    WriteFileIn(machine, "messagebox.answers", "OK\nYES\n");
    RunResult again = RunStoreshift(machine, {});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.console, kOpen + kStop + kStart);
    EXPECT_EQ(MachineSummary(machine), kOnMsde);

    std::error_code ignored;
    if (!::testing::Test::HasFailure()) fs::remove_all(machine, ignored);
}

INSTANTIATE_TEST_SUITE_P(Table, ScenarioTest, ::testing::ValuesIn(Scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& row) { return std::string(row.param.name); });

}  // namespace
