// Loading a library by its Windows name and finding its entry points.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// OsProc says nothing of the real signature, so calling through this type is valid only for entry
// points that take nothing and return int.
typedef int (*EntryPoint)(void);

// Calls straight through the pointer without a check, so the entry must not be null.
int Call(OsProc entry) {
    return reinterpret_cast<EntryPoint>(entry)();
}

// One row of the search table. The place of installation is a host path below the machine's root,
// while the search path and the name are in Windows form.
struct LoadCase {
    const char* label;
    const char* installedAt;
    const char* path;  // environment/PATH; null: none
    const char* name;
    bool loads;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.label; }

class LoadLibrary : public SandboxTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(LoadLibrary, FindsTheLibraryAsWindowsDoes) {
    const LoadCase& c = GetParam();
    // The current directory is set for each row, so that NotFromTheCurrentDirectory can show it is
    // not searched.
    machine.write("cwd", "C:\\Work");
    // The same library is copied under each row's name, so the outcome depends only on where it
    // lies and how it is asked for.
    machine.install(TEST_LIBRARY, c.installedAt);
    if (c.path) machine.write("environment/PATH", c.path);
    OsLibrary library = OsLoadLibrary(c.name);
    EXPECT_EQ(library != nullptr, c.loads);
    if (library) {
        OsProc entry = OsFindEntryPoint(library, "TestEntry");
        ASSERT_NE(entry, nullptr);
        // Running the entry point shows that the library's code was really loaded, not just that
        // some pointer came back.
        EXPECT_EQ(Call(entry), 42);
    }
    // The library is still loaded at this point, and the count must be 0 even so.
    EXPECT_EQ(SandboxOpenHandleCount(), 0) << "libraries are not handles";
}

// A name without an extension gets .dll: "orloconfigsupport" finds OrloConfigSupport.dll. A
// trailing dot prevents that, so "Orlo." finds the file Orlo. The file in C:\Work is refused by
// bare name but loads when its full path is given.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadLibrary,
    testing::Values(
        LoadCase{"System", "drive_c/Windows/System32/OrloConfigSupport.dll", nullptr,
                 "OrloConfigSupport.dll", true},
        LoadCase{"DllAppended", "drive_c/Windows/OrloConfigSupport.dll", nullptr,
                 "orloconfigsupport", true},
        LoadCase{"TrailingDotMeansNoExtension", "drive_c/Windows/Orlo", nullptr, "Orlo.", true},
        LoadCase{"ExeNotAppended", "drive_c/Windows/Orlo.exe", nullptr, "Orlo", false},
        LoadCase{"OnThePath", "drive_c/Program Files/TARN/OrloConfigSupport.dll",
                 "C:\\Program Files\\TARN", "OrloConfigSupport.dll", true},
        LoadCase{"NotFromTheCurrentDirectory", "drive_c/Work/OrloConfigSupport.dll", nullptr,
                 "OrloConfigSupport.dll", false},
        LoadCase{"PathGiven", "drive_c/Work/OrloConfigSupport.dll", nullptr,
                 "C:\\Work\\OrloConfigSupport.dll", true},
        LoadCase{"Missing", "drive_c/Windows/Other.dll", nullptr, "OrloConfigSupport.dll",
                 false}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.label); });

// File names match without case but entry points do not: "testentry" finds nothing although
// TestEntry exists. A null library gives null too.
TEST_F(SandboxTest, EntryPointsAreFoundByExactName) {
    machine.install(TEST_LIBRARY, "drive_c/Windows/System32/Test.dll");
    OsLibrary library = OsLoadLibrary("Test.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(Call(OsFindEntryPoint(library, "OtherEntry")), 7);
    EXPECT_EQ(OsFindEntryPoint(library, "testentry"), nullptr);
    EXPECT_EQ(OsFindEntryPoint(library, "Missing"), nullptr);
    EXPECT_EQ(OsFindEntryPoint(nullptr, "TestEntry"), nullptr);
}

TEST_F(SandboxTest, FaultsHideEntryPoints) {
    machine.install(TEST_LIBRARY, "drive_c/Windows/System32/Test.dll");
    // The first line hides one entry point on each call; the second fails the third call whatever
    // name it asks for.
    machine.write("faults", "OsFindEntryPoint:TestEntry *\nOsFindEntryPoint 3\n");
    OsLibrary library = OsLoadLibrary("Test.dll");
    ASSERT_NE(library, nullptr);
    // A call that is hidden by name still counts, which is why the third call is the second one
    // for OtherEntry.
    EXPECT_EQ(OsFindEntryPoint(library, "TestEntry"), nullptr);   // call 1, hidden by name
    EXPECT_NE(OsFindEntryPoint(library, "OtherEntry"), nullptr);  // call 2
    EXPECT_EQ(OsFindEntryPoint(library, "OtherEntry"), nullptr);  // call 3
    EXPECT_NE(OsFindEntryPoint(library, "OtherEntry"), nullptr);  // call 4
    EXPECT_EQ(OsFindEntryPoint(library, "TestEntry"), nullptr);
}

}  // namespace
