// The usage text, byte for byte, for every command line that is refused.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run_storeshift.h"

namespace {

// The console's line ends are CR LF, as on Windows.
std::string WithWindowsLineEnds(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

std::string UsageText(const std::string& program) {
    return WithWindowsLineEnds("\nUsage:\n" + program +
           " </INSTANCENAME:instancename> </DBNAME:dbname>\n\t\t</ACCESSUSER:user> </ACCESSPWD:pass>\n"
           "\t\t</REVERT>\n\n"
           "instancename : MSDE instance to use (default: VANTREL_LUMASET)\n\n"
           "dbname       : name of database to use (default: LS20)\n\n"
           "user         : username to connect to Access database (if required)\n\n"
           "pass         : password to connect to Access database (if required)\n\n"
           "/REVERT      : reverts changes; switches back from MSDE to Access\n");
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> arguments;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class UsageTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(UsageTest, PrintsExactlyTheUsageTextAndFails) {
    RunResult run = RunStoreshift("", GetParam().arguments);
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_EQ(run.console, UsageText(StoreshiftPath()));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, UsageTest,
    ::testing::Values(RefusedCase{"unknown_argument", {"/X"}},
                      RefusedCase{"empty_argument", {""}},
                      RefusedCase{"flag_with_colon", {"/REVERT:"}},
                      RefusedCase{"flag_with_letter", {"/REVERTX"}},
                      RefusedCase{"empty_instance_name", {"/INSTANCENAME:"}},
                      RefusedCase{"empty_database_name", {"/DBNAME:"}},
                      // The defaults shown stay the built-in ones.
                      RefusedCase{"unknown_after_valid", {"/INSTANCENAME:OTHER", "/DBNAME:OTHERDB", "/nope"}},
                      RefusedCase{"database_name_leaving_the_folder", {"/DBNAME:..\\..\\evil"}}),
    [](const ::testing::TestParamInfo<RefusedCase>& row) { return std::string(row.param.name); });

// Redirected, the console gets the name in the OEM code page (437): the
// name's characters, read in the user's locale (UTF-8 here), and é is 82.
TEST(UsageProgramName, LongAndNonAsciiProgramNamesArePrintedInFull) {
    const char* before = getenv("LC_ALL");
    std::string saved = before ? before : "";
    setenv("LC_ALL", "C.UTF-8", 1);
    struct Name {
        std::string given;
        std::string shown;
    };
    for (const Name& name : {Name{std::string(2000, 'p'), std::string(2000, 'p')},
                             Name{"Stor\xc3\xa9shift", "Stor\x82shift"}}) {
        RunResult run = RunStoreshift("", {"/X"}, name.given);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.console, UsageText(name.shown));
    }
    if (before)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Accepted command lines get past the parse: the empty line, then the box
// for the missing support library (this machine has none).
TEST(UsageAccepted, AcceptedCommandLinesStartTheRun) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{}, {"/revert", "/LhConMsde"}, {"/ACCESSUSER:"}, {"/DBNAME:a", "/DBNAME:b"}}) {
        RunResult run = RunStoreshift("", arguments);
        EXPECT_EQ(run.exitCode, 255);
        EXPECT_EQ(run.console, "\r\n");
    }
}

// Every early exit of main wipes the passwords given on the command line:
// the refused command line (also one whose password comes after the
// argument that refused it, or one on each side of it), and the run that
// ends for want of a support library (an empty machine has none), also with
// a password given twice or three times, or written in lower case. The
// frames that returned are scanned at every seam call too.
TEST(UsageSecrets, EarlyExitsLeaveNoGivenPasswordInMemory) {
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"/ACCESSUSER:u", "/ACCESSPWD:hunter2pw", "/X"},
             {"/ACCESSPWD:hunter2pw", "/DBNAME:"},
             {"/X", "/ACCESSPWD:hunter2pw"},
             {"/ACCESSPWD:hunter2pw", "/ACCESSPWD:other"},
             {"/ACCESSPWD:firstpw1", "/ACCESSPWD:secondpw2", "/ACCESSPWD:thirdpw3"},
             {"/ACCESSPWD:beforepw", "/X", "/ACCESSPWD:afterpw"},
             {"/accesspwd:lowerpw", "/X"},
             {"/ACCESSUSER:u", "/ACCESSPWD:hunter2pw"}}) {
        char folder[] = "/tmp/storeshift-usage-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        NameSecretsToFind(folder, "", arguments);
        ScanReturnedFramesToo(folder);
        RunResult run = RunStoreshift(folder, arguments);
        EXPECT_EQ(run.exitCode, 255);
        std::string commandLine;
        for (const std::string& argument : arguments) commandLine += " " + argument;
        EXPECT_EQ(SecretsLeftInMemory(folder), "") << commandLine;
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

}  // namespace
