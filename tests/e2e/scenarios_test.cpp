// The utility end to end: each row is a machine made by the testbed, a
// command line and the answers to its boxes; the run is checked for its exit
// code, console bytes, boxes, child command lines, support library calls and
// what the machine holds afterwards. The rows the Wine suite runs as well are
// in the shared table (tests/scenarios/scenarios.txt); here are their
// sandbox machines, and the rows only the sandbox can run.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue_texts.h"
#include "run_log_check.h"
#include "run_storeshift.h"
#include "scenario.h"
#include "scenario_table.h"
#include "testbed_machine.h"

namespace fs = std::filesystem;

namespace {

const std::string kOpen = "\r\n";
const std::string kStop = "Stopping TARNService.\r\n";
const std::string kStart = "Starting TARNService.\r\n";
const std::string kUnwind = "Attempting to roll back changes...\r\n";
const std::string kUnwound = "Rollback succeeded.\r\n";
const std::string kUnwindFailed = "Rollback failed.\r\n";

#define MIGRATE_LINE                                                                   \
    "STORECTL MIGRATE /SRCDSN:\"C:\\Program Files\\Vantrel\\TARN\\TARN.dsn\" /DSTDSN:\"" \
    "C:\\Program Files\\Vantrel\\TARN\\TARN-msde.dsn\" /AUTO"
#define CONFIG_LINE "STORECTL CONFIG /DSN:\"C:\\Program Files\\Vantrel\\TARN\\TARN.dsn\""
const char kConfigMsde[] = CONFIG_LINE " /USER: /PWD:";

// Every box by its catalogue name, with the icon and buttons it shows.
struct BoxKind {
    const char* name;
    const char* icon;
    const char* buttons;
};
const BoxKind kBoxKinds[] = {
    {"CONFIRM", "QUESTION", "OKCANCEL"},
    {"ABORTED", "INFORMATION", "OK"},
    {"MIGRATED", "INFORMATION", "OK"},
    {"DATABASE_EXISTS", "QUESTION", "YESNO"},
    {"REVERT_WARNING", "WARNING", "YESNO"},
    {"REVERTED", "INFORMATION", "OK"},
    {"OVERWRITE_FAILED", "INFORMATION", "OK"},
    {"SUPPORT_LIBRARY", "ERROR", "OK"},
    {"NO_ACTIVE_DSN", "ERROR", "OK"},
    {"NOT_ACCESS", "ERROR", "OK"},
    {"MSDE_CANNOT_START", "ERROR", "OK"},
    {"TOO_MANY_INSTANCES", "ERROR", "OK"},
    {"INSTANCE_MISSING", "ERROR", "OK"},
    {"CREATE_FAILED", "ERROR", "OK"},
    {"STOP_FAILED", "ERROR", "OK"},
    {"MIGRATE_FAILED", "ERROR", "OK"},
    {"REPLACE_DSN_FAILED", "ERROR", "OK"},
    {"START_FAILED", "ERROR", "OK"},
    {"NOT_MSDE", "ERROR", "OK"},
    {"ACCESS_DSN_UNREADABLE", "ERROR", "OK"},
    {"CONFIG_FAILED", "ERROR", "OK"},
    {"CREDENTIALS_UNUSABLE", "ERROR", "OK"},
};

// The box of that catalogue name; its caption -1 when the name is unknown.
ExpectedBox BoxNamed(const std::string& name) {
    for (const BoxKind& kind : kBoxKinds) {
        if (name != kind.name) continue;
        return ExpectedBox{CatalogueId("MSG_" + name + "_CAPTION"), CatalogueId("MSG_" + name + "_TEXT"), kind.icon,
                           kind.buttons};
    }
    return ExpectedBox{-1, -1, "", ""};
}

const ExpectedBox kConfirm = BoxNamed("CONFIRM");
const ExpectedBox kAborted = BoxNamed("ABORTED");
ExpectedBox Error(const char* name) { return BoxNamed(name); }

// What the machine holds in the usual states.
const char kOnAccess[] =
    "dsn=Access access-dsn=- msde-dsn=- driver=Access service=running databases=- cache=Access";
const char kOnMsde[] =
    "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 cache=Access";
// After a forward run was unwound once its database was created: the new DSN
// file, never moved into place, stays.
const char kUnwoundLeavingMsdeDsn[] =
    "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=running databases=- cache=Access";
const char kRevertedToAccess[] =
    "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=running databases=LS20 cache=Access";

TestbedMachineOptions OnAccess() { return TestbedMachineOptions(); }

TestbedMachineOptions WithCredentials(TestbedMachineOptions options) {
    options.haveCredentials = true;
    options.user = "tarnadmin";
    options.password = "s3cret!pw";
    return options;
}

// The stored password holds "ł", which code page 1252 lacks.
TestbedMachineOptions WithPasswordOutsideTheAnsiCodePage(TestbedMachineOptions options) {
    options = WithCredentials(options);
    options.password = "pa\xc5\x82s";
    return options;
}

// Stored values that STORECTL's command line cannot carry.
TestbedMachineOptions WithPasswordHoldingABlank(TestbedMachineOptions options) {
    options = WithCredentials(options);
    options.password = "Qx7 Wv9pw";
    return options;
}

TestbedMachineOptions WithUserNameHoldingADoubleQuote(TestbedMachineOptions options) {
    options = WithCredentials(options);
    options.user = "tarn\"admin";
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
// The read-only attribute as the sandbox keeps it (docs/sandbox.md, "Files").
Prepare ReadOnly(const std::string& relative) {
    return [=](const std::string& machine) {
        fs::permissions(fs::path(machine) / relative,
                        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    };
}
Prepare CopyOf(const std::string& from, const std::string& to) {
    return [=](const std::string& machine) { fs::copy_file(fs::path(machine) / from, fs::path(machine) / to); };
}
Prepare Both(Prepare first, Prepare second) {
    return [=](const std::string& machine) {
        first(machine);
        second(machine);
    };
}

const std::string kProduct = kProductFolder;

// A forward run with /LHCONMSDE moved the local host cache to the instance.
Prepare CacheOnInstance() { return Testbed("local-host-cache.txt", "VANTREL_LUMASET\r\n"); }

// The sandbox machine of each row of the shared table.
struct SharedMachine {
    const char* name;
    TestbedMachineOptions machine;
    Prepare prepare;
};

std::vector<SharedMachine> SharedMachines() {
    return {
        {"forward_cache_and_stored_credentials", WithCredentials(OnAccess()), Nothing()},
        {"forward_declined", OnAccess(), Nothing()},
        {"forward_already_on_msde", OnMsde(), CacheOnInstance()},
        {"forward_instance_cannot_start",
         With([](TestbedMachineOptions& o) { o.instanceSetup = TESTBED_SETUP_CANNOT_START; }), Nothing()},
        {"forward_too_many_instances", With([](TestbedMachineOptions& o) {
             o.instanceSetup = TESTBED_SETUP_ABSENT;
             o.otherInstances = 16;
         }),
         Nothing()},
        {"forward_other_instance_not_installed", OnAccess(), Nothing()},
        {"forward_existing_database_kept", With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }),
         Nothing()},
        {"forward_existing_database_cannot_be_deleted",
         With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }),
         Testbed("support-results.txt", "DeleteSQLDatabase 1\n")},
        {"forward_creation_fails", OnAccess(), Testbed("support-results.txt", "CreateDatabaseOnSQL 5\n")},
        {"forward_stop_refused", OnAccess(), Faults("OsStopService 1\n")},
        {"forward_stop_fails", OnAccess(), Both(Service("stop-settles", "running"), Service("stop-pending-polls", "1"))},
        {"forward_stop_reported_late", OnAccess(), Service("stop-reports-late", "1")},
        {"forward_migrate_fails_with_the_cache_option", OnAccess(), Testbed("storectl-exits.txt", "MIGRATE 1\n")},
        // The active DSN file cannot be given its set-aside name, neither as
        // a hard link nor as a copy (Wine: a folder in the way).
        {"forward_first_dsn_move_fails", OnAccess(), Faults("OsLinkFile 1\nOsCopyFile 1\n")},
        {"forward_config_fails", OnAccess(), Testbed("storectl-exits.txt", "CONFIG 1\n")},
        {"forward_config_ended_by_ctrl_c", OnAccess(), Testbed("storectl-exits.txt", "CONFIG#1 ended-by-ctrl-c\n")},
        {"forward_stop_request_fails_but_the_service_stops", OnAccess(), Faults("OsStopService 1 carried-out\n")},
        {"forward_stop_request_fails_but_the_service_stops_then_unwound", OnAccess(),
         Both(Faults("OsStopService 1 carried-out\n"), Testbed("storectl-exits.txt", "CONFIG 1\n"))},
        {"forward_final_start_fails", WithCredentials(OnAccess()), Faults("OsStartService 1\n")},
        {"revert_with_stored_credentials", WithCredentials(OnMsde()), CacheOnInstance()},
        {"forward_stored_password_outside_the_ansi_code_page", WithPasswordOutsideTheAnsiCodePage(OnAccess()),
         Nothing()},
        {"forward_stored_password_outside_the_ansi_code_page_replaced",
         WithPasswordOutsideTheAnsiCodePage(OnAccess()), Nothing()},
        {"revert_stored_password_outside_the_ansi_code_page", WithPasswordOutsideTheAnsiCodePage(OnMsde()),
         CacheOnInstance()},
        {"forward_stored_password_with_a_blank", WithPasswordHoldingABlank(OnAccess()), Nothing()},
        {"forward_stored_user_name_with_a_double_quote", WithUserNameHoldingADoubleQuote(OnAccess()), Nothing()},
        {"forward_stored_password_with_a_blank_replaced", WithPasswordHoldingABlank(OnAccess()), Nothing()},
        {"revert_stored_password_with_a_blank", WithPasswordHoldingABlank(OnMsde()), CacheOnInstance()},
        {"revert_stored_user_name_with_a_double_quote", WithUserNameHoldingADoubleQuote(OnMsde()),
         CacheOnInstance()},
        {"revert_declined", OnMsde(), CacheOnInstance()},
        {"revert_not_on_msde", OnAccess(), Nothing()},
        {"revert_access_database_missing", OnMsde(), Both(CacheOnInstance(), Remove(kProduct + "/TARN.mdb"))},
        {"support_library_missing", OnAccess(), Remove(kProduct + "/OrloConfigSupport.dll")},
        {"active_dsn_not_recorded", OnAccess(), Remove("registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName")},
        {"forward", OnAccess(), Nothing()},
        {"forward_service_already_stopped", OnAccess(), Service("state", "stopped")},
        {"forward_overwrites_an_existing_database",
         With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }), Nothing()},
        {"forward_leaves_a_stale_msde_dsn_behind", OnAccess(), File(kProduct + "/TARN-msde.dsn", "stale")},
        {"forward_not_on_access", OnAccess(),
         File("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver", std::string("C:\\x\\TarnAccess.dll.bak") + '\0')},
        {"forward_driver_missing", OnAccess(), Remove("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver")},
        {"forward_instance_not_installed",
         With([](TestbedMachineOptions& o) { o.instanceSetup = TESTBED_SETUP_ABSENT; }), Nothing()},
        {"forward_fifteen_instances_but_not_ours", With([](TestbedMachineOptions& o) {
             o.instanceSetup = TESTBED_SETUP_ABSENT;
             o.otherInstances = 15;
         }),
         Nothing()},
        {"forward_database_path_too_long", OnAccess(), Nothing()},
        {"forward_migrate_fails", WithCredentials(OnAccess()), Testbed("storectl-exits.txt", "MIGRATE 1\n")},
        {"forward_migrate_fails_service_was_stopped", OnAccess(),
         Both(Service("state", "stopped"), Testbed("storectl-exits.txt", "MIGRATE 1\n"))},
        {"forward_nothing_at_the_msde_dsn", OnAccess(),
         Both(Testbed("support-results.txt", "CreateDatabaseOnSQL 0\nDeleteSQLDatabase 0\n"),
              Testbed("storectl-exits.txt", "MIGRATE 0\n"))},
        {"forward_database_deletion_fails_in_the_unwind", OnAccess(),
         Both(Testbed("storectl-exits.txt", "MIGRATE 1\n"), Testbed("support-results.txt", "DeleteSQLDatabase 1\n"))},
        {"revert", OnMsde(), CacheOnInstance()},
        {"revert_stop_reported_late", OnMsde(), Both(CacheOnInstance(), Service("stop-reports-late", "1"))},
        {"revert_with_stored_credentials_and_the_cache_option", WithCredentials(OnMsde()), CacheOnInstance()},
        {"revert_access_dsn_missing", OnMsde(), Both(CacheOnInstance(), Remove(kProduct + "/TARN-access.dsn"))},
        {"revert_dbq_empty", OnMsde(),
         Both(CacheOnInstance(), File(kProduct + "/TARN-access.dsn", "[ODBC]\r\nDRIVER=Access\r\nDBQ=\r\n"))},
        {"revert_stop_fails", OnMsde(),
         Both(CacheOnInstance(), Both(Service("stop-settles", "running"), Service("stop-pending-polls", "1")))},
        {"revert_config_fails", OnMsde(), Both(CacheOnInstance(), Testbed("storectl-exits.txt", "CONFIG 1\n"))},
        {"revert_stop_request_fails_but_the_service_stops_then_unwound", OnMsde(),
         Both(CacheOnInstance(),
              Both(Faults("OsStopService 1 carried-out\n"), Testbed("storectl-exits.txt", "CONFIG 1\n")))},
        {"revert_final_start_fails", WithCredentials(OnMsde()), Both(CacheOnInstance(), Faults("OsStartService 1\n"))},
        {"forward_read_only_active_dsn", OnAccess(), ReadOnly(kProduct + "/TARN.dsn")},
        {"forward_read_only_active_dsn_config_fails", OnAccess(),
         Both(ReadOnly(kProduct + "/TARN.dsn"), Testbed("storectl-exits.txt", "CONFIG 1\n"))},
        {"forward_read_only_leftover_access_dsn", OnAccess(),
         Both(CopyOf(kProduct + "/TARN.dsn", kProduct + "/TARN-access.dsn"), ReadOnly(kProduct + "/TARN-access.dsn"))},
        {"revert_read_only_active_dsn", OnMsde(), Both(CacheOnInstance(), ReadOnly(kProduct + "/TARN.dsn"))},
        {"revert_read_only_active_dsn_config_fails", OnMsde(),
         Both(CacheOnInstance(), Both(ReadOnly(kProduct + "/TARN.dsn"), Testbed("storectl-exits.txt", "CONFIG 1\n")))},
        {"revert_read_only_access_dsn", OnMsde(), Both(CacheOnInstance(), ReadOnly(kProduct + "/TARN-access.dsn"))},
        {"revert_read_only_access_dsn_config_fails", OnMsde(),
         Both(CacheOnInstance(),
              Both(ReadOnly(kProduct + "/TARN-access.dsn"), Testbed("storectl-exits.txt", "CONFIG 1\n")))},
    };
}

// The console bytes of the shared table's tokens, as the sandbox shows them:
// its service settles at once, so no dots unless a token counts them.
bool SandboxConsole(const std::vector<std::string>& tokens, std::string* bytes, std::string* problem) {
    bytes->clear();
    for (const std::string& token : tokens) {
        std::string word = token.substr(0, token.find('#'));
        int dots = 0;
        if (word.size() != token.size()) {
            std::string count = token.substr(word.size() + 1);
            if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos ||
                (word != "STOP" && word != "START")) {
                *problem = "console token " + token + " is not a STOP or START with a count";
                return false;
            }
            dots = std::stoi(count);
        }
        if (word == "OPEN") {
            *bytes += kOpen;
        } else if (word == "STOP" || word == "START") {
            *bytes += (word == "STOP" ? "Stopping TARNService." : "Starting TARNService.") + std::string(dots, '.') + "\r\n";
        } else if (word == "UNWIND") {
            *bytes += kUnwind;
        } else if (word == "UNWOUND") {
            *bytes += kUnwound;
        } else if (word == "UNWIND_FAILED") {
            *bytes += kUnwindFailed;
        } else {
            *problem = "console token " + token + " is not known";
            return false;
        }
    }
    return true;
}

Scenario Unrunnable(const std::string& name, const std::string& problem) {
    Scenario scenario{};
    scenario.name = name;
    scenario.prepare = Nothing();
    scenario.problem = problem;
    return scenario;
}

// The rows of the shared table, each with its sandbox machine.
std::vector<Scenario> SharedScenarios() {
    std::vector<TableRow> rows;
    std::string problem;
    if (!ReadScenarioTable(ScenarioTablePath(), &rows, &problem)) return {Unrunnable("shared_table", problem)};
    std::vector<SharedMachine> machines = SharedMachines();
    std::vector<Scenario> scenarios;
    for (const TableRow& row : rows) {
        const SharedMachine* machine = nullptr;
        for (const SharedMachine& candidate : machines) {
            if (row.name == candidate.name) machine = &candidate;
        }
        if (!machine) {
            scenarios.push_back(Unrunnable(row.name, "no sandbox machine for this row of the shared table"));
            continue;
        }
        Scenario scenario{};
        scenario.name = row.name;
        scenario.machine = machine->machine;
        scenario.prepare = machine->prepare;
        scenario.arguments = row.arguments;
        scenario.exitCode = row.exitCode & 0xff;  // Linux keeps the low byte
        for (const TableBox& box : row.boxes) {
            ExpectedBox expected = BoxNamed(box.name);
            if (expected.caption < 0 || expected.text < 0) scenario.problem = "no box is named " + box.name;
            scenario.boxes.push_back(expected);
            if (!box.answer.empty()) scenario.answers.push_back(box.answer);
        }
        if (!SandboxConsole(row.console, &scenario.console, &problem)) scenario.problem = problem;
        scenario.children = row.commands;
        scenario.supportCalls = row.calls;
        scenario.stateAfter = row.machine;
        scenarios.push_back(scenario);
    }
    for (const SharedMachine& machine : machines) {
        bool found = false;
        for (const TableRow& row : rows) found = found || row.name == machine.name;
        if (!found) scenarios.push_back(Unrunnable(machine.name, "a sandbox machine for no row of the shared table"));
    }
    return scenarios;
}

// The rows only the sandbox runs: fault injection, a box that fails to
// appear, a file held open, a long name the box cuts. (The Wine suite checks
// on every run that a library planted in the current directory is not
// loaded.)
std::vector<Scenario> SandboxScenarios() {
    return {
        {"forward_confirmation_fails_to_appear", OnAccess(), Nothing(), {}, {"NONE"}, 255, kOpen, {kConfirm, kAborted},
         {}, "", kOnAccess},
        // The text names the instance, cut to the 259 characters a box text
        // holds.
        {"forward_long_instance_name_not_installed", OnAccess(), Nothing(), {"/INSTANCENAME:" + std::string(300, 'I')},
         {"OK"}, 255, kOpen, {kConfirm, Error("INSTANCE_MISSING")}, {}, "CheckInstanceName", kOnAccess},
        // The replace fails with the Access DSN file still active and its
        // link at the set-aside name: the undo removes only the link.
        {"forward_second_dsn_move_fails", OnAccess(), Faults("OsMoveFileReplacing 1\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error("REPLACE_DSN_FAILED")}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        {"forward_unwind_stops_at_a_failing_action", OnAccess(),
         Both(Faults("OsStartService 1\n"), Testbed("storectl-exits.txt", "CONFIG#2 1\n")), {"/LHCONMSDE"}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kUnwindFailed, {kConfirm, Error("START_FAILED")},
         {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL RecreateLocalHostCacheOnSQL "
         "RecreateLocalHostCacheOnAccess",
         "dsn=Access access-dsn=- msde-dsn=- driver=MSDE service=stopped databases=LS20 cache=Access"},
        // A read-only file at the set-aside name that names a driver but no
        // database is no copy the swap knows: it stays, read-only, the swap
        // is refused and the run undone.
        {"forward_read_only_copy_in_the_way", OnAccess(),
         Both(File(kProduct + "/TARN-access.dsn", "[ODBC]\r\nDRIVER=Other\r\n"), ReadOnly(kProduct + "/TARN-access.dsn")),
         {}, {"OK"}, 255, kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error("REPLACE_DSN_FAILED")},
         {MIGRATE_LINE}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         "dsn=Access access-dsn=?(ro) msde-dsn=MSDE:LS20 driver=Access service=running databases=- cache=Access"},
        {"revert_access_database_held_open", OnMsde(),
         File("held-open", "C:\\Program Files\\Vantrel\\TARN\\TARN.mdb\n"), {"/REVERT"}, {}, 255, kOpen,
         {Error("ACCESS_DSN_UNREADABLE")}, {}, "UsingLocalMsdeDb", kOnMsde},
        // A run cut short while the product was being reconfigured can leave
        // the driver on Access and the MSDE DSN file active; migrating from
        // there would set the last Access DSN file aside as stale.
        {"forward_driver_on_access_but_msde_dsn_active", OnMsde(),
         File("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver",
              std::string("C:\\Program Files\\Vantrel\\TARN\\TarnAccess.dll") + '\0'),
         {}, {"OK"}, 255, kOpen, {kConfirm, Error("NOT_ACCESS")}, {}, "",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=Access service=running databases=LS20 cache=Access"},
        // The undo of the DSN swap replaces the file at the active path in
        // one step: when that fails, the product keeps an active DSN file.
        {"forward_unwind_move_back_fails_keeps_an_active_dsn", OnAccess(),
         Faults("OsStartService 1\nOsMoveFileReplacing 2\n"), {}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kUnwindFailed, {kConfirm, Error("START_FAILED")},
         {MIGRATE_LINE, kConfigMsde}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=stopped databases=LS20 cache=Access"},
        {"revert_unwind_move_back_fails_keeps_an_active_dsn", OnMsde(),
         Faults("OsStartService 1\nOsMoveFileReplacing 2\n"), {"/REVERT"}, {"YES"}, 255,
         kOpen + kStop + kStart + kUnwind + kUnwindFailed, {Error("REVERT_WARNING"), Error("START_FAILED")},
         {CONFIG_LINE}, "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess RecreateLocalHostCacheOnSQL",
         "dsn=Access access-dsn=- msde-dsn=MSDE:LS20 driver=Access service=stopped databases=LS20 cache=VANTREL_LUMASET"},
        // The swap's replace fails and the unwind cannot remove the Access
        // DSN file's second name: the Access DSN file stays active, and the
        // console says the unwind failed.
        {"forward_replace_and_its_undo_fail", OnAccess(), Faults("OsMoveFileReplacing 1\nOsDeleteFile *\n"), {},
         {"OK"}, 255, kOpen + kStop + kUnwind + kUnwindFailed, {kConfirm, Error("REPLACE_DSN_FAILED")}, {MIGRATE_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL",
         "dsn=Access access-dsn=Access msde-dsn=MSDE:LS20 driver=Access service=stopped databases=LS20 cache=Access"},
        // On volumes without hard links (FAT) the set-aside file is a copy;
        // the files end as on NTFS, and so does an unwind.
        {"forward_without_hard_links", OnAccess(), File("no-hard-links", ""), {}, {"OK"}, 0,
         kOpen + kStop + kStart, {kConfirm, BoxNamed("MIGRATED")}, {MIGRATE_LINE, kConfigMsde},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL", kOnMsde},
        {"revert_without_hard_links", OnMsde(), File("no-hard-links", ""), {"/REVERT"}, {"YES"}, 0,
         kOpen + kStop + kStart, {Error("REVERT_WARNING"), BoxNamed("REVERTED")}, {CONFIG_LINE},
         "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess", kRevertedToAccess},
        {"forward_final_start_fails_without_hard_links", OnAccess(),
         Both(File("no-hard-links", ""), Faults("OsStartService 1\n")), {}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kStart + kUnwound, {kConfirm, Error("START_FAILED")},
         {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        {"revert_final_start_fails_without_hard_links", OnMsde(),
         Both(CacheOnInstance(), Both(File("no-hard-links", ""), Faults("OsStartService 1\n"))), {"/REVERT"},
         {"YES"}, 255, kOpen + kStop + kStart + kUnwind + kStart + kUnwound,
         {Error("REVERT_WARNING"), Error("START_FAILED")}, {CONFIG_LINE, kConfigMsde},
         "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess RecreateLocalHostCacheOnSQL",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 "
         "cache=VANTREL_LUMASET"},
        // A stop the service accepted but that outlasts the wait is undone
        // all the same: the unwind waits the stop out and starts the
        // service again.
        {"forward_stop_outlasting_the_wait_is_undone", OnAccess(), Service("stop-pending-polls", "700"), {}, {"OK"},
         255,
         kOpen + "Stopping TARNService." + std::string(601, '.') + "\r\n" + kUnwind + "Starting TARNService." +
             std::string(99, '.') + "\r\n" + kUnwound,
         {kConfirm, Error("STOP_FAILED")}, {}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         kUnwoundLeavingMsdeDsn},
        // A final start still pending at the wait's ceiling may yet come up
        // on the MSDE configuration: the unwind waits it out and stops the
        // service before it takes the configuration back, then starts it
        // again; that start outlasts the wait too, so the service is not
        // back as it was and the unwind says so, before the database goes.
        {"forward_final_start_outlasting_the_wait_is_undone", OnAccess(), Service("start-pending-polls", "700"), {},
         {"OK"}, 255,
         kOpen + kStop + "Starting TARNService." + std::string(601, '.') + "\r\n" + kUnwind + "Stopping TARNService." +
             std::string(98, '.') + "\r\n" + "Starting TARNService." + std::string(601, '.') + "\r\n" + kUnwindFailed,
         {kConfirm, Error("START_FAILED")}, {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL",
         "dsn=Access access-dsn=- msde-dsn=- driver=Access service=start-pending databases=LS20 cache=Access"},
        // The start request fails although the service comes up, and the
        // query after it fails: nothing confirms it running, so the unwind
        // takes it down before the configuration goes back, and starts it
        // on the restored one. Both directions.
        {"forward_final_start_unconfirmed_is_undone", OnAccess(),
         Faults("OsStartService 1 carried-out\nOsQueryServiceStatus 3\n"), {}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kStop + kStart + kUnwound, {kConfirm, Error("START_FAILED")},
         {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        {"revert_final_start_unconfirmed_is_undone", OnMsde(),
         Both(CacheOnInstance(), Faults("OsStartService 1 carried-out\nOsQueryServiceStatus 3\n")), {"/REVERT"},
         {"YES"}, 255, kOpen + kStop + kStart + kUnwind + kStop + kStart + kUnwound,
         {Error("REVERT_WARNING"), Error("START_FAILED")}, {CONFIG_LINE, kConfigMsde},
         "UsingLocalMsdeDb RecreateLocalHostCacheOnAccess RecreateLocalHostCacheOnSQL",
         "dsn=MSDE:LS20 access-dsn=Access msde-dsn=- driver=MSDE service=running databases=LS20 "
         "cache=VANTREL_LUMASET"},
        // The service takes the stop and goes on running at once: it has
        // not answered yet, and the wait goes on for the 30 s a service
        // may take (31 polls), then fails; the undo finds it running.
        {"forward_stop_taken_and_running_at_once", OnAccess(), Service("stop-settles", "running"), {}, {"OK"}, 255,
         kOpen + "Stopping TARNService." + std::string(31, '.') + "\r\n" + kUnwind + kUnwound,
         {kConfirm, Error("STOP_FAILED")}, {},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kUnwoundLeavingMsdeDsn},
        // A stop reported late in the unwind: the final start is not seen
        // running (its request fails although the service comes up, and
        // the query after it fails), so the unwind stops the service, which
        // answers late as it did to the run's own stop, and the wait goes on
        // until it has stopped; then it is started on the restored
        // configuration.
        {"forward_final_start_unconfirmed_and_the_stop_reported_late", OnAccess(),
         Both(Service("stop-reports-late", "1"), Faults("OsStartService 1 carried-out\nOsQueryServiceStatus 5\n")), {},
         {"OK"}, 255,
         kOpen + "Stopping TARNService." + std::string(2, '.') + "\r\n" + kStart + kUnwind + "Stopping TARNService." +
             std::string(2, '.') + "\r\n" + kStart + kUnwound,
         {kConfirm, Error("START_FAILED")}, {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        // The service ends its process inside its stop control without
        // reporting it; the manager still reports it running right after
        // the failed request, and stopped a poll later. The stop counts,
        // and the unwind after a failed reconfiguration starts it again.
        {"forward_service_ending_in_its_stop_control_is_undone", OnAccess(),
         Both(Service("ends-in-stop", ""), Testbed("storectl-exits.txt", "CONFIG 1\n")), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error("CONFIG_FAILED")},
         {MIGRATE_LINE, kConfigMsde}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         kOnAccess},
        // Without a visible desktop no box can be answered: each fails to
        // appear, the queued answer is not taken, and nothing changes.
        {"forward_without_a_desktop", OnAccess(), File("no-desktop", ""), {}, {"OK"}, 255, kOpen,
         {kConfirm, kAborted}, {}, "", kOnAccess},
        {"revert_without_a_desktop", OnMsde(), File("no-desktop", ""), {"/REVERT"}, {"YES"}, 255, kOpen,
         {Error("REVERT_WARNING"), kAborted}, {}, "UsingLocalMsdeDb", kOnMsde},
        // Ctrl+C during MIGRATE: STORECTL finishes and exits 0, but the
        // copy does not count; the run fails that step and unwinds.
        {"forward_interrupted_during_migrate", OnAccess(), Testbed("storectl-exits.txt", "MIGRATE interrupt-and-finish\n"), {},
         {"OK"}, 255, kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error("MIGRATE_FAILED")},
         {MIGRATE_LINE}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         kUnwoundLeavingMsdeDsn},
        // The same Ctrl+C ends a MIGRATE that does not catch it.
        {"forward_migrate_ended_by_ctrl_c", OnAccess(), Testbed("storectl-exits.txt", "MIGRATE interrupt\n"), {},
         {"OK"}, 255, kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm, Error("MIGRATE_FAILED")},
         {MIGRATE_LINE}, "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase",
         kUnwoundLeavingMsdeDsn},
        // Ctrl+C while the existing database is being deleted: it is gone,
        // so the run fails with the creation's box (which says so), not
        // the abort box, which says nothing changed.
        {"forward_interrupted_while_the_existing_database_is_deleted",
         With([](TestbedMachineOptions& o) { o.existingDatabases = {"LS20"}; }),
         Testbed("support-results.txt", "DeleteSQLDatabase interrupt\n"), {}, {"OK", "YES"}, 255, kOpen,
         {kConfirm, BoxNamed("DATABASE_EXISTS"), Error("CREATE_FAILED")}, {},
         "CheckInstanceName CheckSQLDatabaseExists DeleteSQLDatabase", kOnAccess},
        // During the unwind an interrupt is recorded and ignored: the CONFIG
        // undo presses Ctrl+C without turning it off for itself, and is out
        // of its reach (a process group of its own), so it completes.
        {"forward_interrupted_during_the_unwind", OnAccess(),
         Both(Faults("OsStartService 1\n"), Testbed("storectl-exits.txt", "CONFIG#2 interrupt\n")), {}, {"OK"}, 255,
         kOpen + kStop + kStart + kUnwind + kStart + kUnwound, {kConfirm, Error("START_FAILED")},
         {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        // The console is closed while CONFIG runs (which ends it): nobody
        // is left to answer the CONFIG's error box, so none is shown, and
        // the unwind runs at once, the CONFIG undo included.
        {"forward_console_closed_during_config", OnAccess(),
         Testbed("storectl-exits.txt", "CONFIG#1 close-console\n"), {}, {"OK"}, 255,
         kOpen + kStop + kUnwind + kStart + kUnwound, {kConfirm}, {MIGRATE_LINE, kConfigMsde, CONFIG_LINE},
         "CheckInstanceName CheckSQLDatabaseExists CreateDatabaseOnSQL DeleteSQLDatabase", kOnAccess},
        {"support_library_entry_point_missing", OnAccess(), Faults("OsFindEntryPoint:RecreateLocalHostCacheOnSQL *\n"),
         {}, {}, 255, kOpen, {Error("SUPPORT_LIBRARY")}, {}, "", kOnAccess},
        {"support_library_planted_in_the_current_directory", OnAccess(),
         [](const std::string& machine) {
             fs::create_directories(fs::path(machine) / "drive_c/Work");
             fs::rename(fs::path(machine) / kProductFolder / "OrloConfigSupport.dll",
                        fs::path(machine) / "drive_c/Work/OrloConfigSupport.dll");
             WriteFileIn(machine, "cwd", "C:\\Work");
         },
         {}, {}, 255, kOpen, {Error("SUPPORT_LIBRARY")}, {}, "", kOnAccess},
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
    ASSERT_EQ(s.problem, "");
    TestbedMachineOptions options = s.machine;
    options.force = true;
    std::string error;
    ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;
    s.prepare(machine);
    std::string answers;
    for (const std::string& answer : s.answers) answers += answer + "\n";
    WriteFileIn(machine, "messagebox.answers", answers);
    NameSecretsToFind(machine, options.haveCredentials ? options.password : "", s.arguments);
    ScanReturnedFramesToo(machine);

    RunResult run = RunStoreshift(machine, s.arguments);

    EXPECT_EQ(SecretsLeftInMemory(machine), "");
    EXPECT_EQ(run.exitCode, s.exitCode);
    EXPECT_EQ(run.console, s.console);
    EXPECT_EQ(run.errors, "") << "nothing reaches standard error";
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

    std::string problem;
    std::map<std::string, std::vector<std::string>> logs = ReadRunLogTable(&problem);
    ASSERT_EQ(problem, "");
    auto expected = logs.find(s.name);
    std::ifstream logFile(machine + "/" + kRunLogBesideTheProgram, std::ios::binary);
    std::stringstream log;
    log << logFile.rdbuf();
    EXPECT_EQ(CheckRunLog(log.str(), run.console, s.exitCode, expected == logs.end() ? nullptr : &expected->second), "");
    // README.md's example is the whole log of one of these runs.
    std::string exampleScenario;
    std::vector<std::string> example;
    ASSERT_TRUE(ReadReadmeRunLogExample(&exampleScenario, &example, &problem)) << problem;
    if (s.name == exampleScenario) {
        EXPECT_EQ(CompareWithExample(log.str(), example), "");
    }
}

// The README's example of the run log names a shared scenario, whose run
// above it is checked against.
TEST(RunLogReadme, ExampleIsTheLogOfASharedScenario) {
    std::string scenario;
    std::vector<std::string> example;
    std::string problem;
    ASSERT_TRUE(ReadReadmeRunLogExample(&scenario, &example, &problem)) << problem;
    bool found = false;
    for (const Scenario& shared : SharedScenarios()) found = found || shared.name == scenario;
    EXPECT_TRUE(found) << scenario << " is no shared scenario";
    EXPECT_GE(example.size(), 20u);
}

// Every row of run_logs.txt is a shared scenario, which both suites run.
TEST(RunLogTable, NamesSharedScenarios) {
    std::string problem;
    std::map<std::string, std::vector<std::string>> logs = ReadRunLogTable(&problem);
    ASSERT_EQ(problem, "");
    EXPECT_GE(logs.size(), 4u);
    std::vector<Scenario> shared = SharedScenarios();
    for (const auto& row : logs) {
        bool found = false;
        for (const Scenario& scenario : shared) found = found || scenario.name == row.first;
        EXPECT_TRUE(found) << row.first << " is no shared scenario";
        EXPECT_FALSE(row.second.empty()) << row.first;
    }
}

// Where the program's folder cannot be written, the log goes to the user's
// temporary folder, and the run is the same.
TEST(RunLogPlace, ReadOnlyProgramFolderSendsTheLogToTemp) {
    char pattern[] = "/tmp/storeshift-scenario-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string machine = pattern;
    TestbedMachineOptions options;
    options.force = true;
    std::string error;
    ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;
    const char kToolsFolder[] = "drive_c/Program Files/Vantrel/Tools";
    fs::create_directories(machine + "/" + kToolsFolder);
    WriteFileIn(machine, "program-folder", "C:\\Program Files\\Vantrel\\Tools\n");
    WriteFileIn(machine, "read-only", "C:\\Program Files\\Vantrel\\Tools\n");
    WriteFileIn(machine, "messagebox.answers", "OK\n");

    RunResult run = RunStoreshift(machine, {});

    EXPECT_EQ(run.exitCode, 0) << run.console;
    EXPECT_FALSE(fs::exists(machine + "/" + kToolsFolder + "/Storeshift.log"));
    std::ifstream logFile(machine + "/drive_c/Documents and Settings/Administrator/Local Settings/Temp/Storeshift.log");
    std::stringstream log;
    log << logFile.rdbuf();
    EXPECT_EQ(CheckRunLog(log.str(), run.console, 0, nullptr), "");
    EXPECT_NE(log.str().find("Log: C:\\Documents and Settings\\Administrator\\Local Settings\\Temp\\Storeshift.log"),
              std::string::npos)
        << log.str();
    EXPECT_NE(log.str().find("Program: C:\\Program Files\\Vantrel\\Tools\\Storeshift.exe"), std::string::npos)
        << log.str();
    std::error_code ignored;
    if (!::testing::Test::HasFailure()) fs::remove_all(machine, ignored);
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

// A final start that may still come up is taken down before the unwind
// hands the product its old configuration: in the seam calls of the
// unwind, the stop request comes before the CONFIG run of the undo, and
// the start request after it. Both directions.
TEST(ScenarioOrder, UnwindStopsAnUnconfirmedStartBeforeTheConfigurationGoesBack) {
    for (bool revert : {false, true}) {
        SCOPED_TRACE(revert ? "revert" : "forward");
        char pattern[] = "/tmp/storeshift-order-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        std::string machine = pattern;
        std::string error;
        TestbedMachineOptions options = revert ? OnMsde() : OnAccess();
        options.force = true;
        options.startPolls = 700;
        ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;
        WriteFileIn(machine, "faults", "trace\n");
        WriteFileIn(machine, "messagebox.answers", revert ? "YES\n" : "OK\n");
        RunResult run = RunStoreshift(machine, revert ? std::vector<std::string>{"/REVERT"} : std::vector<std::string>{});
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_NE(run.console.find(kUnwindFailed), std::string::npos) << run.console;

        std::vector<std::string> calls = ReadLines(machine + "/seam-calls.log");
        size_t unwind = 0;  // after the last box, the start's error box
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == "OsMessageBox") unwind = i + 1;
        std::vector<std::string> order;
        for (size_t i = unwind; i < calls.size(); ++i)
            if (calls[i] == "OsStopService" || calls[i] == "OsRunAndWait" || calls[i] == "OsStartService")
                order.push_back(calls[i]);
        EXPECT_EQ(order, (std::vector<std::string>{"OsStopService", "OsRunAndWait", "OsStartService"}));
        std::error_code ignored;
        if (!::testing::Test::HasFailure()) fs::remove_all(machine, ignored);
    }
}

// Credentials with characters outside ASCII reach STORECTL in the ANSI code
// page (1252 on the sandbox machine), the one it reads its command line in,
// not in the console's: the stand-in decodes its arguments as 1252 and must
// find the stored user and password in them.
struct CredentialRun {
    const char* name;
    bool stored;
    std::vector<std::string> arguments;  // in the ANSI code page, as Windows hands them on
};

void PrintTo(const CredentialRun& run, std::ostream* out) { *out << run.name; }

class NonAsciiCredentialsTest : public ::testing::TestWithParam<CredentialRun> {};

TEST_P(NonAsciiCredentialsTest, ReachStoreCtlIntact) {
    const CredentialRun& c = GetParam();
    char pattern[] = "/tmp/storeshift-credentials-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string machine = pattern;
    TestbedMachineOptions options;
    options.force = true;
    options.haveCredentials = true;
    options.user = c.stored ? "j\xc3\xb6rg" : "admin";
    options.password = c.stored ? "k\xc3\xa4se" : "other";
    std::string error;
    ASSERT_EQ(TestbedCreateMachine(machine.c_str(), options, &error), 1) << error;
    WriteFileIn(machine, "messagebox.answers", "OK\n");

    RunResult run = RunStoreshift(machine, c.arguments);

    EXPECT_EQ(run.exitCode, 0);
    std::vector<std::string> children = ReadLines(machine + "/processes.log");
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0], MIGRATE_LINE " /SRCUSER:j\xf6rg /SRCPWD:********");
    std::vector<std::string> runs = ReadLines(machine + "/" + kTestbedFolder + "/storectl-runs.log");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_NE(runs[0].find("\tuser=j\xc3\xb6rg\t"), std::string::npos) << runs[0];
    if (c.stored) {
        EXPECT_NE(runs[0].find("\tpassword=matches\t"), std::string::npos) << runs[0];
    }

    std::error_code ignored;
    if (!HasFailure()) fs::remove_all(machine, ignored);
}

INSTANTIATE_TEST_SUITE_P(
    Sandbox, NonAsciiCredentialsTest,
    ::testing::Values(CredentialRun{"stored", true, {}},
                      CredentialRun{"command_line", false, {"/ACCESSUSER:j\xf6rg", "/ACCESSPWD:k\xe4se"}}),
    [](const ::testing::TestParamInfo<CredentialRun>& row) { return std::string(row.param.name); });

std::string RowName(const ::testing::TestParamInfo<Scenario>& row) { return row.param.name; }

INSTANTIATE_TEST_SUITE_P(Shared, ScenarioTest, ::testing::ValuesIn(SharedScenarios()), RowName);
INSTANTIATE_TEST_SUITE_P(Sandbox, ScenarioTest, ::testing::ValuesIn(SandboxScenarios()), RowName);

}  // namespace
