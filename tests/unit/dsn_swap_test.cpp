// The DSN swap and its undo: what becomes of a file already at the
// set-aside name, in both directions, and what the undo leaves in each case
// the swap can leave behind, read-only files among them.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "journal.h"
#include "machine_fixture.h"
#include "sandbox.h"
#include "settings.h"
#include "switch_over.h"

namespace {

const char kFolder[] = "drive_c/TARN";
const char kActive[] = "drive_c/TARN/TARN.dsn";
const char kAccessName[] = "drive_c/TARN/TARN-access.dsn";
const char kMsdeName[] = "drive_c/TARN/TARN-msde.dsn";
const char kMissing[] = "<missing>";

const std::string kAccessDsnFile =
    "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\TARN\\TARN.mdb\r\n";
const std::string kMsdeDsnFile =
    "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=(local)\\VANTREL_LUMASET\r\nDATABASE=LS20\r\n";

class DsnSwapTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        strcpy(ActiveDSN, "C:\\TARN\\TARN.dsn");
        strcpy(MsdeDSN, "C:\\TARN\\TARN-msde.dsn");
        strcpy(AccessDSN, "C:\\TARN\\TARN-access.dsn");
        WriteMachineFile("drive_c/TARN/TARN.mdb", "[TARN data store]\r\n");
        WriteMachineFile("drive_c/Old/TARN.mdb", "[an older data store]\r\n");
    }

    // The machine as a forward run finds it at the swap (the MSDE DSN file
    // written by the database creation), or a revert (a migrated machine).
    void PlaceDsnFiles(bool revert) {
        Revert = revert ? 1 : 0;
        if (revert) {
            WriteMachineFile(kActive, kMsdeDsnFile);
            WriteMachineFile(kAccessName, kAccessDsnFile);
        } else {
            WriteMachineFile(kActive, kAccessDsnFile);
            WriteMachineFile(kMsdeName, kMsdeDsnFile);
        }
    }

    const char* SetAside() const { return Revert ? kMsdeName : kAccessName; }
    const char* Incoming() const { return Revert ? kAccessName : kMsdeName; }

    bool IsFolder(const std::string& relative) {
        return std::filesystem::is_directory(root + "/" + relative);
    }

    ino_t Inode(const std::string& relative) {
        struct stat info;
        return stat((root + "/" + relative).c_str(), &info) == 0 ? info.st_ino : 0;
    }
};

// ---- the set-aside decision ------------------------------------------------

// The directions a set-aside case is made in.
enum Directions { kBothDirections, kForwardOnly, kRevertOnly };

struct SetAsideCase {
    const char* name;      // the test's name after "forward_" or "revert_"
    const char* lying;     // the file at the set-aside name; nullptr: none; "/": a folder
    const char* faults;    // the machine's fault file, "" for none
    bool deleted;          // it is taken for a stale copy: the swap goes ahead
    Directions directions;
};

// One case in one direction.
struct SetAsideRun {
    const SetAsideCase* c;
    bool revert;
};

std::string NameOf(const SetAsideRun& run) { return std::string(run.revert ? "revert_" : "forward_") + run.c->name; }

void PrintTo(const SetAsideRun& run, std::ostream* out) { *out << NameOf(run); }

class SetAsideDecision : public DsnSwapTest, public ::testing::WithParamInterface<SetAsideRun> {};

TEST_P(SetAsideDecision, DeletesOnlyStaleCopies) {
    const SetAsideCase& c = *GetParam().c;
    PlaceDsnFiles(GetParam().revert);
    std::string activeBefore = ReadMachineFile(kActive);
    std::string incomingBefore = ReadMachineFile(Incoming());
    bool folder = c.lying != nullptr && strcmp(c.lying, "/") == 0;
    if (folder) {
        std::filesystem::create_directories(root + "/" + SetAside());
    } else if (c.lying != nullptr) {
        WriteMachineFile(SetAside(), c.lying);
    }
    if (c.faults[0] != '\0') WriteMachineFile("faults", c.faults);

    int swapped = ReplaceDsnFile();

    if (c.deleted) {
        EXPECT_EQ(swapped, 1);
        EXPECT_EQ(ReadMachineFile(kActive), incomingBefore);
        EXPECT_EQ(ReadMachineFile(SetAside()), activeBefore);
        EXPECT_FALSE(MachineFileExists(Incoming()));
        EXPECT_EQ(numRollBacks, 1);
    } else {
        // Refused, nothing lost: every file where it was, nothing to undo.
        EXPECT_EQ(swapped, 0);
        EXPECT_EQ(ReadMachineFile(kActive), activeBefore);
        EXPECT_EQ(ReadMachineFile(Incoming()), incomingBefore);
        if (folder) {
            EXPECT_TRUE(IsFolder(SetAside()));
        } else {
            EXPECT_EQ(ReadMachineFile(SetAside()), c.lying);
        }
        EXPECT_EQ(numRollBacks, 0);
    }
}

const char kAccessCopy[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\TARN\\TARN.mdb\r\n";
const char kAccessCopyOtherSpelling[] = "[odbc]\r\ndbq = c:\\tarn\\TARN.MDB\r\n";
const char kStaleMsde[] = "[ODBC]\r\nDRIVER=SQL Server\r\nSERVER=(local)\\VANTREL_LUMASET\r\nDATABASE=LS19\r\n";
const char kOtherDatabase[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\Old\\TARN.mdb\r\n";
const char kMissingDatabase[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=D:\\Gone\\TARN.mdb\r\n";
const char kNoOdbcSection[] = "[Other]\r\nDBQ=C:\\TARN\\TARN.mdb\r\n";
const char kEmptyDbq[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=\r\n";
const char kNoDbqNoDriver[] = "[ODBC]\r\nSERVER=(local)\r\n";
const char kText[] = "not a DSN file at all\r\n";
// Access DSNs that Windows reads without their DBQ: only the first "ODBC"
// section counts, and a bare "DBQ" line hides the one after it.
const char kDbqInSecondSection[] =
    "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\n[ODBC]\r\nDBQ=C:\\Old\\TARN.mdb\r\n";
const char kBareDbqFirst[] = "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ\r\nDBQ=C:\\Old\\TARN.mdb\r\n";
const char kDriverOnly[] = "[ODBC]\r\nDRIVER=SQL Server\r\n";

std::string LongDbq() {
    return "[ODBC]\r\nDRIVER=Microsoft Access Driver (*.mdb)\r\nDBQ=C:\\TARN\\" + std::string(300, 'x') + "\r\n";
}
const std::string kLongDbq = LongDbq();

// Every kind of file that can lie at the set-aside name, in both
// directions. A stale copy goes; whatever may be the last way to some
// Access data stays, and the swap is refused with nothing changed.
const SetAsideCase kSetAsideCases[] = {
    {"nothing", nullptr, "", true, kBothDirections},
    {"stale_msde_copy", kStaleMsde, "", true, kBothDirections},
    {"leftover_access_copy", kAccessCopy, "", true, kBothDirections},
    {"leftover_access_copy_spelled_otherwise", kAccessCopyOtherSpelling, "", true, kBothDirections},
    {"access_dsn_of_another_database", kOtherDatabase, "", false, kBothDirections},
    {"access_dsn_of_a_database_not_there", kMissingDatabase, "", false, kBothDirections},
    // Files that cannot be parsed.
    {"no_odbc_section", kNoOdbcSection, "", false, kBothDirections},
    {"empty_dbq", kEmptyDbq, "", false, kBothDirections},
    {"neither_dbq_nor_driver", kNoDbqNoDriver, "", false, kBothDirections},
    {"dbq_in_a_second_odbc_section", kDbqInSecondSection, "", false, kBothDirections},
    {"bare_dbq_line_first", kBareDbqFirst, "", false, kBothDirections},
    {"driver_without_database", kDriverOnly, "", false, kBothDirections},
    {"plain_text", kText, "", false, kBothDirections},
    {"empty_file", "", "", false, kBothDirections},
    {"dbq_longer_than_a_path", kLongDbq.c_str(), "", false, kBothDirections},
    {"folder", "/", "", false, kBothDirections},
    // A leftover copy that cannot be read this time (a read that
    // fails) may be the last Access DSN file: it stays.
    {"leftover_access_copy_unreadable", kAccessCopy, "OsReadProfileString *\n", false, kBothDirections},
    {"stale_msde_copy_unreadable", kStaleMsde, "OsReadProfileString *\n", false, kForwardOnly},
    // Only the second read (DRIVER) or the third (DATABASE) fails: not
    // known to be another driver's.
    {"stale_msde_copy_driver_unreadable", kStaleMsde, "OsReadProfileString 2\n", false, kRevertOnly},
    {"stale_msde_copy_database_unreadable", kStaleMsde, "OsReadProfileString 3\n", false, kForwardOnly},
};

std::vector<SetAsideRun> SetAsideRuns() {
    std::vector<SetAsideRun> runs;
    for (const SetAsideCase& c : kSetAsideCases)
        for (bool revert : {false, true})
            if (c.directions == kBothDirections || (c.directions == kRevertOnly) == revert) runs.push_back({&c, revert});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Table, SetAsideDecision, ::testing::ValuesIn(SetAsideRuns()),
                         [](const ::testing::TestParamInfo<SetAsideRun>& row) { return NameOf(row.param); });

// The swap's own Access DSN must still lead to the database for a copy of
// it to count as stale: otherwise the copy may be the last way back.
TEST_F(DsnSwapTest, AccessCopyStaysWhenTheSwapsOwnAccessDsnLeadsNowhere) {
    PlaceDsnFiles(false);
    WriteMachineFile(kAccessName, kAccessCopy);
    std::filesystem::remove(root + "/drive_c/TARN/TARN.mdb");
    EXPECT_EQ(ReplaceDsnFile(), 0);
    EXPECT_EQ(ReadMachineFile(kAccessName), kAccessCopy);
    EXPECT_EQ(ReadMachineFile(kActive), kAccessDsnFile);
}

// An active DSN file that another process holds open, whatever it shares,
// cannot be replaced, and a second name of it could not go again without
// delete sharing, or would linger until the holder closes with it: the
// swap changes nothing, records nothing, and fails.
TEST_F(DsnSwapTest, ActiveFileHeldOpenIsLeftAloneInBothDirections) {
    const char* const holders[] = {"C:\\TARN\\TARN.dsn\n", "share-delete C:\\TARN\\TARN.dsn\n"};
    for (bool revert : {false, true}) {
        for (const char* holder : holders) {
            SCOPED_TRACE(std::string(revert ? "revert, " : "forward, ") + holder);
            PlaceDsnFiles(revert);
            WriteMachineFile("held-open", holder);
            const std::string active = ReadMachineFile(kActive);
            const std::string incoming = ReadMachineFile(Incoming());
            int entries = numRollBacks;
            EXPECT_EQ(ReplaceDsnFile(), 0);
            EXPECT_EQ(numRollBacks, entries);
            EXPECT_EQ(ReadMachineFile(kActive), active);
            EXPECT_EQ(ReadMachineFile(Incoming()), incoming);
            EXPECT_FALSE(MachineFileExists(SetAside()));
            EXPECT_FALSE(MachineFileExists("delete-pending"));
            for (const char* name : {"held-open", kActive, kAccessName, kMsdeName})
                std::filesystem::remove(root + "/" + name);
        }
    }
}

// The look for holders opens the active file with no sharing: when that
// handle cannot be closed, it would hold the file as another process would,
// so the swap changes nothing then either.
TEST_F(DsnSwapTest, ActiveFileLeftOpenByAFailedCloseIsLeftAlone) {
    for (bool revert : {false, true}) {
        SCOPED_TRACE(revert ? "revert" : "forward");
        PlaceDsnFiles(revert);
        WriteMachineFile("faults", "OsCloseFile 1\n");
        const std::string active = ReadMachineFile(kActive);
        int entries = numRollBacks;
        EXPECT_EQ(ReplaceDsnFile(), 0);
        EXPECT_EQ(numRollBacks, entries);
        EXPECT_EQ(ReadMachineFile(kActive), active);
        EXPECT_FALSE(MachineFileExists(SetAside()));
        for (const char* name : {"faults", kActive, kAccessName, kMsdeName})
            std::filesystem::remove(root + "/" + name);
        SandboxReset();
    }
}

// ---- the swap and its undo -------------------------------------------------

struct UndoCase {
    const char* name;
    bool revert;
    bool hardLinks;
    const char* faults;  // during the swap and the undo, counted from the swap's first call
    int swapResult;
    int undoResult;
    // What lies at the three names after the undo: "A" the Access DSN file,
    // "M" the MSDE DSN file, "-" nothing.
    const char* active;
    const char* accessName;
    const char* msdeName;
};

void PrintTo(const UndoCase& c, std::ostream* out) { *out << c.name; }

class SwapUndo : public DsnSwapTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(SwapUndo, PutsBackWhatTheSwapChanged) {
    const UndoCase& c = GetParam();
    PlaceDsnFiles(c.revert);
    if (!c.hardLinks) WriteMachineFile("no-hard-links", "");
    if (c.faults[0] != '\0') WriteMachineFile("faults", c.faults);
    ino_t activeFile = Inode(kActive);

    EXPECT_EQ(ReplaceDsnFile(), c.swapResult);
    ASSERT_TRUE(MachineFileExists(kActive));
    // With hard links the file set aside is the active file itself.
    if (c.swapResult == 1 && c.faults[0] == '\0') {
        EXPECT_EQ(Inode(SetAside()) == activeFile, c.hardLinks);
    }
    ASSERT_EQ(numRollBacks, 1);
    EXPECT_EQ(RollbackReplaceDsnFile(), c.undoResult);

    auto kind = [&](const char* relative) -> std::string {
        std::string bytes = ReadMachineFile(relative);
        if (!MachineFileExists(relative)) return "-";
        if (bytes == kAccessDsnFile) return "A";
        if (bytes == kMsdeDsnFile) return "M";
        return "?";
    };
    EXPECT_EQ(kind(kActive), c.active);
    EXPECT_EQ(kind(kAccessName), c.accessName);
    EXPECT_EQ(kind(kMsdeName), c.msdeName);
}

// Forward: the swap makes call 1 (is the MSDE DSN file there), 2 (is a file
// at the set-aside name), 3 the link (3 and 4 the link and the copy
// without hard links), then the replace. Revert the same.
INSTANTIATE_TEST_SUITE_P(
    Table, SwapUndo,
    ::testing::Values(
        // A complete swap undone: the files as before the run.
        UndoCase{"forward_complete", false, true, "", 1, 1, "A", "-", "-"},
        UndoCase{"forward_complete_without_hard_links", false, false, "", 1, 1, "A", "-", "-"},
        UndoCase{"revert_complete", true, true, "", 1, 1, "M", "A", "-"},
        UndoCase{"revert_complete_without_hard_links", true, false, "", 1, 1, "M", "A", "-"},
        // The replace failed: the active file never left; its second name goes.
        UndoCase{"forward_replace_failed", false, true, "OsMoveFileReplacing 1\n", 0, 1, "A", "-", "M"},
        UndoCase{"forward_replace_failed_without_hard_links", false, false, "OsMoveFileReplacing 1\n", 0, 1, "A",
                 "-", "M"},
        UndoCase{"revert_replace_failed", true, true, "OsMoveFileReplacing 1\n", 0, 1, "M", "A", "-"},
        UndoCase{"revert_replace_failed_without_hard_links", true, false, "OsMoveFileReplacing 1\n", 0, 1, "M", "A",
                 "-"},
        // The hard link failed for another reason: the copy stands in.
        UndoCase{"forward_link_failed", false, true, "OsLinkFile 1\n", 1, 1, "A", "-", "-"},
        UndoCase{"revert_link_failed", true, true, "OsLinkFile 1\n", 1, 1, "M", "A", "-"},
        // The undo fails: the active path still holds a file, nothing is lost.
        UndoCase{"forward_undo_replace_fails", false, true, "OsMoveFileReplacing 2\n", 1, 0, "M", "A", "-"},
        UndoCase{"revert_undo_replace_fails", true, true, "OsMoveFileReplacing 2\n", 1, 0, "A", "-", "M"},
        UndoCase{"revert_undo_cannot_set_aside", true, true, "OsLinkFile 2\nOsCopyFile 1\n", 1, 0, "A", "-", "M"},
        UndoCase{"forward_replace_failed_and_its_undo_delete", false, true, "OsMoveFileReplacing 1\nOsDeleteFile 1\n",
                 0, 0, "A", "A", "M"},
        UndoCase{"revert_replace_failed_and_its_undo_delete", true, true, "OsMoveFileReplacing 1\nOsDeleteFile 1\n",
                 0, 0, "M", "A", "M"},
        // After a failed replace the undo's look at the incoming name fails,
        // so it takes the swap for complete: putting the set-aside file back
        // onto the active path finds the two names one file (or, revert, the
        // set-aside name taken), and it fails with nothing lost.
        UndoCase{"forward_undo_misreads_the_incoming_name", false, true, "OsMoveFileReplacing 1\nOsFileExists 3\n",
                 0, 0, "A", "A", "M"},
        UndoCase{"revert_undo_misreads_the_incoming_name", true, true, "OsMoveFileReplacing 1\nOsFileExists 3\n", 0,
                 0, "M", "A", "M"}),
    [](const ::testing::TestParamInfo<UndoCase>& row) { return std::string(row.param.name); });


// ---- read-only DSN files ---------------------------------------------------

// Windows renames a read-only file but neither deletes nor replaces it; a
// hard link's names share the attribute. Each row gives the attribute to
// some of the files the swap meets and checks, after the swap and after its
// undo, what lies at each name and whether it is read-only.
struct ReadOnlyCase {
    const char* name;
    bool revert;
    bool hardLinks;
    // Which files start read-only: 'a' the active one, 'i' the incoming one,
    // 's' a stale copy at the set-aside name (there only when named), 'l'
    // that stale copy is a hard link of the active file (revert only).
    const char* readOnly;
    const char* faults;  // counted from the swap's first call
    int swapResult;
    // The three names (active, AccessDSN, MsdeDSN) after the swap, then after
    // its undo: "A" the Access DSN file, "M" the MSDE one, "-" nothing, a
    // '!' after a read-only one.
    const char* afterSwap;
    int undoResult;  // -1: the swap recorded no undo, none runs
    const char* afterUndo;
};

void PrintTo(const ReadOnlyCase& c, std::ostream* out) { *out << c.name; }

class ReadOnlySwap : public DsnSwapTest, public ::testing::WithParamInterface<ReadOnlyCase> {
protected:
    void MakeReadOnly(const char* relative) {
        std::string path = root + "/" + relative;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        ASSERT_EQ(chmod(path.c_str(), info.st_mode & ~static_cast<mode_t>(0222)), 0);
    }

    std::string Names() {
        std::string text;
        for (const char* relative : {kActive, kAccessName, kMsdeName}) {
            struct stat info;
            std::string path = root + "/" + relative;
            if (!text.empty()) text += " ";
            if (stat(path.c_str(), &info) != 0) {
                text += "-";
                continue;
            }
            std::string bytes = ReadMachineFile(relative);
            text += bytes == kAccessDsnFile ? "A" : bytes == kMsdeDsnFile ? "M" : "?";
            if ((info.st_mode & S_IWUSR) == 0) text += "!";
        }
        return text;
    }
};

TEST_P(ReadOnlySwap, EachFileEndsWhereTheRenamesPutItWithItsAttribute) {
    const ReadOnlyCase& c = GetParam();
    PlaceDsnFiles(c.revert);
    if (!c.hardLinks) WriteMachineFile("no-hard-links", "");
    const char* has = c.readOnly;
    if (strchr(has, 'l')) {
        std::filesystem::create_hard_link(root + "/" + kActive, root + "/" + SetAside());
    } else if (strchr(has, 's')) {
        WriteMachineFile(SetAside(), c.revert ? kMsdeDsnFile : kAccessDsnFile);
        MakeReadOnly(SetAside());
    }
    if (strchr(has, 'a')) MakeReadOnly(kActive);
    if (strchr(has, 'i')) MakeReadOnly(Incoming());
    if (c.faults[0] != '\0') WriteMachineFile("faults", c.faults);

    EXPECT_EQ(ReplaceDsnFile(), c.swapResult);
    EXPECT_EQ(Names(), c.afterSwap);
    if (c.undoResult < 0) {
        EXPECT_EQ(numRollBacks, 0);
        return;
    }
    ASSERT_EQ(numRollBacks, 1);
    EXPECT_EQ(RollbackReplaceDsnFile(), c.undoResult);
    EXPECT_EQ(Names(), c.afterUndo);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadOnlySwap,
    ::testing::Values(
        // Complete swaps and their undos: every file where the renames put it,
        // with the attribute it had.
        ReadOnlyCase{"forward_active", false, true, "a", "", 1, "M A! -", 1, "A! - -"},
        ReadOnlyCase{"forward_active_without_hard_links", false, false, "a", "", 1, "M A! -", 1, "A! - -"},
        ReadOnlyCase{"forward_incoming", false, true, "i", "", 1, "M! A -", 1, "A - -"},
        ReadOnlyCase{"forward_stale_copy", false, true, "s", "", 1, "M A -", 1, "A - -"},
        ReadOnlyCase{"forward_all_three", false, true, "ais", "", 1, "M! A! -", 1, "A! - -"},
        ReadOnlyCase{"forward_all_three_without_hard_links", false, false, "ais", "", 1, "M! A! -", 1, "A! - -"},
        ReadOnlyCase{"revert_active", true, true, "a", "", 1, "A - M!", 1, "M! A -"},
        ReadOnlyCase{"revert_active_without_hard_links", true, false, "a", "", 1, "A - M!", 1, "M! A -"},
        ReadOnlyCase{"revert_incoming", true, true, "i", "", 1, "A! - M", 1, "M A! -"},
        ReadOnlyCase{"revert_incoming_without_hard_links", true, false, "i", "", 1, "A! - M", 1, "M A! -"},
        ReadOnlyCase{"revert_stale_copy", true, true, "s", "", 1, "A - M", 1, "M A -"},
        ReadOnlyCase{"revert_all_three", true, true, "ais", "", 1, "A! - M!", 1, "M! A! -"},
        ReadOnlyCase{"revert_all_three_without_hard_links", true, false, "ais", "", 1, "A! - M!", 1, "M! A! -"},
        // An earlier run's second name, a hard link of the read-only active
        // file: taking the attribute from it takes it from both, and the
        // active file gets it back.
        ReadOnlyCase{"revert_leftover_link_of_the_active_file", true, true, "al", "", 1, "A - M!", 1, "M! A -"},
        // The replace fails: the second name goes, the active file gets its
        // attribute back.
        ReadOnlyCase{"forward_all_three_replace_fails", false, true, "ais", "OsMoveFileReplacing 1\n", 0, "A A M!", 1,
                     "A! - M!"},
        ReadOnlyCase{"revert_all_three_replace_fails", true, true, "ais", "OsMoveFileReplacing 1\n", 0, "M A! M", 1,
                     "M! A! -"},
        ReadOnlyCase{"forward_active_replace_fails_without_hard_links", false, false, "a", "OsMoveFileReplacing 1\n",
                     0, "A A M", 1, "A! - M"},
        // ... and its undo's delete fails too: nothing lost, the second name
        // read-only with the active file, a stale copy for the next run.
        ReadOnlyCase{"forward_active_replace_and_undo_delete_fail", false, true, "a",
                     "OsMoveFileReplacing 1\nOsDeleteFile 1\n", 0, "A A M", 0, "A! A! M"},
        // The attribute cannot be taken from the active file: nothing changes.
        ReadOnlyCase{"forward_active_attribute_stays", false, true, "a", "OsSetFileAttributes 1\n", 0, "A! - M", -1,
                     ""},
        ReadOnlyCase{"revert_active_attribute_stays", true, true, "a", "OsSetFileAttributes 1\n", 0, "M! A -", -1, ""},
        ReadOnlyCase{"forward_active_attributes_unreadable_then_replace_refused", false, true, "a",
                     "OsFileAttributes 1\n", 0, "A! A! M", 1, "A! - M"},
        // No second name can be made: the active file gets its attribute back.
        ReadOnlyCase{"forward_active_no_second_name", false, true, "a", "OsLinkFile 1\nOsCopyFile 1\n", 0, "A! - M",
                     -1, ""},
        ReadOnlyCase{"forward_active_copied", false, true, "a", "OsLinkFile 1\n", 1, "M A! -", 1, "A! - -"},
        // The set-aside file cannot get its attribute back after the replace:
        // the swap fails and its undo restores the files as they were.
        ReadOnlyCase{"forward_active_set_aside_attribute_fails", false, true, "a", "OsSetFileAttributes 2\n", 0,
                     "M A -", 1, "A! - -"},
        ReadOnlyCase{"revert_active_set_aside_attribute_fails", true, true, "a", "OsSetFileAttributes 2\n", 0,
                     "A - M", 1, "M! A -"},
        // The undo cannot take the attribute from the incoming file, or its
        // replace fails: every file stays, with its attribute.
        ReadOnlyCase{"forward_incoming_undo_attribute_stays", false, true, "i", "OsSetFileAttributes 1\n", 1,
                     "M! A -", 0, "M! A -"},
        ReadOnlyCase{"forward_incoming_undo_replace_fails", false, true, "i", "OsMoveFileReplacing 2\n", 1, "M! A -", 0,
                     "M! A -"},
        ReadOnlyCase{"forward_active_undo_replace_fails", false, true, "a", "OsMoveFileReplacing 2\n", 1, "M A! -", 0,
                     "M A! -"},
        ReadOnlyCase{"revert_incoming_undo_replace_fails", true, true, "i", "OsMoveFileReplacing 2\n", 1, "A! - M", 0,
                     "A! - M"},
        ReadOnlyCase{"revert_active_undo_replace_fails", true, true, "a", "OsMoveFileReplacing 2\n", 1, "A - M!", 0,
                     "A - M!"},
        ReadOnlyCase{"revert_incoming_undo_cannot_set_aside", true, true, "i", "OsLinkFile 2\nOsCopyFile 1\n", 1,
                     "A! - M", 0, "A! - M"},
        // Calls carried out that report failure (a filter driver, a lost
        // network answer): what lies at the names decides. An undo that
        // trusted the failed replace would delete the only Access DSN file.
        ReadOnlyCase{"forward_replace_carried_out", false, true, "", "OsMoveFileReplacing 1 carried-out\n", 0,
                     "M A -", 1, "A - -"},
        ReadOnlyCase{"forward_active_replace_carried_out", false, true, "a", "OsMoveFileReplacing 1 carried-out\n", 0,
                     "M A -", 1, "A! - -"},
        ReadOnlyCase{"revert_replace_carried_out", true, true, "", "OsMoveFileReplacing 1 carried-out\n", 0, "A - M",
                     1, "M A -"},
        ReadOnlyCase{"forward_undo_replace_carried_out", false, true, "", "OsMoveFileReplacing 2 carried-out\n", 1,
                     "M A -", 1, "A - -"},
        ReadOnlyCase{"revert_undo_replace_carried_out", true, true, "i", "OsMoveFileReplacing 2 carried-out\n", 1,
                     "A! - M", 1, "M A! -"},
        ReadOnlyCase{"forward_undo_delete_carried_out", false, true, "a",
                     "OsMoveFileReplacing 1\nOsDeleteFile 1 carried-out\n", 0, "A A M", 1, "A! - M"},
        ReadOnlyCase{"forward_active_attribute_carried_out", false, true, "a", "OsSetFileAttributes 1 carried-out\n",
                     1, "M A! -", 1, "A! - -"},
        // A second name made although the call reported failure, at a name
        // that held nothing before: it goes again, and nothing is recorded.
        ReadOnlyCase{"forward_link_carried_out", false, true, "a", "OsLinkFile 1 carried-out\n", 0, "A! - M", -1, ""},
        ReadOnlyCase{"forward_copy_carried_out", false, false, "", "OsCopyFile 1 carried-out\n", 0, "A - M", -1, ""},
        ReadOnlyCase{"revert_undo_link_carried_out", true, true, "i", "OsLinkFile 2 carried-out\n", 1, "A! - M", 0,
                     "A! - M"}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& row) { return std::string(row.param.name); });

}  // namespace
