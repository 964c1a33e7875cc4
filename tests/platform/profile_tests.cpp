// GetPrivateProfileStringA over INI files of the machine.
#include <gtest/gtest.h>

#include <string>
#include <string.h>

#include "machine_folder.h"
#include "platform.h"

namespace {

// Looks up keys in INI files through OsReadProfileString and checks the text, the returned length
// and the bytes that must stay untouched. The table writes one file per case, or none, and makes a
// single lookup in it. The separate tests after it cover a size of zero, a very long line and the
// way file names are resolved.
struct ProfileCase {
    const char* label;
    const char* content;  // of C:\dsn\a.dsn; null: no file
    const char* section;
    const char* key;
    const char* fallback;
    // Must stay below 72, the length of the test's buffer, because the test also reads the byte at
    // this index.
    uint32_t size;
    const char* expected;
};

void PrintTo(const ProfileCase& c, std::ostream* out) { *out << c.label; }

class ReadProfileString : public SandboxTest, public testing::WithParamInterface<ProfileCase> {};

TEST_P(ReadProfileString, FollowsWindows) {
    const ProfileCase& c = GetParam();
    if (c.content) machine.write("drive_c/dsn/a.dsn", c.content);
    char buffer[72];
    // The filler shows what the call wrote: without it a missing terminator or a write past the
    // size could go unnoticed.
    memset(buffer, 'Z', sizeof buffer);
    // The file is stored as dsn/a.dsn and asked for in capitals, so each case with a file also
    // needs paths to match without regard to case.
    uint32_t copied = OsReadProfileString(c.section, c.key, c.fallback, buffer, c.size,
                                          "C:\\DSN\\A.DSN");
    EXPECT_STREQ(buffer, c.expected);
    // The count leaves out the terminator, also when the value is cut: size 4 turns abcdef into
    // abc and returns 3.
    EXPECT_EQ(copied, strlen(c.expected));
    EXPECT_EQ(buffer[c.size], 'Z') << "written past size";
}

const char kDsn[] = "[ODBC]\nDRIVER=Microsoft Access Driver (*.mdb)\nDBQ=C:\\Data\\tarn.mdb\n";

// Blanks around a value go first, then one matching pair of quotes, so the blanks inside " q "
// survive. A key with an empty value counts as found and does not yield the fallback. The fallback
// is cut to the size like a value, and loses its trailing blanks but keeps the leading one.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadProfileString,
    testing::Values(
        ProfileCase{"Plain", kDsn, "ODBC", "DBQ", "", 64, "C:\\Data\\tarn.mdb"},
        ProfileCase{"NamesIgnoreCase", "[oDbC]\r\ndbq=x\r\n", "ODBC", "DBQ", "", 64, "x"},
        ProfileCase{"BlanksTrimmed", "  [ ODBC ]  \n \t DBQ  =  a b  \r\n", "ODBC", "DBQ", "", 64,
                    "a b"},
        ProfileCase{"DoubleQuotesLost", "[ODBC]\nDBQ=\" q \"\n", "ODBC", "DBQ", "", 64, " q "},
        ProfileCase{"SingleQuotesLost", "[ODBC]\nDBQ='s'\n", "ODBC", "DBQ", "", 64, "s"},
        ProfileCase{"UnmatchedQuotesKept", "[ODBC]\nDBQ=\"m'\n", "ODBC", "DBQ", "", 64, "\"m'"},
        ProfileCase{"LoneQuoteKept", "[ODBC]\nDBQ=\"\n", "ODBC", "DBQ", "", 64, "\""},
        ProfileCase{"EqualsInValue", "[ODBC]\nDBQ=a=b\n", "ODBC", "DBQ", "", 64, "a=b"},
        ProfileCase{"EmptyValueIsNoFallback", "[ODBC]\nDBQ=\n", "ODBC", "DBQ", "fb", 64, ""},
        ProfileCase{"FirstKeyWins", "[ODBC]\nDBQ=1\nDBQ=2\n", "ODBC", "DBQ", "", 64, "1"},
        ProfileCase{"NoLineEndAtTheEnd", "[ODBC]\nDBQ=last", "ODBC", "DBQ", "", 64, "last"},
        ProfileCase{"OtherSectionsIgnored", "[A]\nDBQ=1\n[ODBC]\nX=2\n[B]\nDBQ=3\n", "ODBC", "DBQ",
                    "fb", 64, "fb"},
        ProfileCase{"ValueCut", "[ODBC]\nDBQ=abcdef\n", "ODBC", "DBQ", "", 4, "abc"},
        ProfileCase{"SizeOne", "[ODBC]\nDBQ=abcdef\n", "ODBC", "DBQ", "", 1, ""},
        ProfileCase{"MissingKey", kDsn, "ODBC", "UID", "fb", 64, "fb"},
        ProfileCase{"MissingSection", kDsn, "Other", "DBQ", "fb", 64, "fb"},
        ProfileCase{"MissingFile", nullptr, "ODBC", "DBQ", "fb", 64, "fb"},
        ProfileCase{"FallbackCut", nullptr, "ODBC", "DBQ", "fallback", 4, "fal"},
        ProfileCase{"FallbackLosesTrailingBlanks", nullptr, "ODBC", "DBQ", " fb  ", 64, " fb"},
        ProfileCase{"NullFallbackIsEmpty", nullptr, "ODBC", "DBQ", nullptr, 64, ""}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.label); });

// With no room even for a terminator the buffer stays as it was, so a caller passing size 0 must
// not read it as a string.
TEST_F(SandboxTest, ProfileSizeZeroWritesNothing) {
    machine.write("drive_c/a.ini", "[S]\nK=V\n");
    char buffer[4] = {'Z', 'Z', 'Z', 'Z'};
    EXPECT_EQ(OsReadProfileString("S", "K", "fb", buffer, 0, "C:\\a.ini"), 0u);
    EXPECT_EQ(buffer[0], 'Z');
}

TEST_F(SandboxTest, ProfileLongLineValueIsCut) {
    // Far longer than the buffer: 259 characters and the terminator fill its 260 bytes. The lookup
    // of L then shows that the rest of the long line is passed over and the next line is still
    // read as a line of its own.
    std::string value(10000, 'v');
    machine.write("drive_c/a.ini", "[S]\nK=" + value + "\nL=after\n");
    char buffer[260];
    EXPECT_EQ(OsReadProfileString("S", "K", "", buffer, sizeof buffer, "C:\\a.ini"), 259u);
    EXPECT_EQ(std::string(buffer), value.substr(0, 259));
    EXPECT_EQ(OsReadProfileString("S", "L", "", buffer, sizeof buffer, "C:\\a.ini"), 5u);
    EXPECT_STREQ(buffer, "after");
}

TEST_F(SandboxTest, ProfileFileNamesFollowWindows) {
    machine.write("drive_c/Windows/win.ini", "[S]\nK=windows folder\n");
    machine.write("drive_c/Work/rel.ini", "[S]\nK=current directory\n");
    machine.write("cwd", "C:\\Work");
    char buffer[64];
    OsReadProfileString("S", "K", "", buffer, sizeof buffer, "win.ini");
    EXPECT_STREQ(buffer, "windows folder");
    OsReadProfileString("S", "K", "", buffer, sizeof buffer, ".\\rel.ini");
    EXPECT_STREQ(buffer, "current directory");
    OsReadProfileString("S", "K", "none", buffer, sizeof buffer, "rel.ini");
    EXPECT_STREQ(buffer, "none");  // a bare name is not looked for in the current directory
}

}  // namespace
