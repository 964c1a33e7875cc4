// The rollback journal's file calls: the new file (CREATE_NEW), the open
// for update (OPEN_EXISTING), both sharing nothing; reading, writing,
// truncating and flushing through them; their faults.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "machine_folder.h"
#include "one_line.h"
#include "platform.h"
#include "sandbox.h"

namespace {

const uint32_t kFileNotFound = 2;
const uint32_t kPathNotFound = 3;
const uint32_t kAccessDenied = 5;
const uint32_t kInvalidHandle = 6;
const uint32_t kGenFailure = 31;
const uint32_t kSharingViolation = 32;
const uint32_t kFileExists = 80;
const uint32_t kDiskFull = 112;

// C:\Data holds journal ("old"), readonly.j (read-only), the folder
// folder.j; C:\Locked, listed read-only, holds kept.j.
void MakeJournalMachine(const MachineFolder& machine) {
    machine.write("drive_c/Data/journal", "old");
    machine.write("drive_c/Data/readonly.j", "old");
    chmod(machine.path("drive_c/Data/readonly.j").c_str(), 0444);
    machine.makeFolder("drive_c/Data/folder.j");
    machine.write("drive_c/Locked/kept.j", "old");
    machine.write("read-only", "C:\\Locked\n");
}

enum Open { kCreateNew, kForUpdate };

struct OpenCase {
    const char* label;
    Open open;
    const char* heldOpen;  // content of held-open; null: none
    const char* path;
    uint32_t error;        // 0: it opens
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class JournalOpen : public SandboxTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(JournalOpen, RefusesWhatWindowsRefuses) {
    const OpenCase& c = GetParam();
    MakeJournalMachine(machine);
    if (c.heldOpen) machine.write("held-open", c.heldOpen);
    OsFile file = c.open == kCreateNew ? OsCreateNewFile(c.path) : OsOpenFileForUpdate(c.path);
    if (c.error == 0) {
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(SandboxOpenHandleCount(), 1);
        EXPECT_EQ(OsCloseFile(file), 1);
    } else {
        EXPECT_EQ(file, nullptr);
        EXPECT_EQ(OsLastError(), c.error);
        EXPECT_EQ(SandboxOpenHandleCount(), 0);
    }
    // Nothing that was there is changed; a new file is empty.
    EXPECT_EQ(machine.read("drive_c/Data/journal"), "old");
    EXPECT_EQ(machine.read("drive_c/Data/readonly.j"), "old");
    EXPECT_EQ(machine.read("drive_c/Locked/kept.j"), "old");
    if (c.open == kCreateNew) EXPECT_EQ(machine.exists("drive_c/Data/new.j"), c.error == 0);
    if (c.open == kCreateNew && c.error == 0) EXPECT_EQ(machine.read("drive_c/Data/new.j"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, JournalOpen,
    testing::Values(
        OpenCase{"UpdateOpens", kForUpdate, nullptr, "C:\\Data\\journal", 0},
        OpenCase{"UpdateInOtherSpelling", kForUpdate, nullptr, "c:\\DATA\\JOURNAL", 0},
        OpenCase{"UpdateBesideAnotherHeldFile", kForUpdate, "C:\\Data\\readonly.j\n", "C:\\Data\\journal", 0},
        OpenCase{"UpdateAbsent", kForUpdate, nullptr, "C:\\Data\\none.j", kFileNotFound},
        OpenCase{"UpdateFolderAbsent", kForUpdate, nullptr, "C:\\Nowhere\\journal", kPathNotFound},
        OpenCase{"UpdateHeldOpen", kForUpdate, "C:\\Data\\journal\n", "C:\\Data\\journal", kSharingViolation},
        OpenCase{"UpdateHeldSharingEverything", kForUpdate, "share-delete C:\\Data\\journal\n",
                 "C:\\Data\\journal", kSharingViolation},
        OpenCase{"UpdateReadOnly", kForUpdate, nullptr, "C:\\Data\\readonly.j", kAccessDenied},
        OpenCase{"UpdateReadOnlyAndHeld", kForUpdate, "C:\\Data\\readonly.j\n", "C:\\Data\\readonly.j",
                 kAccessDenied},
        OpenCase{"UpdateFolder", kForUpdate, nullptr, "C:\\Data\\folder.j", kAccessDenied},
        OpenCase{"UpdateInReadOnlyFolder", kForUpdate, nullptr, "C:\\Locked\\kept.j", kAccessDenied},
        OpenCase{"UpdateNameEndsInSeparator", kForUpdate, nullptr, "C:\\Data\\journal\\", kFileNotFound},
        OpenCase{"NewCreated", kCreateNew, nullptr, "C:\\Data\\new.j", 0},
        OpenCase{"NewOntoFile", kCreateNew, nullptr, "C:\\Data\\journal", kFileExists},
        OpenCase{"NewOntoFileInOtherCase", kCreateNew, nullptr, "C:\\data\\JOURNAL", kFileExists},
        OpenCase{"NewOntoHeldFile", kCreateNew, "C:\\Data\\journal\n", "C:\\Data\\journal", kFileExists},
        OpenCase{"NewOntoReadOnlyFile", kCreateNew, nullptr, "C:\\Data\\readonly.j", kFileExists},
        OpenCase{"NewOntoFolder", kCreateNew, nullptr, "C:\\Data\\folder.j", kFileExists},
        OpenCase{"NewOntoDevice", kCreateNew, nullptr, "C:\\Data\\NUL", kFileExists},
        OpenCase{"NewOntoFileInReadOnlyFolder", kCreateNew, nullptr, "C:\\Locked\\kept.j", kFileExists},
        OpenCase{"NewInReadOnlyFolder", kCreateNew, nullptr, "C:\\Locked\\new.j", kAccessDenied},
        OpenCase{"NewFolderAbsent", kCreateNew, nullptr, "C:\\Nowhere\\new.j", kPathNotFound}),
    [](const testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

// This process's own handle shares nothing either: no second open, no
// delete, no rename, no copy (which reads it) while it lives.
TEST_F(SandboxTest, JournalHandleHoldsItsFileAgainstThisProcess) {
    machine.makeFolder("drive_c/Data");
    OsFile journal = OsCreateNewFile("C:\\Data\\run.journal");
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(OsOpenFileForUpdate("C:\\DATA\\run.journal"), nullptr);
    EXPECT_EQ(OsLastError(), kSharingViolation);
    EXPECT_EQ(OsOpenFileExclusive("C:\\Data\\run.journal"), nullptr);
    EXPECT_EQ(OsLastError(), kSharingViolation);
    EXPECT_EQ(OsDeleteFile("C:\\Data\\run.journal"), 0);
    EXPECT_EQ(OsLastError(), kSharingViolation);
    EXPECT_EQ(OsMoveFileReplacing("C:\\Data\\run.journal", "C:\\Data\\moved.journal"), 0);
    EXPECT_EQ(OsLastError(), kSharingViolation);
    EXPECT_EQ(OsCopyFile("C:\\Data\\run.journal", "C:\\Data\\copy.journal"), 0);
    EXPECT_EQ(OsLastError(), kSharingViolation);
    EXPECT_TRUE(machine.exists("drive_c/Data/run.journal"));
    EXPECT_FALSE(machine.exists("drive_c/Data/moved.journal"));
    EXPECT_FALSE(machine.exists("drive_c/Data/copy.journal"));
    EXPECT_EQ(SandboxOpenHandleCount(), 1);
    ASSERT_EQ(OsCloseFile(journal), 1);

    OsFile again = OsOpenFileForUpdate("C:\\Data\\run.journal");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(OsCloseFile(again), 1);
    EXPECT_EQ(OsDeleteFile("C:\\Data\\run.journal"), 1);
    EXPECT_FALSE(machine.exists("drive_c/Data/run.journal"));
}

std::string ReadAll(OsFile file) {
    std::string bytes;
    char buffer[4];
    uint32_t read = 0;
    while (OsReadFile(file, buffer, sizeof buffer, &read) == 1 && read > 0) bytes.append(buffer, read);
    return bytes;
}

TEST_F(SandboxTest, JournalIsReadFromItsStartAndWrittenAtThePosition) {
    machine.makeFolder("drive_c/Data");
    OsFile journal = OsCreateNewFile("C:\\Data\\run.journal");
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(OsWriteFile(journal, "one;two;", 8), 1);
    EXPECT_EQ(OsFlushFile(journal), 1);
    ASSERT_EQ(OsCloseFile(journal), 1);
    EXPECT_EQ(machine.read("drive_c/Data/run.journal"), "one;two;");

    journal = OsOpenFileForUpdate("C:\\Data\\run.journal");
    ASSERT_NE(journal, nullptr);
    EXPECT_EQ(ReadAll(journal), "one;two;");
    EXPECT_EQ(OsWriteFile(journal, "three;", 6), 1);
    EXPECT_EQ(machine.read("drive_c/Data/run.journal"), "one;two;three;");
    // Cut back to a whole record; the next write goes to the new end.
    EXPECT_EQ(OsTruncateFile(journal, 4), 1);
    EXPECT_EQ(OsWriteFile(journal, "2;", 2), 1);
    uint32_t size = 0;
    EXPECT_EQ(OsFileSize(journal, &size), 1);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(OsFlushFile(journal), 1);
    // Lengthened, with zeros.
    EXPECT_EQ(OsTruncateFile(journal, 8), 1);
    ASSERT_EQ(OsCloseFile(journal), 1);
    EXPECT_EQ(machine.read("drive_c/Data/run.journal"), std::string("one;2;\0\0", 8));
}

// FlushFileBuffers and SetEndOfFile need a handle with write access.
TEST_F(SandboxTest, FlushAndTruncateNeedAWritableHandle) {
    machine.write("drive_c/Data/tarn.mdb", "db");
    OsFile reading = OsOpenFileExclusive("C:\\Data\\tarn.mdb");
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(OsFlushFile(reading), 0);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    EXPECT_EQ(OsTruncateFile(reading, 0), 0);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    ASSERT_EQ(OsCloseFile(reading), 1);
    EXPECT_EQ(machine.read("drive_c/Data/tarn.mdb"), "db");
    EXPECT_EQ(OsFlushFile(reading), 0);
    EXPECT_EQ(OsLastError(), kInvalidHandle);
    EXPECT_EQ(OsTruncateFile(reading, 0), 0);
    EXPECT_EQ(OsLastError(), kInvalidHandle);
    EXPECT_EQ(OsFlushFile(nullptr), 0);
    EXPECT_EQ(OsLastError(), kInvalidHandle);
    // A log file's handle writes only: it reads nothing back.
    OsFile log = OsCreateFile("C:\\Data\\run.log");
    ASSERT_NE(log, nullptr);
    char buffer[4];
    uint32_t read = 0;
    EXPECT_EQ(OsReadFile(log, buffer, sizeof buffer, &read), 0);
    EXPECT_EQ(OsLastError(), kInvalidHandle);
    EXPECT_EQ(OsFlushFile(log), 1);
    ASSERT_EQ(OsCloseFile(log), 1);
}

struct JournalFaultCase {
    const char* faults;
    uint32_t error;
};

void PrintTo(const JournalFaultCase& c, std::ostream* out) { *out << OneLine(c.faults); }

class JournalFault : public SandboxTest, public testing::WithParamInterface<JournalFaultCase> {};

// Each routine fails by its name with a plausible code and changes nothing.
TEST_P(JournalFault, FailsByNameChangingNothing) {
    machine.write("drive_c/Data/journal", "one;");
    machine.write("faults", GetParam().faults);
    SandboxReset();
    OsFile created = OsCreateNewFile("C:\\Data\\new.j");
    uint32_t createError = created ? 0 : OsLastError();
    OsFile journal = OsOpenFileForUpdate("C:\\Data\\journal");
    uint32_t openError = journal ? 0 : OsLastError();
    int flushed = -1;
    int truncated = -1;
    uint32_t flushError = 0;
    uint32_t truncateError = 0;
    if (journal) {
        flushed = OsFlushFile(journal);
        flushError = flushed ? 0 : OsLastError();
        truncated = OsTruncateFile(journal, 0);
        truncateError = truncated ? 0 : OsLastError();
    }
    int waited = OsWaitForProcessEnd(0, 0);
    uint32_t waitError = waited ? 0 : OsLastError();
    if (created) OsCloseFile(created);
    if (journal) OsCloseFile(journal);

    std::string faults = GetParam().faults;
    uint32_t error = GetParam().error;
    if (faults.rfind("OsCreateNewFile", 0) == 0) {
        EXPECT_EQ(createError, error);
        EXPECT_FALSE(machine.exists("drive_c/Data/new.j"));
    } else {
        EXPECT_NE(created, nullptr);
    }
    if (faults.rfind("OsOpenFileForUpdate", 0) == 0) EXPECT_EQ(openError, error);
    else ASSERT_NE(journal, nullptr);
    if (faults.rfind("OsFlushFile", 0) == 0) EXPECT_EQ(flushError, error);
    else if (journal) EXPECT_EQ(flushed, 1);
    if (faults.rfind("OsTruncateFile", 0) == 0) {
        EXPECT_EQ(truncateError, error);
        EXPECT_EQ(machine.read("drive_c/Data/journal"), "one;");
    } else if (journal) {
        EXPECT_EQ(truncated, 1);
    }
    if (faults.rfind("OsWaitForProcessEnd", 0) == 0) EXPECT_EQ(waitError, error);
    else EXPECT_EQ(waited, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, JournalFault,
                         testing::Values(JournalFaultCase{"OsCreateNewFile 1\n", kAccessDenied},
                                         JournalFaultCase{"OsOpenFileForUpdate 1\n", kSharingViolation},
                                         JournalFaultCase{"OsFlushFile 1\n", kGenFailure},
                                         JournalFaultCase{"OsTruncateFile *\n", kDiskFull},
                                         JournalFaultCase{"OsWaitForProcessEnd 1\n", kAccessDenied}));

}  // namespace
