// Describes a simulated machine as a person wants to read it: one section a
// part of the machine, one aligned row a thing in it. Everything is read
// through the same routines the stand-ins use, so the table shows what they
// see. No secret is ever printed: stored secrets show only whether they are
// there, and registry values named like a password are masked.
#include "testbed_machine.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "common/data_file.h"
#include "common/dsn_file.h"
#include "common/msde_server.h"
#include "common/secrets.h"
#include "common/state_folder.h"
#include "common/testbed_os.h"
#include "common/text.h"
#include "machine.h"
#include "posix/host_files.h"
#include "posix/product_values.h"

namespace {

typedef std::vector<std::string> Row;

// The length is fixed, so the mask does not give away how long the value is.
const char kMask[] = "********";

// The rows with their columns padded to a common width, two spaces apart,
// each indented under its section title.
std::string Section(const std::string& title, const std::vector<Row>& rows) {
    // A first pass finds the widest cell of each column, and a second one writes the rows. Rows
    // may differ in length, so the list of widths grows as longer ones turn up.
    std::vector<size_t> widths;
    for (const Row& row : rows)
        for (size_t i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) widths.push_back(0);
            if (row[i].size() > widths[i]) widths[i] = row[i].size();
        }
    std::string text = title + "\n";
    if (rows.empty()) text += "  (none)\n";
    for (const Row& row : rows) {
        std::string line = " ";
        for (size_t i = 0; i < row.size(); ++i) {
            line += " " + row[i];
            // The padding brings one space and the next cell another: in a column six wide, "ab"
            // gets five spaces here and the sixth from the next cell, which leaves two beyond the
            // column. The last cell is not padded.
            if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 1, ' ');
        }
        // Empty cells at the end of a row leave spaces behind, which are cut off here; a row
        // without visible text becomes a bare line end.
        text += TestbedTrim(line).empty() ? "\n" : line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
    }
    return text + "\n";
}

// A file that cannot be read is reported in the cell instead of failing the table. An empty
// database shows "0 records", and a single one "1 record".
std::string RecordCount(const std::string& dataFile) {
    std::string text;
    if (!TestbedReadFile(dataFile.c_str(), &text)) return "(file missing)";
    size_t count = TestbedDataFileRecords(text).size();
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// "Access <file>" or "MSDE <instance>\<database>", and how many records
// the database holds.
Row DescribeDsn(const std::string& path) {
    // Each return gives three cells, so that the columns after the file name and the active mark
    // line up in DsnSection.
    TestbedDsn dsn;
    if (!TestbedReadDsn(path.c_str(), &dsn)) return {"(unreadable)", "", ""};
    std::string dataFile;
    // Finding the data file and reading it are separate steps: the first failing shows "(cannot be
    // reached)", the second "(file missing)".
    bool reached = TestbedDsnDataFile(dsn, &dataFile);
    if (dsn.kind == TESTBED_DSN_ACCESS)
        return {"Access", dsn.databaseFile, reached ? RecordCount(dataFile) : "(cannot be reached)"};
    if (dsn.kind == TESTBED_DSN_MSDE)
        return {"MSDE", dsn.instance + "\\" + dsn.database, reached ? RecordCount(dataFile) : "(cannot be reached)"};
    return {"(names no database)", "", ""};
}

// Matches anywhere in the name and in either case, so "DatabasePassword" and "OldPwd" are masked
// while "DatabaseUser" is shown.
bool LooksSecret(const std::string& name) {
    return TestbedContainsNoCase(name, "pwd") || TestbedContainsNoCase(name, "password");
}

// Besides its text it hands back the DataSourceName value, which DsnSection needs. *activeDsn is
// left alone when there is no such value.
std::string RegistrySection(std::string* activeDsn) {
    std::vector<std::string> names;
    std::vector<Row> rows;
    TestbedListProductValues(&names);
    for (const std::string& name : names) {
        // Declared inside the loop, so that one name's value cannot carry over to the next. Line
        // breaks and tabs in it are escaped below to keep the row on one line.
        std::string value;
        TestbedReadProductValue(name.c_str(), &value);
        if (TestbedSameNoCase(name, "DataSourceName")) *activeDsn = value;
        rows.push_back({name, LooksSecret(name) ? kMask : TestbedEscapeControls(value)});
    }
    return Section("Registry HKLM\\SOFTWARE\\Vantrel\\TARN", rows);
}

std::string ProductSection() {
    std::string driver;
    std::string user;
    bool haveDriver = TestbedReadProductValue("DatabaseDriver", &driver);
    bool haveUser = TestbedReadProductValue("DatabaseUser", &user);
    // Judges by the end of the driver path, so neither the folder nor the case of the letters
    // matters.
    std::string store = !haveDriver                                     ? "(no DatabaseDriver)"
                        : TestbedEndsWithNoCase(driver, "TarnAccess.dll") ? "Access"
                        : TestbedEndsWithNoCase(driver, "TarnMsde.dll")   ? "MSDE"
                                                                          : "(unknown driver)";
    return Section("Product configured for",
                   {{"data store", store}, {"user", haveUser && !user.empty() ? user : "(none)"}});
}

std::string DsnSection(const std::string& activeDsn) {
    // Lists the folder of the active DSN, so DSN files set aside next to it appear as well. A
    // value without a backslash, or none at all, falls back to the product's folder.
    size_t backslash = activeDsn.rfind('\\');
    std::string folder = backslash == std::string::npos ? std::string(TESTBED_PRODUCT_FOLDER)
                                                        : activeDsn.substr(0, backslash);
    std::vector<std::string> files;
    std::vector<Row> rows;
    TestbedListFiles(folder.c_str(), &files);
    for (const std::string& file : files) {
        if (!TestbedEndsWithNoCase(file, ".dsn")) continue;
        std::string path = folder + "\\" + file;
        Row row = {file, TestbedSameNoCase(path, activeDsn) ? "active" : ""};
        Row described = DescribeDsn(path);
        row.insert(row.end(), described.begin(), described.end());
        rows.push_back(row);
    }
    return Section("DSN files in " + folder, rows);
}

std::string ServiceSection() {
    char folder[MACHINE_HOST_PATH];
    struct stat info;
    if (!MachineFindPath("services/TARNService", folder, sizeof folder) || stat(folder, &info) != 0 ||
        !S_ISDIR(info.st_mode))
        return Section("Service", {{"TARNService", "(not installed)"}});
    // The sandbox counts a service without a state file as stopped.
    std::string state;
    ReadHostFile((std::string(folder) + "/state").c_str(), &state);
    // The first line alone counts, without spaces around it. A state that yields no lines is shown
    // as stopped.
    std::vector<std::string> lines = TestbedSplitLines(state);
    return Section("Service", {{"TARNService", lines.empty() ? "stopped" : TestbedTrim(lines[0])}});
}

std::string MsdeSections() {
    std::vector<Row> instances;
    for (const TestbedInstance& instance : TestbedLoadInstances())
        instances.push_back(
            {instance.name, instance.state == TESTBED_INSTANCE_CANNOT_START ? "installed, cannot start" : "usable"});
    std::vector<Row> databases;
    // The record count comes from opening each data file, so a database that is listed but has
    // lost its file is visible as "(file missing)".
    for (const TestbedDatabase& database : TestbedLoadDatabases())
        databases.push_back({database.instance, database.name, database.dataFile, database.logFile,
                             RecordCount(database.dataFile)});
    std::string cache = TestbedHostCachePlace();
    return Section("MSDE instances", instances) + Section("MSDE databases", databases) +
           Section("Local host cache", {{cache.empty() ? "(never built)" : cache}});
}

std::string SecretsSection() {
    std::vector<Row> rows;
    for (const char* name : {TESTBED_USER_SECRET, TESTBED_PASSWORD_SECRET}) {
        std::string value;
        bool held = TestbedLoadSecret(name, &value);
        // The loaded secret is overwritten at once, and just the flag goes into the table.
        // volatile keeps the compiler from dropping writes to a string that is about to be
        // destroyed.
        volatile char* wipe = value.empty() ? nullptr : &value[0];
        for (size_t i = 0; wipe && i < value.size(); ++i) wipe[i] = '\0';
        rows.push_back({name, held ? "stored, protected" : "not stored"});
    }
    return Section("Stored secrets", rows);
}

std::string LogSection(const std::string& title, const char* log) {
    std::vector<Row> rows;
    for (const std::string& line : TestbedSplitLines(TestbedReadState(log))) {
        std::string shown;
        // The fields are joined into one cell, so log rows are not aligned in columns: "a", "b"
        // and "c" parted by tabs become "a  b  c".
        for (const std::string& field : TestbedSplitFields(line, '\t')) shown += (shown.empty() ? "" : "  ") + field;
        rows.push_back({shown});
    }
    return Section(title, rows);
}

}  // namespace

int TestbedShowMachine(const char* folder, std::string* table, std::string* error) {
    char absolute[PATH_MAX];
    struct stat info;
    // A null folder is caught before realpath sees it. On failure *table is left untouched and the
    // environment has not been changed yet.
    if (!folder || !realpath(folder, absolute) || stat(absolute, &info) != 0 || !S_ISDIR(info.st_mode)) {
        *error = std::string("no machine folder: ") + (folder ? folder : "");
        return 0;
    }
    const char* previous = getenv(MACHINE_ENVIRONMENT_VARIABLE);
    // Copied because setenv may invalidate the text behind previous, which from then on serves
    // just to tell whether the variable was set.
    std::string kept = previous ? previous : "";
    // The sections are not given the folder and find the machine through this variable. A return
    // added between here and the restoring code below would leave it changed for the caller.
    setenv(MACHINE_ENVIRONMENT_VARIABLE, absolute, 1);

    std::string activeDsn;
    std::string text = std::string("Machine ") + absolute + "\n\n";
    // Has to run before DsnSection, which uses the activeDsn filled in here. Separate statements
    // guarantee that order; operands of a single + expression could be evaluated in another one.
    text += RegistrySection(&activeDsn);
    text += ProductSection();
    text += DsnSection(activeDsn);
    text += ServiceSection();
    text += MsdeSections();
    text += SecretsSection();
    text += LogSection("Support library calls", "support-calls.log");
    text += LogSection("STORECTL runs", "storectl-runs.log");
    *table = text;

    // A variable that was not set before is removed, not left behind empty.
    if (previous)
        setenv(MACHINE_ENVIRONMENT_VARIABLE, kept.c_str(), 1);
    else
        unsetenv(MACHINE_ENVIRONMENT_VARIABLE);
    return 1;
}
