// Finding the active DSN file and deriving its two alternatives.
#include <gtest/gtest.h>

#include <string.h>

#include <ostream>
#include <string>

#include "active_dsn.h"
#include "machine_fixture.h"
#include "settings.h"

namespace {

// One stored registry value and what must come of it. With found false the test stops before the
// three paths are compared, so those rows leave them "".
struct DsnCase {
    const char* name;
    bool store;           // whether the value exists at all
    std::string bytes;    // the value's bytes as stored
    bool found;
    const char* dsnPath;
    const char* msdeDsn;
    const char* accessDsn;
};

// GoogleTest finds this by argument type and prints the row's name in failure messages instead of
// its raw bytes.
void PrintTo(const DsnCase& c, std::ostream* out) { *out << c.name; }

// Ends the text with a stored NUL. Adding the literal "\0" would append nothing, as it reads as an
// empty C string.
std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

class ActiveDsnTest : public MachineTest, public ::testing::WithParamInterface<DsnCase> {};

TEST_P(ActiveDsnTest, FindsAndDerives) {
    const DsnCase& c = GetParam();
    // Written for every row, so "missing_value" has the product's key but no DataSourceName in it;
    // MissingKeyIsNotFound sets up neither.
    WriteMachineFile("registry/HKLM/SOFTWARE/Vantrel/TARN/DatabaseDriver", Sz("TarnAccess.dll"));
    if (c.store) SetProductValueBytes("DataSourceName", c.bytes);

    // The names are derived only once the active path was found; a failure of either step counts
    // as not found.
    int found = GetActiveDSN(DSNPath, ActiveDSN) && DeriveDsnNames();

    ASSERT_EQ(found, c.found ? 1 : 0);
    if (!c.found) return;
    EXPECT_STREQ(DSNPath, c.dsnPath);
    EXPECT_STREQ(MsdeDSN, c.msdeDsn);
    EXPECT_STREQ(AccessDSN, c.accessDsn);
}

// 243 characters: 3 for the drive and 240 for the folder name.
const std::string kLongDir = "C:\\" + std::string(240, 'd');

// The folder is what precedes the last backslash, without it, hence "C:" for C:\TARN.dsn. Only a
// .dsn ending, in any case, is cut before the suffix goes on, so TARN.txt becomes
// TARN.txt-msde.dsn. The junk after the first NUL holds a backslash of its own, which would move
// the folder if it were read. In "base_name_too_long" the stored path has just 253 characters and
// fits; its base of 249 plus the 11 of "-access.dsn" makes 260, leaving no room for the NUL.
INSTANTIATE_TEST_SUITE_P(
    Values, ActiveDsnTest,
    ::testing::Values(
        DsnCase{"usual", true, Sz("C:\\Program Files\\Vantrel\\TARN\\TARN.dsn"), true,
                "C:\\Program Files\\Vantrel\\TARN", "C:\\Program Files\\Vantrel\\TARN\\TARN-msde.dsn",
                "C:\\Program Files\\Vantrel\\TARN\\TARN-access.dsn"},
        DsnCase{"upper_case_ending", true, Sz("C:\\x\\TARN.DSN"), true, "C:\\x", "C:\\x\\TARN-msde.dsn",
                "C:\\x\\TARN-access.dsn"},
        DsnCase{"mixed_case_ending", true, Sz("C:\\x\\TARN.DsN"), true, "C:\\x", "C:\\x\\TARN-msde.dsn",
                "C:\\x\\TARN-access.dsn"},
        DsnCase{"other_ending", true, Sz("C:\\x\\TARN.txt"), true, "C:\\x", "C:\\x\\TARN.txt-msde.dsn",
                "C:\\x\\TARN.txt-access.dsn"},
        DsnCase{"backslash_after_drive_only", true, Sz("C:\\TARN.dsn"), true, "C:", "C:\\TARN-msde.dsn",
                "C:\\TARN-access.dsn"},
        DsnCase{"stored_without_nul", true, "C:\\x\\TARN.dsn", true, "C:\\x", "C:\\x\\TARN-msde.dsn",
                "C:\\x\\TARN-access.dsn"},
        DsnCase{"text_ends_at_first_nul", true, Sz("C:\\x\\TARN.dsn") + "junk\\more", true, "C:\\x",
                "C:\\x\\TARN-msde.dsn", "C:\\x\\TARN-access.dsn"},
        DsnCase{"no_backslash", true, Sz("TARN.dsn"), false, "", "", ""},
        DsnCase{"empty_value", true, Sz(""), false, "", "", ""},
        DsnCase{"missing_value", false, "", false, "", "", ""},
        DsnCase{"fills_260_bytes_without_nul", true, "C:\\" + std::string(257, 'a'), false, "", "", ""},
        DsnCase{"larger_than_260_bytes", true, Sz("C:\\" + std::string(300, 'a')), false, "", "", ""},
        // 248 characters of base name is the most that "-access.dsn" leaves room for.
        DsnCase{"base_name_too_long", true, Sz(kLongDir + "\\abcde.dsn"), false, "", "", ""}),
    [](const ::testing::TestParamInfo<DsnCase>& row) { return std::string(row.param.name); });

class ActiveDsnBoundsTest : public MachineTest {};

TEST_F(ActiveDsnBoundsTest, MissingKeyIsNotFound) {
    EXPECT_EQ(GetActiveDSN(DSNPath, ActiveDSN), 0);
}

// The accepted side of the limit: 243 + 5 = 248 characters of base, and with "-access.dsn" 259, so
// the NUL takes byte 260.
TEST_F(ActiveDsnBoundsTest, LongestBaseNameFillsTheBuffersExactly) {
    const std::string base = kLongDir + "\\abcd";
    ASSERT_EQ(base.size(), 248u);
    SetProductValue("DataSourceName", base + ".dsn");
    ASSERT_EQ(GetActiveDSN(DSNPath, ActiveDSN) && DeriveDsnNames(), 1);
    EXPECT_EQ(std::string(MsdeDSN), base + "-msde.dsn");
    EXPECT_EQ(std::string(AccessDSN), base + "-access.dsn");
    EXPECT_EQ(strlen(AccessDSN), 259u);
}

}  // namespace
