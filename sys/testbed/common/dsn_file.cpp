/*
 * Turns DSN texts into a TestbedDsn and back, and follows a DSN to its data file. Reading looks up
 * keywords in the section [ODBC] and lets DRIVER decide which others matter: DBQ for Access,
 * SERVER and DATABASE for MSDE. Resolving then takes the path from the DSN itself for Access, but
 * for MSDE asks the lists of instances and databases in msde_server.cpp.
 */
#include "common/dsn_file.h"

#include "common/msde_server.h"
#include "common/testbed_os.h"
#include "common/text.h"

namespace {

// "(local)\NAME", ".\NAME", "HOST\NAME": the instance is what follows the
// backslash; a bare server name is the default instance.
std::string InstanceOfServer(const std::string& server) {
    // "(local)\TARN" gives "TARN".
    size_t backslash = server.rfind('\\');
    if (backslash == std::string::npos) return "MSSQLSERVER";
    return server.substr(backslash + 1);
}

}  // namespace

bool TestbedIniValue(const std::string& text, const std::string& section, const std::string& key,
                     std::string* value) {
    bool inSection = false;
    for (const std::string& raw : TestbedSplitLines(text)) {
        std::string line = TestbedTrim(raw);
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            // For "[ODBC]" close is 5, and the four characters from index 1 are the name. A header
            // without its closing bracket matches no section, so the keys after it are passed
            // over.
            inSection = close != std::string::npos &&
                        TestbedSameNoCase(TestbedTrim(line.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        // Split at the first equals sign, so a value may hold more of them.
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        if (!TestbedSameNoCase(TestbedTrim(line.substr(0, equals)), key)) continue;
        *value = TestbedTrim(line.substr(equals + 1));
        // The first match wins. Without one, *value keeps what the caller had in it.
        return true;
    }
    return false;
}

bool TestbedReadDsn(const char* path, TestbedDsn* dsn) {
    std::string text;
    if (!TestbedReadFile(path, &text)) return false;
    *dsn = TestbedDsn{TESTBED_DSN_UNKNOWN, std::string(), std::string(), std::string()};
    std::string driver;
    std::string value;
    TestbedIniValue(text, "ODBC", "DRIVER", &driver);
    if (TestbedContainsNoCase(driver, "Access")) {
        if (TestbedIniValue(text, "ODBC", "DBQ", &value) && !value.empty()) {
            dsn->kind = TESTBED_DSN_ACCESS;
            dsn->databaseFile = value;
        }
        // The file was read, so this is true even without a DBQ; callers must look at kind, which
        // then stays TESTBED_DSN_UNKNOWN.
        return true;
    }
    if (TestbedSameNoCase(driver, TESTBED_MSDE_ODBC_DRIVER)) {
        std::string server;
        if (TestbedIniValue(text, "ODBC", "SERVER", &server) &&
            TestbedIniValue(text, "ODBC", "DATABASE", &value) && !value.empty()) {
            dsn->kind = TESTBED_DSN_MSDE;
            dsn->instance = InstanceOfServer(server);
            dsn->database = value;
        }
    }
    return true;
}

std::string TestbedAccessDsnText(const std::string& databaseFile) {
    // "C:\Data\store.mdb" has its last backslash at 7 and gives "C:\Data"; a bare file name gives
    // an empty folder.
    std::string folder = databaseFile.substr(0, databaseFile.rfind('\\') == std::string::npos
                                                    ? 0
                                                    : databaseFile.rfind('\\'));
    return TestbedJoinLines({"[ODBC]", "DRIVER=" TESTBED_ACCESS_ODBC_DRIVER, "UID=admin", "FIL=MS Access",
                             "DriverId=25", "DefaultDir=" + folder, "DBQ=" + databaseFile});
}

std::string TestbedMsdeDsnText(const std::string& instance, const std::string& database) {
    // The instance is always written out, the default one too: "(local)\MSSQLSERVER" reads back as
    // "MSSQLSERVER".
    return TestbedJoinLines({"[ODBC]", "DRIVER=" TESTBED_MSDE_ODBC_DRIVER, "SERVER=(local)\\" + instance,
                             "DATABASE=" + database, "Trusted_Connection=Yes", "APP=TARN"});
}

bool TestbedDsnDataFile(const TestbedDsn& dsn, std::string* dataFile) {
    std::string ignored;
    if (dsn.kind == TESTBED_DSN_ACCESS) {
        // Reading serves only as the test that the file is there; the content is dropped.
        if (!TestbedReadFile(dsn.databaseFile.c_str(), &ignored)) return false;
        *dataFile = dsn.databaseFile;
        return true;
    }
    if (dsn.kind != TESTBED_DSN_MSDE) return false;
    int installed = 0;
    if (TestbedFindInstance(dsn.instance, &installed) != TESTBED_INSTANCE_USABLE) return false;
    TestbedDatabase database;
    if (!TestbedFindDatabase(dsn.instance, dsn.database, &database)) return false;
    if (!TestbedReadFile(database.dataFile.c_str(), &ignored)) return false;
    *dataFile = database.dataFile;
    return true;
}
