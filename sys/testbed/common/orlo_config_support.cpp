// Stand-in for the product's configuration support library
// "OrloConfigSupport.dll": the seven entry points the utility binds, working
// on the simulated MSDE server of msde_server.h instead of a real one.
//
// Every call appends one line to support-calls.log in the state folder, in
// the order made: its name, its arguments and its result, e.g.
//   CheckInstanceName("VANTREL_LUMASET") = -1
// A test scripts a result in support-results.txt ("CheckInstanceName -2", or
// "DeleteSQLDatabase#2 1" for the second call only); a scripted call does
// nothing but record itself and return the scripted value. For the two
// entry points without a result, any scripted line makes the call do nothing
// (a rebuild that silently fails). "DeleteSQLDatabase interrupt" presses
// Ctrl+C on the console while the deletion runs, leaving the process's own
// handling alone, and then deletes as usual.
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/dsn_file.h"
#include "common/exports.h"
#include "common/msde_server.h"
#include "common/state_folder.h"
#include "common/testbed_os.h"
#include "common/text.h"

#define TESTBED_SUPPORT_CALLS_FILE "support-calls.log"
#define TESTBED_SUPPORT_RESULTS_FILE "support-results.txt"

namespace {

// Status values of the create and delete calls; 0 is success.
const short kStatusNoMachine = 1;
const short kStatusInstanceUnusable = 2;
const short kStatusDatabaseExists = 3;
const short kStatusDatabaseMissing = 4;
const short kStatusFilesNotWritten = 5;
const short kStatusDsnNotWritten = 6;

// The product's data store driver when it is on MSDE.
const char kMsdeDriverLibrary[] = "TarnMsde.dll";

std::string Quoted(const char* argument) {
    if (!argument) return "NULL";
    return "\"" + TestbedEscapeControls(argument) + "\"";
}

std::string CallText(const char* entryPoint, const std::vector<const char*>& arguments) {
    std::string text = std::string(entryPoint) + "(";
    for (size_t i = 0; i < arguments.size(); ++i) text += (i ? ", " : "") + Quoted(arguments[i]);
    return text + ")";
}

// The result a test scripted for this call, which is the next of its name.
bool Scripted(const char* entryPoint, long* result) {
    int occurrence = TestbedCountRecords(TESTBED_SUPPORT_CALLS_FILE, std::string(entryPoint) + "(") + 1;
    std::string value;
    if (!TestbedScriptedValue(TESTBED_SUPPORT_RESULTS_FILE, entryPoint, occurrence, &value)) return false;
    if (!TestbedParseInt(value, result)) *result = 0;
    return true;
}

void Record(const std::string& call, long result) {
    TestbedRecordLine(TESTBED_SUPPORT_CALLS_FILE, call + " = " + std::to_string(result));
}

void RecordNoResult(const std::string& call) { TestbedRecordLine(TESTBED_SUPPORT_CALLS_FILE, call); }

short CreateDatabase(const char* database, const char* dataFile, const char* logFile, const char* dsnFile,
                     const char* instance) {
    int installed = 0;
    if (TestbedFindInstance(instance, &installed) != TESTBED_INSTANCE_USABLE) return kStatusInstanceUnusable;
    TestbedDatabase existing;
    if (TestbedFindDatabase(instance, database, &existing)) return kStatusDatabaseExists;
    std::string data = TestbedDataFileText({"Kind=MSDE", std::string("Instance=") + instance,
                                            std::string("Database=") + database},
                                           {});
    if (!TestbedWriteFile(dataFile, data, 0)) return kStatusFilesNotWritten;
    if (!TestbedWriteFile(logFile, TestbedLogFileText(instance, database), 0)) {
        TestbedDeleteFile(dataFile);
        return kStatusFilesNotWritten;
    }
    if (!TestbedWriteFile(dsnFile, TestbedMsdeDsnText(instance, database), 0)) {
        TestbedDeleteFile(dataFile);
        TestbedDeleteFile(logFile);
        return kStatusDsnNotWritten;
    }
    std::vector<TestbedDatabase> databases = TestbedLoadDatabases();
    databases.push_back(TestbedDatabase{instance, database, dataFile, logFile});
    if (!TestbedSaveDatabases(databases)) return kStatusFilesNotWritten;
    return 0;
}

short DeleteDatabase(const char* database, const char* instance) {
    int installed = 0;
    if (TestbedFindInstance(instance, &installed) != TESTBED_INSTANCE_USABLE) return kStatusInstanceUnusable;
    std::vector<TestbedDatabase> databases = TestbedLoadDatabases();
    for (size_t i = 0; i < databases.size(); ++i) {
        if (!TestbedSameNoCase(databases[i].instance, instance) || !TestbedSameNoCase(databases[i].name, database))
            continue;
        // The server drops its own files; one already gone is no failure.
        TestbedDeleteFile(databases[i].dataFile.c_str());
        TestbedDeleteFile(databases[i].logFile.c_str());
        databases.erase(databases.begin() + static_cast<long>(i));
        return TestbedSaveDatabases(databases) ? 0 : kStatusFilesNotWritten;
    }
    return kStatusDatabaseMissing;
}

}  // namespace

extern "C" {

TESTBED_EXPORT short OS_WINAPI CreateDatabaseOnSQL(const char* database, const char* dataFile,
                                                   const char* logFile, const char* dsnFile,
                                                   const char* instance) {
    if (!TestbedFindMachine()) return kStatusNoMachine;
    std::string call = CallText("CreateDatabaseOnSQL", {database, dataFile, logFile, dsnFile, instance});
    long result = 0;
    if (!Scripted("CreateDatabaseOnSQL", &result)) {
        result = (database && dataFile && logFile && dsnFile && instance)
                     ? CreateDatabase(database, dataFile, logFile, dsnFile, instance)
                     : kStatusInstanceUnusable;
    }
    Record(call, result);
    return static_cast<short>(result);
}

TESTBED_EXPORT int OS_WINAPI CheckSQLDatabaseExists(const char* database, const char* instance) {
    if (!TestbedFindMachine()) return 0;
    std::string call = CallText("CheckSQLDatabaseExists", {database, instance});
    long result = 0;
    if (!Scripted("CheckSQLDatabaseExists", &result)) {
        TestbedDatabase found;
        result = (database && instance && TestbedFindDatabase(instance, database, &found)) ? 1 : 0;
    }
    Record(call, result);
    return static_cast<int>(result);
}

// -1: the instance is usable; -2: installed but it cannot start; otherwise
// the number of MSDE instances installed (above 15 meaning too many).
TESTBED_EXPORT int OS_WINAPI CheckInstanceName(const char* instance) {
    if (!TestbedFindMachine()) return 0;
    std::string call = CallText("CheckInstanceName", {instance});
    long result = 0;
    if (!Scripted("CheckInstanceName", &result)) {
        int installed = 0;
        TestbedInstanceState state = TestbedFindInstance(instance ? instance : "", &installed);
        if (instance && state == TESTBED_INSTANCE_USABLE)
            result = -1;
        else if (instance && state == TESTBED_INSTANCE_CANNOT_START)
            result = -2;
        else
            result = installed;
    }
    Record(call, result);
    return static_cast<int>(result);
}

TESTBED_EXPORT short OS_WINAPI DeleteSQLDatabase(const char* database, const char* instance) {
    if (!TestbedFindMachine()) return kStatusNoMachine;
    std::string call = CallText("DeleteSQLDatabase", {database, instance});
    long result = 0;
    std::string scripted;
    int occurrence = TestbedCountRecords(TESTBED_SUPPORT_CALLS_FILE, "DeleteSQLDatabase(") + 1;
    bool interrupts = TestbedScriptedValue(TESTBED_SUPPORT_RESULTS_FILE, "DeleteSQLDatabase", occurrence, &scripted) &&
                      scripted == "interrupt";
    if (interrupts) TestbedInterruptOwnConsole();
    if (interrupts || !Scripted("DeleteSQLDatabase", &result))
        result = (database && instance) ? DeleteDatabase(database, instance) : kStatusDatabaseMissing;
    Record(call, result);
    return static_cast<short>(result);
}

TESTBED_EXPORT void OS_WINAPI RecreateLocalHostCacheOnAccess(void) {
    if (!TestbedFindMachine()) return;
    std::string call = CallText("RecreateLocalHostCacheOnAccess", {});
    long ignored = 0;
    if (!Scripted("RecreateLocalHostCacheOnAccess", &ignored)) TestbedSetHostCachePlace("Access");
    RecordNoResult(call);
}

TESTBED_EXPORT void OS_WINAPI RecreateLocalHostCacheOnSQL(const char* instance) {
    if (!TestbedFindMachine()) return;
    std::string call = CallText("RecreateLocalHostCacheOnSQL", {instance});
    long ignored = 0;
    if (!Scripted("RecreateLocalHostCacheOnSQL", &ignored) && instance) TestbedSetHostCachePlace(instance);
    RecordNoResult(call);
}

// Nonzero when the product's configured data store driver is the MSDE one.
TESTBED_EXPORT int OS_WINAPI UsingLocalMsdeDb(void) {
    if (!TestbedFindMachine()) return 0;
    std::string call = CallText("UsingLocalMsdeDb", {});
    long result = 0;
    if (!Scripted("UsingLocalMsdeDb", &result)) {
        std::string driver;
        result = (TestbedReadProductValue("DatabaseDriver", &driver) &&
                  TestbedEndsWithNoCase(driver, kMsdeDriverLibrary))
                     ? 1
                     : 0;
    }
    Record(call, result);
    return static_cast<int>(result);
}

}  // extern "C"
