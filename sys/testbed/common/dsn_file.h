// ODBC file DSNs as the stand-ins read and write them: INI form, the
// connection keywords in the section [ODBC]. An Access DSN names its database
// file with DBQ; an MSDE DSN names the server "(local)\<instance>" and the
// database.
#ifndef STORESHIFT_TESTBED_DSN_FILE_H
#define STORESHIFT_TESTBED_DSN_FILE_H

#include <string>

#define TESTBED_ACCESS_ODBC_DRIVER "Microsoft Access Driver (*.mdb)"
#define TESTBED_MSDE_ODBC_DRIVER "SQL Server"

enum TestbedDsnKind { TESTBED_DSN_UNKNOWN, TESTBED_DSN_ACCESS, TESTBED_DSN_MSDE };

struct TestbedDsn {
    TestbedDsnKind kind;
    std::string databaseFile;  // Access: the DBQ path
    std::string instance;      // MSDE
    std::string database;      // MSDE
};

// The value of key in [section] of an INI text, names without regard to
// case, white space around the value trimmed. false when missing.
bool TestbedIniValue(const std::string& text, const std::string& section, const std::string& key,
                     std::string* value);

// Reads the DSN file at a Windows path. false when it cannot be read; a file
// that names neither an Access nor an MSDE database gives TESTBED_DSN_UNKNOWN.
bool TestbedReadDsn(const char* path, TestbedDsn* dsn);

std::string TestbedAccessDsnText(const std::string& databaseFile);
std::string TestbedMsdeDsnText(const std::string& instance, const std::string& database);

// The Windows path of the file that holds the data of the database the DSN
// names: the DBQ file of an Access DSN (which must exist), the data file of
// an MSDE database (its instance must be usable and hold it). false when the
// DSN cannot be resolved so.
bool TestbedDsnDataFile(const TestbedDsn& dsn, std::string* dataFile);

#endif
