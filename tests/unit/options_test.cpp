// The command line: which argument lists are accepted and what they set.
// The usage text itself is checked byte for byte on the built executable.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "machine_fixture.h"
#include "options.h"
#include "settings.h"

namespace {

// Turns each row's argument list into an argv, hands it to ParseCommandLineArgs and compares the
// return value, then the settings globals, with the row. An accepted list must return 1 and leave
// all six globals as the row says; a refused one must return 0, and the test ends there. Options
// left out of an accepted list are expected at their defaults, such as VANTREL_LUMASET and LS20.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    // When this is false the fields below are never compared, so refused rows just fill them with
    // blanks and zeros.
    bool accepted;
    const char* instance;
    const char* database;
    const char* user;
    const char* password;
    int revert;
    int lhcOnMsde;
};

void PrintTo(const OptionsCase& c, std::ostream* out) { *out << c.name; }

class OptionsTest : public MachineTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(OptionsTest, Parses) {
    const OptionsCase& c = GetParam();
    // The row is const and argv needs writable char pointers, so the texts are copied. The vector
    // must not grow once the loop below has taken pointers into it, or argv would dangle.
    std::vector<std::string> texts = c.arguments;
    std::vector<char*> argv;
    static char program[] = "Storeshift";
    argv.push_back(program);
    // For an empty text this points at the closing NUL, so "empty_argument" passes a real argument
    // of length zero and argc is still 2.
    for (std::string& text : texts) argv.push_back(&text[0]);

    int accepted = ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());

    ASSERT_EQ(accepted, c.accepted ? 1 : 0);
    // The globals are left unchecked after a refusal. In "unknown_after_valid" two good options
    // come before the bad one, and the test makes no promise about what they have set by then.
    if (!c.accepted) return;
    EXPECT_STREQ(InstanceName, c.instance);
    EXPECT_STREQ(DatabaseName, c.database);
    EXPECT_STREQ(AccessUser, c.user);
    EXPECT_STREQ(AccessPwd, c.password);
    EXPECT_EQ(Revert, c.revert);
    EXPECT_EQ(LHConMSDE, c.lhcOnMsde);
}

// A value starts after the first colon and keeps later ones, so "/ACCESSPWD:a:b:" gives "a:b:".
// The row name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionsTest,
    ::testing::Values(
        OptionsCase{"no_arguments", {}, true, "VANTREL_LUMASET", "LS20", "", "", 0, 0},
        OptionsCase{"every_option", {"/INSTANCENAME:INST", "/DBNAME:DB", "/ACCESSUSER:u", "/ACCESSPWD:p",
                                     "/REVERT", "/LHCONMSDE"},
                    true, "INST", "DB", "u", "p", 1, 1},
        OptionsCase{"mixed_case", {"/instanceName:Inst", "/DbName:Db", "/revert", "/LhConMsde"}, true,
                    "Inst", "Db", "", "", 1, 1},
        OptionsCase{"last_value_wins", {"/DBNAME:first", "/DBNAME:second", "/REVERT", "/REVERT"}, true,
                    "VANTREL_LUMASET", "second", "", "", 1, 0},
        OptionsCase{"revert_with_cache_flag", {"/REVERT", "/LHCONMSDE"}, true, "VANTREL_LUMASET", "LS20",
                    "", "", 1, 1},
        OptionsCase{"empty_user_and_password", {"/ACCESSUSER:", "/ACCESSPWD:"}, true, "VANTREL_LUMASET",
                    "LS20", "", "", 0, 0},
        OptionsCase{"value_may_hold_colons", {"/ACCESSPWD:a:b:"}, true, "VANTREL_LUMASET", "LS20", "",
                    "a:b:", 0, 0},
        OptionsCase{"unknown_argument", {"/X"}, false, "", "", "", "", 0, 0},
        OptionsCase{"empty_argument", {""}, false, "", "", "", "", 0, 0},
        OptionsCase{"flag_with_colon", {"/REVERT:"}, false, "", "", "", "", 0, 0},
        OptionsCase{"flag_with_letter", {"/LHCONMSDEX"}, false, "", "", "", "", 0, 0},
        OptionsCase{"option_without_colon", {"/DBNAME"}, false, "", "", "", "", 0, 0},
        OptionsCase{"empty_instance_name", {"/INSTANCENAME:"}, false, "", "", "", "", 0, 0},
        OptionsCase{"empty_database_name", {"/DBNAME:"}, false, "", "", "", "", 0, 0},
        OptionsCase{"unknown_after_valid", {"/INSTANCENAME:X", "/REVERT", "bogus"}, false, "", "", "", "", 0, 0},
        OptionsCase{"database_name_with_backslash", {"/DBNAME:..\\LS20"}, false, "", "", "", "", 0, 0},
        OptionsCase{"database_name_with_slash", {"/DBNAME:a/b"}, false, "", "", "", "", 0, 0},
        OptionsCase{"database_name_dot_dot", {"/DBNAME:.."}, false, "", "", "", "", 0, 0},
        OptionsCase{"database_name_with_colon", {"/DBNAME:C:x"}, false, "", "", "", "", 0, 0}),
    [](const ::testing::TestParamInfo<OptionsCase>& row) { return std::string(row.param.name); });

}  // namespace

// The run log writes the arguments before the first refused one: the index
// is the parse's own, and asking for it sets nothing.
TEST(FirstRefusedArgument, IsTheArgumentThatEndsTheParse) {
    struct Case {
        std::vector<std::string> arguments;
        int refused;
    };
    const Case cases[] = {
        {{"S.exe"}, 1},
        {{"S.exe", "/revert", "/LHCONMSDE", "/ACCESSPWD:a b"}, 4},
        {{"S.exe", "/ACCESSPWD:Qx7", "Wv9Part", "Zk3Part"}, 2},
        {{"S.exe", "/ACCESSPWD=Hq8Sep"}, 1},
        {{"S.exe", "/DBNAME:", "/REVERT:"}, 2},
        {{"S.exe", "/INSTANCENAME:X", ""}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> texts = c.arguments;
        std::vector<char*> argv;
        for (std::string& text : texts) argv.push_back(&text[0]);
        const char* instance = InstanceName;
        int revert = Revert;
        EXPECT_EQ(FirstRefusedArgument(static_cast<int>(argv.size()), argv.data()), c.refused) << texts[1 % texts.size()];
        EXPECT_EQ(InstanceName, instance);
        EXPECT_EQ(Revert, revert);
    }
    char program[] = "S.exe";
    char* withNull[] = {program, nullptr};
    EXPECT_EQ(FirstRefusedArgument(2, withNull), 1);
}
