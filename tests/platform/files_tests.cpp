// Delete, the replacing move, hard links and copies, and the exclusive
// open.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// A replace onto another spelling of the source's own name gives the file
// that spelling, as a rename that changes only the case does on Windows.
TEST_F(SandboxTest, ReplaceOntoItsOwnNameChangesOnlyTheCase) {
    machine.write("drive_c/a.dsn", "x");
    EXPECT_EQ(OsMoveFileReplacing("C:\\a.dsn", "C:\\A.DSN"), 1);
    EXPECT_EQ(machine.read("drive_c/A.DSN"), "x");
    EXPECT_FALSE(machine.exists("drive_c/a.dsn"));
}

// The target's folder is found whatever its spelling.
TEST_F(SandboxTest, ReplaceFindsTheTargetsFolderInAnySpelling) {
    machine.write("drive_c/dsn/tarn.dsn", "source");
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "c:\\DSN\\tarn-access.dsn"), 1);
    EXPECT_FALSE(machine.exists("drive_c/dsn/tarn.dsn"));
    EXPECT_EQ(machine.read("drive_c/dsn/tarn-access.dsn"), "source");
}

// The first delete also uses a different case for folder and file, so it succeeds only if both are
// matched to the names on disk.
TEST_F(SandboxTest, DeleteRemovesFilesOnly) {
    machine.write("drive_c/dsn/a.dsn", "x");
    EXPECT_EQ(OsDeleteFile("C:\\DSN\\A.dsn"), 1);
    EXPECT_FALSE(machine.exists("drive_c/dsn/a.dsn"));
    // The file went with the first call, so a second delete reports failure instead of quietly
    // succeeding.
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\a.dsn"), 0);
    // The folder is empty by now, so the refusal comes from its being a folder and not from
    // anything left inside it.
    EXPECT_EQ(OsDeleteFile("C:\\dsn"), 0);
    EXPECT_TRUE(machine.exists("drive_c/dsn"));
}

// One row of the exclusive open table. The held-open file lists Windows paths, one to a line, that
// count as open elsewhere.
struct OpenCase {
    const char* label;
    const char* heldOpen;  // content of held-open; null: no file
    const char* path;
    int ok;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class OpenExclusive : public SandboxTest, public testing::WithParamInterface<OpenCase> {};

// Sets up two databases, a folder with a database's name and a current directory, so that a row
// differs only in what it opens and what is held.
TEST_P(OpenExclusive, FailsWhileHeld) {
    const OpenCase& c = GetParam();
    machine.write("drive_c/Data/tarn.mdb", "db");
    machine.write("drive_c/Data/other.mdb", "db");
    machine.makeFolder("drive_c/Data/folder.mdb");
    // Relative names start from here: "tarn.mdb" means C:\Data\tarn.mdb, both as the path to open
    // and as a line of held-open.
    machine.write("cwd", "C:\\Data");
    // A null leaves the file out altogether, so the first rows also cover a machine that has no
    // held-open file.
    if (c.heldOpen) machine.write("held-open", c.heldOpen);
    OsFile file = OsOpenFileExclusive(c.path);
    EXPECT_EQ(file != nullptr, c.ok != 0);
    // The fixture's TearDown expects no open handles, so a successful open must be closed here or
    // the row fails a second time.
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

// Here nothing is listed in held-open; the refusal comes from the handle that this same process
// holds.
TEST_F(SandboxTest, ExclusiveOpenExcludesThisProcessToo) {
    machine.write("drive_c/tarn.mdb", "db");
    OsFile first = OsOpenFileExclusive("C:\\tarn.mdb");
    // The remaining steps need this handle, so the test stops here if there is none.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SandboxOpenHandleCount(), 1);
    // The refused open must not leave a handle behind. One close brings the count from 1 to 0
    // below, which would not work out if this call had added another.
    EXPECT_EQ(OsOpenFileExclusive("C:\\TARN.mdb"), nullptr);
    OsCloseFile(first);
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
    // Exclusion ends with the handle: once it is closed, the same path opens again.
    OsFile again = OsOpenFileExclusive("C:\\tarn.mdb");
    EXPECT_NE(again, nullptr);
    OsCloseFile(again);
}

// The three ways the DSN swap keeps and replaces files, each on the same
// small folder: C:\dsn holds tarn.dsn ("active"), tarn-msde.dsn
// ("incoming") and the folder sub; a row says what else is there.
enum class Call { Replace, Link, Copy };

struct KeepCase {
    const char* label;
    Call call;
    const char* source;  // Windows paths
    const char* target;
    const char* setup;   // "": nothing more; "held:<path>": held-open; "read-only:<folder>"; "no-hard-links"
    int ok;
    const char* targetAfter;  // the bytes at the target's host path afterwards ("<missing>", or a folder: "")
    bool sourceStays;         // the source's name still there afterwards
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.label; }

class KeepFile : public SandboxTest, public testing::WithParamInterface<KeepCase> {};

// Lets one table drive three functions of the same shape. Each row's ok is compared with what the
// chosen function returns, without conversion.
int CallOf(Call call, const char* source, const char* target) {
    switch (call) {
    case Call::Replace:
        return OsMoveFileReplacing(source, target);
    case Call::Link:
        return OsLinkFile(source, target);
    case Call::Copy:
        return OsCopyFile(source, target);
    }
    // Reached only for a value outside the enum. No row expects -1, so such a call shows up as a
    // failure.
    return -1;
}

// The host path under drive_c of a Windows path C:\a\b.
std::string OnDriveC(const char* windowsPath) {
    // Skips the three characters of "C:\", so C:\dsn\sub becomes drive_c/dsn/sub once the
    // backslashes are turned. The path must be at least that long. No case matching is done here,
    // unlike in the calls being tested.
    std::string path = std::string("drive_c/") + (windowsPath + 3);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

TEST_P(KeepFile, AsWindowsDoes) {
    const KeepCase& c = GetParam();
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    machine.makeFolder("drive_c/dsn/sub");
    std::string setup = c.setup;
    if (setup.rfind("held:", 0) == 0) machine.write("held-open", setup.substr(5) + "\n");
    if (setup.rfind("read-only:", 0) == 0) machine.write("read-only", setup.substr(10) + "\n");
    if (setup == "no-hard-links") machine.write("no-hard-links", "");
    std::string sourceBefore = machine.read(OnDriveC(c.source));

    EXPECT_EQ(CallOf(c.call, c.source, c.target), c.ok);
    EXPECT_EQ(machine.exists(OnDriveC(c.source)), c.sourceStays);
    struct stat info;
    if (stat(machine.path(OnDriveC(c.target)).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        EXPECT_STREQ(c.targetAfter, "");
    } else {
        EXPECT_EQ(machine.read(OnDriveC(c.target)), c.targetAfter);
    }
    if (c.sourceStays) EXPECT_EQ(machine.read(OnDriveC(c.source)), sourceBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeepFile,
    testing::Values(
        // MoveFileExA with MOVEFILE_REPLACE_EXISTING.
        KeepCase{"ReplaceOntoAFile", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn", "", 1, "incoming", false},
        KeepCase{"ReplaceOntoNothing", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\new.dsn", "", 1, "incoming", false},
        KeepCase{"ReplaceOntoAFolder", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\sub", "", 0, "", true},
        KeepCase{"ReplaceFromNothing", Call::Replace, "C:\\dsn\\none.dsn", "C:\\dsn\\tarn.dsn", "", 0, "active", false},
        KeepCase{"ReplaceFromAFolder", Call::Replace, "C:\\dsn\\sub", "C:\\dsn\\tarn.dsn", "", 0, "active", true},
        KeepCase{"ReplaceIntoAMissingFolder", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\none\\tarn.dsn", "", 0,
                 "<missing>", true},
        KeepCase{"ReplaceATargetHeldOpen", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn",
                 "held:C:\\dsn\\tarn.dsn", 0, "active", true},
        // A folder whose access control list lets the user only read takes
        // no file, even when the source's folder is writable.
        KeepCase{"ReplaceIntoAReadOnlyFolder", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\sub\\tarn.dsn",
                 "read-only:C:\\dsn\\sub", 0, "<missing>", true},
        KeepCase{"ReplaceASourceHeldOpen", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn",
                 "held:C:\\dsn\\TARN-MSDE.DSN", 0, "active", true},
        // CreateHardLinkA.
        KeepCase{"LinkToANewName", Call::Link, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn", "", 1, "active", true},
        KeepCase{"LinkOntoAFile", Call::Link, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-msde.dsn", "", 0, "incoming", true},
        KeepCase{"LinkOntoAFolder", Call::Link, "C:\\dsn\\tarn.dsn", "C:\\dsn\\sub", "", 0, "", true},
        KeepCase{"LinkFromNothing", Call::Link, "C:\\dsn\\none.dsn", "C:\\dsn\\tarn-access.dsn", "", 0, "<missing>",
                 false},
        KeepCase{"LinkFromAFolder", Call::Link, "C:\\dsn\\sub", "C:\\dsn\\tarn-access.dsn", "", 0, "<missing>", true},
        KeepCase{"LinkOnAVolumeWithoutHardLinks", Call::Link, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn",
                 "no-hard-links", 0, "<missing>", true},
        // A link opens the file for its attributes only, which no holder's
        // sharing refuses; the new name reaches the held file.
        KeepCase{"LinkASourceHeldOpen", Call::Link, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn",
                 "held:C:\\dsn\\tarn.dsn", 1, "active", true},
        // CopyFileA, failing when the target exists.
        KeepCase{"CopyToANewName", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn", "", 1, "active", true},
        KeepCase{"CopyOnAVolumeWithoutHardLinks", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn",
                 "no-hard-links", 1, "active", true},
        KeepCase{"CopyOntoAFile", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-msde.dsn", "", 0, "incoming", true},
        KeepCase{"CopyOntoAFolder", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\dsn\\sub", "", 0, "", true},
        KeepCase{"CopyFromNothing", Call::Copy, "C:\\dsn\\none.dsn", "C:\\dsn\\tarn-access.dsn", "", 0, "<missing>",
                 false},
        KeepCase{"CopyIntoAMissingFolder", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\none\\x.dsn", "", 0, "<missing>",
                 true},
        // The copy reads the file, which a holder that shares reading allows.
        KeepCase{"CopyASourceHeldOpen", Call::Copy, "C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn",
                 "held:C:\\dsn\\tarn.dsn", 1, "active", true},
        // A holder that shares delete access lets the source be renamed over
        // the target, and holds it under its new name.
        KeepCase{"ReplaceASourceHeldSharingDelete", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn",
                 "held:share-delete C:\\dsn\\tarn-msde.dsn", 1, "incoming", false},
        // No file that is open is replaced, whatever its holder shares.
        KeepCase{"ReplaceATargetHeldSharingDelete", Call::Replace, "C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn",
                 "held:share-delete C:\\dsn\\tarn.dsn", 0, "active", true}),
    [](const testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.label); });

// A hard link is the file itself under a second name; a copy is a new file.
TEST_F(SandboxTest, LinkKeepsTheFileItselfAndCopyMakesANewOne) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    // Both calls are asserted because the stat calls below need the two new names to exist.
    ASSERT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\linked.dsn"), 1);
    ASSERT_EQ(OsCopyFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\copied.dsn"), 1);
    struct stat original, linked, copied;
    ASSERT_EQ(stat(machine.path("drive_c/dsn/tarn.dsn").c_str(), &original), 0);
    ASSERT_EQ(stat(machine.path("drive_c/dsn/linked.dsn").c_str(), &linked), 0);
    ASSERT_EQ(stat(machine.path("drive_c/dsn/copied.dsn").c_str(), &copied), 0);
    // Equal inode numbers mean one file with two names. The comparison is meaningful because all
    // three names lie in one folder, hence on one file system.
    EXPECT_EQ(linked.st_ino, original.st_ino);
    EXPECT_NE(copied.st_ino, original.st_ino);
    // The copy is a separate file but carries the same type and permission bits as its source.
    EXPECT_EQ(copied.st_mode, original.st_mode);
    // The replace leaves the second name holding the file that was replaced.
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    // The replace has to put another file under the name, not write new bytes into the old file.
    // The link shares that old file, so writing into it would make linked.dsn read "incoming" as
    // well.
    ASSERT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 1);
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "incoming");
    EXPECT_EQ(machine.read("drive_c/dsn/linked.dsn"), "active");
    // Nothing of a copy is left in the folder but the copy.
    EXPECT_FALSE(machine.exists("drive_c/dsn/tarn-msde.dsn"));
}

// Names match without regard to case: a replace onto another spelling of
// an existing name replaces that file, and a link onto one is refused.
TEST_F(SandboxTest, KeepingCallsMatchNamesWithoutCase) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    // The target is spelled unlike the file on disk but names it all the same, so neither the link
    // nor the copy may treat it as free.
    EXPECT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\DSN\\TARN-MSDE.dsn"), 0);
    EXPECT_EQ(OsCopyFile("C:\\dsn\\tarn.dsn", "c:\\dsn\\Tarn-Msde.DSN"), 0);
    EXPECT_EQ(machine.read("drive_c/dsn/tarn-msde.dsn"), "incoming");
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\DSN\\TARN.DSN"), 1);
    // Looked up in lower case although the call asked for TARN.DSN: the replaced name keeps its
    // spelling on disk. This differs from a move that changes only the case of a name, where the
    // new spelling wins.
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "incoming");
    EXPECT_FALSE(machine.exists("drive_c/dsn/tarn-msde.dsn"));
}

// Each of the three fails under the fault file's forms, changing nothing.
TEST_F(SandboxTest, KeepingCallsFailUnderFaults) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    // A function name with a number fails that call of the function, while the star counts calls
    // of all the functions together. Here the first link, copy and replace are calls 1, 2 and 3
    // and fail by name; the second link is call 4 and fails by the star.
    machine.write("faults", "OsLinkFile 1\nOsCopyFile 1\nOsMoveFileReplacing 1\n* 4\n");
    EXPECT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\a.dsn"), 0);
    EXPECT_EQ(OsCopyFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\a.dsn"), 0);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 0);
    EXPECT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\a.dsn"), 0);  // seam call 4
    // These checks use host files directly, so they do not advance the count of calls.
    EXPECT_FALSE(machine.exists("drive_c/dsn/a.dsn"));
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "active");
    EXPECT_EQ(machine.read("drive_c/dsn/tarn-msde.dsn"), "incoming");
    // Calls 5 and 6 match no line of the fault file. Their success shows that the same arguments
    // work, so the earlier failures came from the faults alone.
    EXPECT_EQ(OsCopyFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\a.dsn"), 1);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 1);
}

// "carried-out": each file call that changes a name or an attribute does
// its work and still returns 0 with its fault's error; a plain rule on the
// same call wins, and a call that only reads takes no such form.
TEST_F(SandboxTest, FileCallsCarriedOutReportFailure) {
    machine.write("drive_c/dsn/a.dsn", "a");
    machine.write("drive_c/dsn/b.dsn", "b");
    machine.write("faults",
                  "OsMoveFileReplacing 1 carried-out\nOsMoveFileReplacing 2 carried-out\nOsLinkFile 1 carried-out\n"
                  "OsCopyFile 1 carried-out\nOsSetFileAttributes 1 carried-out\nOsDeleteFile 1 carried-out\n"
                  "OsDeleteFile 2 carried-out\nOsDeleteFile 2\nOsFileExists 1 carried-out\n");
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\a.dsn", "C:\\dsn\\c.dsn"), 0);
    EXPECT_EQ(OsLastError(), 5u);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\c.dsn", "C:\\dsn\\b.dsn"), 0);
    EXPECT_EQ(machine.read("drive_c/dsn/b.dsn"), "a");
    EXPECT_EQ(OsLinkFile("C:\\dsn\\b.dsn", "C:\\dsn\\link.dsn"), 0);
    EXPECT_EQ(OsLastError(), 1u);
    EXPECT_EQ(OsCopyFile("C:\\dsn\\b.dsn", "C:\\dsn\\copy.dsn"), 0);
    EXPECT_EQ(OsSetFileAttributes("C:\\dsn\\b.dsn", OS_FILE_ATTRIBUTE_READONLY), 0);
    uint32_t attributes = 0;
    ASSERT_EQ(OsFileAttributes("C:\\dsn\\link.dsn", &attributes), 1);  // the link shares it
    EXPECT_EQ(attributes, static_cast<uint32_t>(OS_FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\copy.dsn"), 0);
    EXPECT_FALSE(machine.exists("drive_c/dsn/copy.dsn"));
    EXPECT_EQ(OsSetFileAttributes("C:\\dsn\\b.dsn", OS_FILE_ATTRIBUTE_NORMAL), 1);
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\b.dsn"), 0);  // the plain rule: nothing done
    EXPECT_TRUE(machine.exists("drive_c/dsn/b.dsn"));
    EXPECT_EQ(OsFileExists("C:\\dsn\\b.dsn"), 1);
    EXPECT_FALSE(machine.exists("drive_c/dsn/a.dsn"));
    EXPECT_FALSE(machine.exists("drive_c/dsn/c.dsn"));
}

}  // namespace

// A holder that shares delete access (a held-open line "share-delete
// <path>"): a delete marks the file, whose name stays, refusing every use,
// until the holder's line is gone; a rename takes the holder along.
TEST_F(SandboxTest, DeletedWhileHeldSharingDeleteKeepsTheNameUntilTheHolderCloses) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("held-open", "share-delete C:\\dsn\\tarn.dsn\n");
    ASSERT_EQ(OsDeleteFile("C:\\dsn\\tarn.dsn"), 1);
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "active");
    EXPECT_EQ(machine.read("delete-pending"), "C:\\dsn\\tarn.dsn\n");
    EXPECT_EQ(OsFileExists("C:\\dsn\\tarn.dsn"), 0);
    EXPECT_EQ(OsLastError(), 5u);
    EXPECT_EQ(OsOpenFileExclusive("C:\\dsn\\tarn.dsn"), nullptr);
    EXPECT_EQ(OsLastError(), 5u);
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 0);
    EXPECT_EQ(OsLastError(), 5u);
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "active");

    machine.write("held-open", "");
    EXPECT_EQ(OsFileExists("C:\\dsn\\other.dsn"), 0);
    EXPECT_FALSE(machine.exists("drive_c/dsn/tarn.dsn"));
    EXPECT_FALSE(machine.exists("delete-pending"));
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 1);
}

// The holder's close frees the name for the very next file call, a replace
// onto it included.
TEST_F(SandboxTest, ReplaceOntoANameFreedByItsHoldersCloseGoesAhead) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("drive_c/dsn/tarn-msde.dsn", "incoming");
    machine.write("held-open", "share-delete C:\\dsn\\tarn.dsn\n");
    ASSERT_EQ(OsDeleteFile("C:\\dsn\\tarn.dsn"), 1);
    machine.write("held-open", "");
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-msde.dsn", "C:\\dsn\\tarn.dsn"), 1);
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "incoming");
    EXPECT_FALSE(machine.exists("delete-pending"));
}

TEST_F(SandboxTest, RenamedWhileHeldSharingDeleteTakesTheHolderAlong) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("held-open", "C:\\other.txt\nshare-delete c:\\DSN\\TARN.DSN\n");
    ASSERT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn"), 1);
    EXPECT_EQ(machine.read("held-open"), "C:\\other.txt\nshare-delete C:\\dsn\\tarn-access.dsn\n");
    EXPECT_EQ(OsOpenFileExclusive("C:\\dsn\\tarn-access.dsn"), nullptr);
    EXPECT_EQ(OsLastError(), 32u);
}

// A holder holds the file: deleting another name of it is refused as well.
TEST_F(SandboxTest, HeldFileCannotBeDeletedThroughItsOtherName) {
    machine.write("drive_c/dsn/tarn.dsn", "active");
    ASSERT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn"), 1);
    machine.write("held-open", "C:\\dsn\\tarn.dsn\n");
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\tarn-access.dsn"), 0);
    EXPECT_EQ(OsLastError(), 32u);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn-access.dsn", "C:\\dsn\\x.dsn"), 0);
    EXPECT_EQ(OsLastError(), 32u);
    machine.write("held-open", "");
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\tarn-access.dsn"), 1);
}
