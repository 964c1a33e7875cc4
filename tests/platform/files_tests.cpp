// Delete, move without replacing, and the exclusive open.
#include <gtest/gtest.h>

#include <string>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

struct MoveCase {
    const char* label;
    bool sourceExists;
    bool targetExists;
    const char* target;  // Windows path of the target
    int ok;
};

void PrintTo(const MoveCase& c, std::ostream* out) { *out << c.label; }

class MoveFile : public SandboxTest, public testing::WithParamInterface<MoveCase> {};

TEST_P(MoveFile, NeverReplaces) {
    const MoveCase& c = GetParam();
    machine.makeFolder("drive_c/dsn");
    if (c.sourceExists) machine.write("drive_c/dsn/tarn.dsn", "source");
    if (c.targetExists) machine.write("drive_c/dsn/tarn-access.dsn", "target");
    EXPECT_EQ(OsMoveFile("C:\\dsn\\tarn.dsn", c.target), c.ok);
    if (c.ok) {
        EXPECT_FALSE(machine.exists("drive_c/dsn/tarn.dsn"));
        EXPECT_EQ(machine.read("drive_c/dsn/tarn-access.dsn"), "source");
    } else {
        EXPECT_EQ(machine.exists("drive_c/dsn/tarn.dsn"), c.sourceExists);
        if (c.targetExists) EXPECT_EQ(machine.read("drive_c/dsn/tarn-access.dsn"), "target");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MoveFile,
    testing::Values(MoveCase{"Moves", true, false, "C:\\dsn\\tarn-access.dsn", 1},
                    MoveCase{"TargetSpelledOtherwise", true, false, "c:\\DSN\\tarn-access.dsn", 1},
                    MoveCase{"TargetExists", true, true, "C:\\dsn\\tarn-access.dsn", 0},
                    MoveCase{"TargetExistsInOtherCase", true, true, "C:\\dsn\\TARN-ACCESS.DSN", 0},
                    MoveCase{"SourceMissing", false, false, "C:\\dsn\\tarn-access.dsn", 0},
                    MoveCase{"BothMissing", false, true, "C:\\dsn\\tarn-access.dsn", 0},
                    MoveCase{"TargetFolderMissing", true, false, "C:\\nowhere\\x.dsn", 0}),
    [](const testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.label); });

TEST_F(SandboxTest, MoveChangesOnlyTheCaseOfAName) {
    machine.write("drive_c/a.dsn", "x");
    EXPECT_EQ(OsMoveFile("C:\\a.dsn", "C:\\A.DSN"), 1);
    EXPECT_EQ(machine.read("drive_c/A.DSN"), "x");
    EXPECT_FALSE(machine.exists("drive_c/a.dsn"));
}

TEST_F(SandboxTest, DeleteRemovesFilesOnly) {
    machine.write("drive_c/dsn/a.dsn", "x");
    EXPECT_EQ(OsDeleteFile("C:\\DSN\\A.dsn"), 1);
    EXPECT_FALSE(machine.exists("drive_c/dsn/a.dsn"));
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\a.dsn"), 0);
    EXPECT_EQ(OsDeleteFile("C:\\dsn"), 0);
    EXPECT_TRUE(machine.exists("drive_c/dsn"));
}

struct OpenCase {
    const char* label;
    const char* heldOpen;  // content of held-open; null: no file
    const char* path;
    int ok;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class OpenExclusive : public SandboxTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenExclusive, FailsWhileHeld) {
    const OpenCase& c = GetParam();
    machine.write("drive_c/Data/tarn.mdb", "db");
    machine.write("drive_c/Data/other.mdb", "db");
    machine.makeFolder("drive_c/Data/folder.mdb");
    machine.write("cwd", "C:\\Data");
    if (c.heldOpen) machine.write("held-open", c.heldOpen);
    OsFile file = OsOpenFileExclusive(c.path);
    EXPECT_EQ(file != nullptr, c.ok != 0);
    if (file) OsCloseFile(file);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OpenExclusive,
    testing::Values(OpenCase{"Opens", nullptr, "C:\\Data\\tarn.mdb", 1},
                    OpenCase{"RelativePath", nullptr, "tarn.mdb", 1},
                    OpenCase{"Missing", nullptr, "C:\\Data\\none.mdb", 0},
                    OpenCase{"Folder", nullptr, "C:\\Data\\folder.mdb", 0},
                    OpenCase{"Held", "C:\\Data\\tarn.mdb\n", "C:\\Data\\tarn.mdb", 0},
                    OpenCase{"HeldInOtherSpelling", "c:/data/TARN.MDB\r\n", "tarn.mdb", 0},
                    OpenCase{"HeldRelative", "C:\\Data\\other.mdb\n..\\Data\\tarn.mdb",
                             "C:\\Data\\tarn.mdb", 0},
                    OpenCase{"OtherFileHeld", "C:\\Data\\other.mdb\n", "C:\\Data\\tarn.mdb", 1}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

TEST_F(SandboxTest, ExclusiveOpenExcludesThisProcessToo) {
    machine.write("drive_c/tarn.mdb", "db");
    OsFile first = OsOpenFileExclusive("C:\\tarn.mdb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SandboxOpenHandleCount(), 1);
    EXPECT_EQ(OsOpenFileExclusive("C:\\TARN.mdb"), nullptr);
    OsCloseFile(first);
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
    OsFile again = OsOpenFileExclusive("C:\\tarn.mdb");
    EXPECT_NE(again, nullptr);
    OsCloseFile(again);
}

}  // namespace
