// The two checks that decide whether a workflow may start: the Access
// driver before a migration, the set-aside Access DSN before a revert.
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>

#include "forward.h"
#include "machine_fixture.h"
#include "revert.h"
#include "settings.h"

namespace {

// Builds a small machine from files and a stored product value, then asks CurrentDsIsAccess or
// VerifyAccessDsn for a 1 or 0. CurrentDsIsAccess needs two things at once: a "DatabaseDriver"
// text ending in TarnAccess.dll, and an active DSN whose DBQ leads to an existing file. DriverTest
// keeps the DSN good and varies the driver text, while ActiveDsnKindTest does the reverse. The DSN
// globals must be set before the call, and the files lie under drive_c at the matching paths.
struct DriverCase {
    const char* name;
    // False leaves the value out altogether, and bytes is then ignored.
    bool store;
    // The raw data of the value, closing NUL included. A plain C string could not carry bytes
    // behind the first NUL, nor show that a NUL is absent.
    std::string bytes;
    int isAccess;
};

void PrintTo(const DriverCase& c, std::ostream* out) { *out << c.name; }

class DriverTest : public MachineTest, public ::testing::WithParamInterface<DriverCase> {};

// The DBQ must name the file that the tests create as drive_c/x/TARN.mdb; both suites for the
// active DSN rely on that match.
const char kAccessDsn[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\x\\TARN.mdb\r\n";

TEST_P(DriverTest, RecognisesTheAccessDriver) {
    const DriverCase& c = GetParam();
    strcpy(ActiveDSN, "C:\\x\\TARN.dsn");
    // DSN and database are good in all rows, so a 0 can come only from the driver value.
    WriteMachineFile("drive_c/x/TARN.dsn", kAccessDsn);
    WriteMachineFile("drive_c/x/TARN.mdb", "records");
    if (c.store) SetProductValueBytes("DatabaseDriver", c.bytes);
    EXPECT_EQ(CurrentDsIsAccess(), c.isAccess);
}

// The NUL is added as a one-character string because appending the literal "\0" would add nothing.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// The name has 14 characters. 246 + 14 fills exactly 260 bytes with no NUL and still counts, while
// 250 + 14 plus the NUL makes 265 and is refused. "arnAccess.dll" has 13, so a comparison of
// endings must check the length first or it would start before the text.
INSTANTIATE_TEST_SUITE_P(
    Table, DriverTest,
    ::testing::Values(DriverCase{"name_alone", true, Sz("TarnAccess.dll"), 1},
                      DriverCase{"full_path_any_case", true, Sz("C:\\Program Files\\TARN\\tarnACCESS.Dll"), 1},
                      DriverCase{"more_letters_in_front", true, Sz("MyTarnAccess.dll"), 1},
                      DriverCase{"shorter_than_the_name", true, Sz("arnAccess.dll"), 0},
                      DriverCase{"other_ending", true, Sz("C:\\x\\TarnAccess.dll.old"), 0},
                      DriverCase{"msde_driver", true, Sz("C:\\x\\TarnMsde.dll"), 0},
                      DriverCase{"missing_value", false, "", 0},
                      // The text ends at its first NUL and never goes past the 260 bytes.
                      DriverCase{"text_ends_at_first_nul", true, Sz("TarnAccess.dll") + "x", 1},
                      DriverCase{"fills_260_bytes_without_nul", true,
                                 std::string(246, 'a') + "TarnAccess.dll", 1},
                      DriverCase{"larger_than_260_bytes", true, Sz(std::string(250, 'a') + "TarnAccess.dll"), 0}),
    [](const ::testing::TestParamInfo<DriverCase>& row) { return std::string(row.param.name); });

class DriverKeyTest : public MachineTest {};

// With no driver value, DSN file or database set up, the answer must be a plain 0.
TEST_F(DriverKeyTest, MissingKeyIsNotAccess) {
    EXPECT_EQ(CurrentDsIsAccess(), 0);
}

// "DatabaseDriver" on Access is not enough: the active DSN file must lead
// to the Access data, or a forward run would set the last way back aside.
struct ActiveDsnCase {
    const char* name;
    const char* dsn;       // nullptr: no active DSN file
    bool databaseThere;
    // Applies to the fixed path C:\x\TARN.mdb and means something only when databaseThere is true
    // too.
    bool databaseHeldOpen;
    int isAccess;
};

void PrintTo(const ActiveDsnCase& c, std::ostream* out) { *out << c.name; }

class ActiveDsnKindTest : public MachineTest, public ::testing::WithParamInterface<ActiveDsnCase> {};

TEST_P(ActiveDsnKindTest, RequiresAnAccessDsn) {
    const ActiveDsnCase& c = GetParam();
    strcpy(ActiveDSN, "C:\\x\\TARN.dsn");
    // The driver value is good in all rows here, so the DSN and its database alone decide.
    SetProductValue("DatabaseDriver", "C:\\x\\TarnAccess.dll");
    // Without a file, ActiveDSN still names the path, so the check meets a DSN that is set but
    // missing.
    if (c.dsn != nullptr) WriteMachineFile("drive_c/x/TARN.dsn", c.dsn);
    if (c.databaseThere) WriteMachineFile("drive_c/x/TARN.mdb", "records");
    if (c.databaseHeldOpen) WriteMachineFile("held-open", "C:\\x\\TARN.mdb\n");
    EXPECT_EQ(CurrentDsIsAccess(), c.isAccess);
}

// In the "msde_dsn" row the driver value still says Access, but the DSN has no DBQ, so the answer
// is 0. "empty_dbq" and "no_active_dsn_file" leave the database in place to show that its presence
// alone does not count.
INSTANTIATE_TEST_SUITE_P(
    Table, ActiveDsnKindTest,
    ::testing::Values(
        ActiveDsnCase{"access_dsn", kAccessDsn, true, false, 1},
        // The running service holds its database open; the check does not
        // open it.
        ActiveDsnCase{"database_held_open_by_the_service", kAccessDsn, true, true, 1},
        ActiveDsnCase{"msde_dsn_after_a_cut_short_run",
                      "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=(local)\\VANTREL_LUMASET\r\nDATABASE=LS20\r\n", false,
                      false, 0},
        ActiveDsnCase{"database_file_missing", kAccessDsn, false, false, 0},
        ActiveDsnCase{"no_active_dsn_file", nullptr, true, false, 0},
        ActiveDsnCase{"empty_dbq", "[ODBC]\r\nDBQ=\r\n", true, false, 0}),
    [](const ::testing::TestParamInfo<ActiveDsnCase>& row) { return std::string(row.param.name); });

// The DSN text and the database file are set separately, so a row can break one and keep the other
// good.
struct AccessDsnCase {
    const char* name;
    std::string dsn;       // the file at AccessDSN; "-": none
    const char* database;  // a file made at this machine path; nullptr: none
    bool heldOpen;
    int usable;
};

void PrintTo(const AccessDsnCase& c, std::ostream* out) { *out << c.name; }

class AccessDsnTest : public MachineTest, public ::testing::WithParamInterface<AccessDsnCase> {};

TEST_P(AccessDsnTest, Verifies) {
    const AccessDsnCase& c = GetParam();
    strcpy(AccessDSN, "C:\\TARN\\TARN-access.dsn");
    if (c.dsn != "-") WriteMachineFile("drive_c/TARN/TARN-access.dsn", c.dsn);
    if (c.database != nullptr) WriteMachineFile(c.database, "[TARN data store]\r\n");
    // The held-open file lists Windows paths, unlike the drive_c names used to create files.
    if (c.heldOpen) WriteMachineFile("held-open", "C:\\TARN\\TARN.mdb\n");
    // Gives relative paths their base: DBQ=TARN.mdb becomes C:\TARN\TARN.mdb.
    WriteMachineFile("cwd", "C:\\TARN");

    // This check opens the database, so a file held open gives 0 here although CurrentDsIsAccess
    // accepts one.
    EXPECT_EQ(VerifyAccessDsn(), c.usable);
}


// In "dbq_names_a_folder" C:\TARN exists, because TARN.mdb lies in it, yet a path that exists but
// is no file must be refused.
INSTANTIATE_TEST_SUITE_P(
    Table, AccessDsnTest,
    ::testing::Values(
        AccessDsnCase{"usable", "[ODBC]\r\nDRIVER=Access\r\nDBQ=C:\\TARN\\TARN.mdb\r\n", "drive_c/TARN/TARN.mdb", false, 1},
        AccessDsnCase{"section_and_key_in_any_case", "[odbc]\r\n  dbq = C:\\TARN\\TARN.mdb  \r\n",
                      "drive_c/TARN/TARN.mdb", false, 1},
        AccessDsnCase{"relative_path_against_the_current_directory", "[ODBC]\r\nDBQ=TARN.mdb\r\n",
                      "drive_c/TARN/TARN.mdb", false, 1},
        AccessDsnCase{"no_dsn_file", "-", "drive_c/TARN/TARN.mdb", false, 0},
        AccessDsnCase{"no_dbq", "[ODBC]\r\nDRIVER=Access\r\n", "drive_c/TARN/TARN.mdb", false, 0},
        AccessDsnCase{"dbq_in_another_section", "[Other]\r\nDBQ=C:\\TARN\\TARN.mdb\r\n", "drive_c/TARN/TARN.mdb",
                      false, 0},
        AccessDsnCase{"empty_dbq", "[ODBC]\r\nDBQ=\r\n", "drive_c/TARN/TARN.mdb", false, 0},
        AccessDsnCase{"database_missing", "[ODBC]\r\nDBQ=C:\\TARN\\TARN.mdb\r\n", nullptr, false, 0},
        AccessDsnCase{"database_held_open", "[ODBC]\r\nDBQ=C:\\TARN\\TARN.mdb\r\n", "drive_c/TARN/TARN.mdb", true, 0},
        AccessDsnCase{"dbq_names_a_folder", "[ODBC]\r\nDBQ=C:\\TARN\r\n", "drive_c/TARN/TARN.mdb", false, 0}),
    [](const ::testing::TestParamInfo<AccessDsnCase>& row) { return std::string(row.param.name); });

// A "DBQ" of more than 259 characters is cut to 259, and the open is tried
// with what is left.
TEST_F(AccessDsnTest, OverlongDbqIsCutTo259Characters) {
    // "C:\TARN\" has 8 characters and 251 more make 259, which is MAX_PATH less the closing NUL.
    std::string kept = "C:\\TARN\\" + std::string(251, 'n');  // 259 characters
    ASSERT_EQ(kept.size(), 259u);
    strcpy(AccessDSN, "C:\\TARN\\TARN-access.dsn");
    WriteMachineFile("drive_c/TARN/TARN-access.dsn", "[ODBC]\r\nDBQ=" + kept + ".mdb\r\n");
    // The DSN names this path plus ".mdb", 263 characters, but the file is created without the
    // ending. The check can return 1 only if the value was cut at exactly 259.
    WriteMachineFile("drive_c/TARN/" + std::string(251, 'n'), "");
    EXPECT_EQ(VerifyAccessDsn(), 1);
}

}  // namespace
