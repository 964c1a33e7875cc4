// The machine folder: Windows paths mapped into it, whole-file reads and
// writes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string.h>
#include <sys/stat.h>

#include "machine.h"
#include "machine_folder.h"
#include "one_line.h"

namespace {

// One mapping to check. Null and the empty string differ here: a null cwd means no file, while an
// empty Windows path is a row of its own that must fail.
struct MapCase {
    const char* cwd;  // null: no "cwd" file
    const char* windowsPath;
    const char* expected;  // relative to the root; null: the mapping fails
};

void PrintTo(const MapCase& c, std::ostream* out) {
    *out << "cwd " << (c.cwd ? OneLine(c.cwd) : "(none)") << ", \"" << c.windowsPath << "\"";
}

class MapPath : public testing::TestWithParam<MapCase> {
protected:
    // These names decide the spelling of the results: a component that exists here takes this
    // case, and one that does not keeps the case of the request.
    void SetUp() override {
        machine.makeFolder("drive_c/Windows/System32");
        machine.write("drive_c/Windows/System32/kernel32.dll", "");
        machine.makeFolder("drive_c/Program Files/Vantrel/TARN");
        machine.makeFolder("drive_d/Data");
    }
    MachineFolder machine;
};

TEST_P(MapPath, LandsInTheMachine) {
    const MapCase& c = GetParam();
    if (c.cwd) machine.write("cwd", c.cwd);
    char host[MACHINE_HOST_PATH];
    int mapped = MachineMapPath(c.windowsPath, host, sizeof host);
    if (!c.expected) {
        // A failed mapping must leave an empty string, so that a caller cannot pick up half a path
        // by mistake.
        EXPECT_EQ(mapped, 0) << host;
        EXPECT_STREQ(host, "");
        return;
    }
    ASSERT_EQ(mapped, 1);
    // The whole string is compared, so a doubled or trailing slash in the result would fail as
    // well.
    EXPECT_EQ(std::string(host), machine.root() + "/" + c.expected);
}

// Three folders below the drive, and made by SetUp, so the rows that start from it meet existing
// names.
const char kTarn[] = "C:\\Program Files\\Vantrel\\TARN";

// From kTarn, three levels deep, five steps up stop at the drive and give drive_c/z. D:file
// ignores the current directory, which is on C, and starts at the root of D. The cwd file may end
// in a backslash and CRLF, and both are dropped. Device names are refused in a folder, as with
// C:\a\NUL, and with an extension, as with con.txt.
INSTANTIATE_TEST_SUITE_P(
    Table, MapPath,
    testing::Values(
        MapCase{nullptr, "C:\\Windows\\System32\\x.dll", "drive_c/Windows/System32/x.dll"},
        // Existing components take the machine's spelling, others stay as given.
        MapCase{nullptr, "c:\\WINDOWS\\system32\\KERNEL32.DLL",
                "drive_c/Windows/System32/kernel32.dll"},
        MapCase{nullptr, "C:\\windows\\NEW\\Sub", "drive_c/Windows/NEW/Sub"},
        MapCase{nullptr, "C:/Windows/./System32/../System32//", "drive_c/Windows/System32"},
        MapCase{nullptr, "C:\\..\\..\\Windows\\..\\..", "drive_c"},
        MapCase{nullptr, "C:\\", "drive_c"},
        MapCase{nullptr, "d:\\DATA\\f.mdb", "drive_d/Data/f.mdb"},
        MapCase{nullptr, "E:\\x", "drive_e/x"},
        // Relative paths: against "C:\" without a cwd file, else against it.
        MapCase{nullptr, "relative\\a", "drive_c/relative/a"},
        MapCase{kTarn, "sub\\x", "drive_c/Program Files/Vantrel/TARN/sub/x"},
        MapCase{kTarn, ".\\x", "drive_c/Program Files/Vantrel/TARN/x"},
        MapCase{kTarn, "..\\y", "drive_c/Program Files/Vantrel/y"},
        MapCase{kTarn, "..\\..\\..\\..\\..\\z", "drive_c/z"},
        MapCase{kTarn, "\\top", "drive_c/top"},
        MapCase{kTarn, "C:file", "drive_c/Program Files/Vantrel/TARN/file"},
        MapCase{kTarn, "D:file", "drive_d/file"},
        MapCase{"c:\\program files\\VANTREL\\\r\n", "tarn", "drive_c/Program Files/Vantrel/TARN"},
        MapCase{"D:\\Data", "\\x", "drive_d/x"},
        // Paths this machine cannot hold.
        MapCase{nullptr, "", nullptr},
        MapCase{nullptr, "\\\\server\\share\\a", nullptr},
        MapCase{nullptr, "\\\\.\\COM1", nullptr},
        MapCase{nullptr, "\\\\?\\C:\\Windows", nullptr},
        MapCase{nullptr, "C:\\a\\NUL", nullptr},
        MapCase{nullptr, "C:\\con.txt", nullptr},
        MapCase{nullptr, "lpt1", nullptr},
        MapCase{nullptr, "C:\\a<b", nullptr},
        MapCase{nullptr, "C:\\a:stream", nullptr},
        MapCase{nullptr, "C:\\what?", nullptr},
        MapCase{"not a drive", "x", nullptr}));

// No machine folder is created here, and the destructor of any earlier one has unset the variable.
// The test therefore needs an environment that does not set it from outside.
TEST(MapPathBounds, FailsWithoutAMachine) {
    char host[MACHINE_HOST_PATH] = "untouched";
    EXPECT_EQ(MachineMapPath("C:\\x", host, sizeof host), 0);
    EXPECT_EQ(MachineRoot(), nullptr);
}

TEST(MapPathBounds, FailsRatherThanOverrunning) {
    MachineFolder machine;
    std::string expected = machine.root() + "/drive_c/abc";
    char host[MACHINE_HOST_PATH];
    // The fill makes a write past the given capacity visible.
    memset(host, 'x', sizeof host);
    // A capacity equal to the length has no room for the terminating zero, so the mapping fails
    // and the byte just past the capacity keeps its x. One byte more is an exact fit and succeeds.
    EXPECT_EQ(MachineMapPath("C:\\abc", host, expected.size()), 0);
    EXPECT_EQ(host[expected.size()], 'x');
    EXPECT_EQ(MachineMapPath("C:\\abc", host, expected.size() + 1), 1);
    EXPECT_EQ(std::string(host), expected);
}

// The capacity includes the terminating zero: six bytes hold "hello" and its zero, and the result
// is 5, the bytes stored, not the 11 in the file.
TEST(MachineFiles, WriteCreatesFoldersAndReadCutsToCapacity) {
    MachineFolder machine;
    ASSERT_EQ(MachineWriteText("a/b/c.txt", "hello world", 0), 1);
    EXPECT_EQ(machine.read("a/b/c.txt"), "hello world");
    char buffer[6];
    EXPECT_EQ(MachineReadText("a/b/c.txt", buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");
    // A missing file and a folder both give -1, which cannot be mistaken for a length.
    EXPECT_EQ(MachineReadText("a/b/missing", buffer, sizeof buffer), -1);
    EXPECT_EQ(MachineReadText("a/b", buffer, sizeof buffer), -1);  // a folder
    // The new text is shorter than the old, so any bytes left over from "hello world" would show.
    ASSERT_EQ(MachineWriteText("a/b/c.txt", "new", 0), 1);
    EXPECT_EQ(machine.read("a/b/c.txt"), "new");
}

// The last argument asks for an owner-only file.
TEST(MachineFiles, OwnerOnlyFilesAreNotReadableByOthers) {
    MachineFolder machine;
    ASSERT_EQ(MachineWriteText("secret", "x", 1), 1);
    struct stat info;
    ASSERT_EQ(stat(machine.path("secret").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The first call also creates the folder. Each call adds its own line end, so an empty text gives
// an empty line and not nothing.
TEST(MachineFiles, AppendAddsLines) {
    MachineFolder machine;
    ASSERT_EQ(MachineAppendLine("logs/x.log", "one"), 1);
    ASSERT_EQ(MachineAppendLine("logs/x.log", ""), 1);
    ASSERT_EQ(MachineAppendLine("logs/x.log", "three"), 1);
    EXPECT_EQ(machine.read("logs/x.log"), "one\n\nthree\n");
}

// Without a machine each call fails by its own convention: -1 from the read, where 0 could be a
// length, and 0 from the others.
TEST(MachineFiles, NothingWithoutAMachine) {
    char buffer[8];
    EXPECT_EQ(MachineReadText("x", buffer, sizeof buffer), -1);
    EXPECT_EQ(MachineWriteText("x", "y", 0), 0);
    EXPECT_EQ(MachineAppendLine("x", "y"), 0);
    EXPECT_EQ(MachineFilePath("x", buffer, sizeof buffer), 0);
}

}  // namespace
