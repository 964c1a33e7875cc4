// OsLastError after a failure: the code Windows gives for the same failure,
// for the sandbox's own refusals and for those the fault file makes; and the
// run log's file calls (append, create, read, size, replace) on the machine.
#include <gtest/gtest.h>

#include <string>

#include "machine_folder.h"
#include "one_line.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// Runs the platform layer's calls against a machine folder in which plain files stand for drives,
// services, registry values and faults. A test writes those files, makes a call that should fail,
// checks its 0 or null result, and reads OsLastError before another failing call can replace the
// code. The fault table does the same with failures ordered by the fault file. The log file tests
// follow bytes through append, create, replace and read, and the last one checks the paths and
// version the machine reports.
const uint32_t kFileNotFound = 2;
// Given when a folder on the way is absent; code 2 is for a last name absent from a folder that
// exists. So C:\dsn\missing.dsn gives 2 and C:\nofolder\tarn.dsn gives 3.
const uint32_t kPathNotFound = 3;
const uint32_t kAccessDenied = 5;
const uint32_t kSharingViolation = 32;
const uint32_t kAlreadyExists = 183;

class LastError : public SandboxTest {
protected:
    void SetUp() override {
        machine.makeFolder("drive_c/dsn");
        machine.write("drive_c/dsn/tarn.dsn", "active");
        machine.write("drive_c/dsn/tarn-access.dsn", "aside");
        // Drops what the sandbox keeps in the process between calls, such as a fault file already
        // read and the virtual clock, so the test starts fresh.
        SandboxReset();
    }
};

TEST_F(LastError, FileFailuresLeaveTheWindowsCodes) {
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\missing.dsn"), 0);
    EXPECT_EQ(OsLastError(), kFileNotFound);
    EXPECT_EQ(OsDeleteFile("C:\\nofolder\\tarn.dsn"), 0);
    EXPECT_EQ(OsLastError(), kPathNotFound);
    // Both names exist from SetUp, so the refusal can only come from the taken target name: a link
    // does not replace.
    EXPECT_EQ(OsLinkFile("C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-access.dsn"), 0);
    EXPECT_EQ(OsLastError(), kAlreadyExists);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\missing.dsn", "C:\\dsn\\new.dsn"), 0);
    EXPECT_EQ(OsLastError(), kFileNotFound);
    // The source exists here, unlike in the move above, so the code must describe the target's
    // folder.
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "C:\\nofolder\\new.dsn"), 0);
    EXPECT_EQ(OsLastError(), kPathNotFound);
    EXPECT_EQ(OsOpenFileExclusive("C:\\dsn"), nullptr);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    // No reset follows this write, though file calls have already run: the next open must see the
    // new holder.
    machine.write("held-open", "C:\\dsn\\tarn.dsn\n");
    EXPECT_EQ(OsOpenFileExclusive("C:\\dsn\\tarn.dsn"), nullptr);
    EXPECT_EQ(OsLastError(), kSharingViolation);
}

TEST_F(LastError, SuccessLeavesTheCodeAlone) {
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\missing.dsn"), 0);
    // A call that succeeds does not clear the code to 0, so the 2 from the failed delete is still
    // there. A caller may therefore trust OsLastError only after a call has reported failure.
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "C:\\dsn\\tarn-new.dsn"), 1);
    EXPECT_EQ(OsLastError(), kFileNotFound);
}

TEST_F(LastError, ReadOnlyFolderDeniesEveryChange) {
    machine.write("read-only", "C:\\dsn\n");
    EXPECT_EQ(OsDeleteFile("C:\\dsn\\tarn.dsn"), 0);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    EXPECT_EQ(OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "C:\\dsn\\other.dsn"), 0);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    EXPECT_EQ(OsOpenForAppend("C:\\dsn\\Storeshift.log"), nullptr);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    EXPECT_EQ(OsCreateFile("C:\\dsn\\new.txt"), nullptr);
    EXPECT_EQ(OsLastError(), kAccessDenied);
    // The codes alone would not show that the refused calls had no effect, so the file's bytes and
    // the absence of the log are checked too.
    EXPECT_EQ(machine.read("drive_c/dsn/tarn.dsn"), "active");
    EXPECT_FALSE(machine.exists("drive_c/dsn/Storeshift.log"));
    // Reading stays allowed.
    OsFile file = OsOpenFileExclusive("C:\\dsn\\tarn.dsn");
    EXPECT_NE(file, nullptr);
    OsCloseFile(file);
}

TEST_F(LastError, ServiceFailuresLeaveTheWindowsCodes) {
    machine.write("services/TARNService/state", "stopped\n");
    OsService manager = OsOpenServiceManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(OsOpenService(manager, "NoSuchService"), nullptr);
    EXPECT_EQ(OsLastError(), 1060u);  // ERROR_SERVICE_DOES_NOT_EXIST
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    // Must come before the start below: 1062 needs the service still stopped, and 1056 needs the
    // first start to have changed its state to running.
    EXPECT_EQ(OsStopService(service, &status), 0);
    EXPECT_EQ(OsLastError(), 1062u);  // ERROR_SERVICE_NOT_ACTIVE
    EXPECT_EQ(OsStartService(service), 1);
    EXPECT_EQ(OsStartService(service), 0);
    EXPECT_EQ(OsLastError(), 1056u);  // ERROR_SERVICE_ALREADY_RUNNING
    OsCloseService(service);
    OsCloseService(manager);
}

TEST_F(LastError, RegistryAndLibraryFailuresLeaveTheWindowsCodes) {
    EXPECT_EQ(OsOpenMachineKey("SOFTWARE\\Missing"), nullptr);
    EXPECT_EQ(OsLastError(), kFileNotFound);
    // The folders under HKLM form the key's path, and the last name is the value, whose data is
    // the file's content.
    machine.write("registry/HKLM/SOFTWARE/Vantrel/TARN/DataSourceName", "C:\\dsn\\tarn.dsn");
    OsKey key = OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN");
    ASSERT_NE(key, nullptr);
    // Too small on purpose: the data is 15 characters long, so the query has to fail with 234
    // rather than cut it short.
    char value[4];
    uint32_t size = sizeof value;
    EXPECT_EQ(OsQueryValue(key, "DataSourceName", value, &size), 0);
    EXPECT_EQ(OsLastError(), 234u);  // ERROR_MORE_DATA
    // The query takes the size by address and may have changed it, so it is set back to the
    // buffer's real capacity before it is passed again.
    size = sizeof value;
    EXPECT_EQ(OsQueryValue(key, "Missing", value, &size), 0);
    EXPECT_EQ(OsLastError(), kFileNotFound);
    OsCloseKey(key);
    EXPECT_EQ(OsLoadLibrary("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(OsLastError(), 126u);  // ERROR_MOD_NOT_FOUND
}

TEST_F(LastError, StoppedServiceReportsItsExitCode) {
    machine.write("services/TARNService/state", "stopped\n");
    machine.write("services/TARNService/exit-code", "1067\n");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    ASSERT_NE(service, nullptr);
    OsServiceStatus status{};
    // The query itself succeeds although the service ended badly; the 1067 arrives in the status,
    // not through OsLastError.
    EXPECT_EQ(OsQueryServiceStatus(service, &status), 1);
    EXPECT_EQ(status.currentState, static_cast<uint32_t>(OS_SERVICE_STOPPED));
    EXPECT_EQ(status.win32ExitCode, 1067u);
    OsCloseService(service);
    OsCloseService(manager);
}

struct FaultCase {
    const char* faults;
    uint32_t error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase; without it a failing row would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* out) { *out << OneLine(c.faults); }

class FaultError : public SandboxTest, public testing::WithParamInterface<FaultCase> {};

// Each call fails as the fault file says, with a plausible Windows code.
TEST_P(FaultError, FaultedCallLeavesAPlausibleCode) {
    machine.makeFolder("drive_c/dsn");
    machine.write("drive_c/dsn/tarn.dsn", "active");
    machine.write("services/TARNService/state", "running\n");
    machine.write("faults", GetParam().faults);
    // The fault file is read once and then kept, so the reset has to follow the write for the
    // row's rule to be the one in force.
    SandboxReset();
    OsService manager = OsOpenServiceManager();
    // In the OsOpenServiceManager row the manager is null. Skipping the second open keeps a
    // further failure from replacing the code under test.
    OsService service = manager ? OsOpenService(manager, "TARNService") : nullptr;
    OsServiceStatus status{};
    uint32_t exitCode = 0;
    // Stays 0 when no branch below matches the row's routine, so a row added without its branch
    // fails instead of passing unnoticed.
    int failed = 0;
    std::string faults = GetParam().faults;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    if (faults.rfind("OsMoveFileReplacing", 0) == 0)
        failed = !OsMoveFileReplacing("C:\\dsn\\tarn.dsn", "C:\\dsn\\b.dsn");
    if (faults.rfind("OsStopService", 0) == 0) failed = !OsStopService(service, &status);
    if (faults.rfind("OsRunAndWait", 0) == 0) {
        char line[] = "STORECTL CONFIG";
        failed = !OsRunAndWait(line, 0, nullptr, &exitCode);
    }
    if (faults.rfind("OsOpenForAppend", 0) == 0) failed = OsOpenForAppend("C:\\dsn\\x.log") == nullptr;
    // The faulted call was already made above, so only its result is examined. Its rule names call
    // 1, and a second call would not be hit.
    if (faults.rfind("OsOpenServiceManager", 0) == 0) failed = manager == nullptr;
    EXPECT_TRUE(failed);
    EXPECT_EQ(OsLastError(), GetParam().error);
    // The closes come after the code has been read, and the checks above do not end the test, so
    // the handles are released even when a row fails.
    if (service) OsCloseService(service);
    if (manager) OsCloseService(manager);
}

// The number in a row is which call of that routine fails, counted from 1; the test body makes the
// named call once.
INSTANTIATE_TEST_SUITE_P(Table, FaultError,
                         testing::Values(FaultCase{"OsMoveFileReplacing 1\n", kAccessDenied},
                                         FaultCase{"OsStopService 1\n", 1053u},  // ERROR_SERVICE_REQUEST_TIMEOUT
                                         FaultCase{"OsRunAndWait 1\n", kFileNotFound},
                                         FaultCase{"OsOpenForAppend 1\n", kAccessDenied},
                                         FaultCase{"OsOpenServiceManager 1\n", kAccessDenied}));

class LogFiles : public SandboxTest {};

TEST_F(LogFiles, AppendGoesToTheEndAndCreateReplaces) {
    machine.makeFolder("drive_c/logs");
    machine.write("drive_c/logs/a.log", "first\n");
    OsFile file = OsOpenForAppend("C:\\logs\\a.log");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "second\n", 7), 1);
    uint32_t size = 0;
    // Asked while the file is still open, the size already includes the new bytes: 6 for "first\n"
    // plus 7 for "second\n" gives 13.
    EXPECT_EQ(OsFileSize(file, &size), 1);
    EXPECT_EQ(size, 13u);
    OsCloseFile(file);
    EXPECT_EQ(machine.read("drive_c/logs/a.log"), "first\nsecond\n");

    file = OsCreateFile("C:\\logs\\b.log");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(OsWriteFile(file, "new", 3), 1);
    OsCloseFile(file);
    // b.log is closed first, as Windows does not rename a file whose holder refuses delete
    // sharing. Afterwards nothing of the 13 old bytes may remain behind the 3 new ones.
    EXPECT_EQ(OsMoveFileReplacing("C:\\logs\\b.log", "C:\\logs\\a.log"), 1);
    EXPECT_EQ(machine.read("drive_c/logs/a.log"), "new");
    EXPECT_FALSE(machine.exists("drive_c/logs/b.log"));

    file = OsOpenFileExclusive("C:\\logs\\a.log");
    ASSERT_NE(file, nullptr);
    char buffer[8];
    uint32_t read = 0;
    EXPECT_EQ(OsReadFile(file, buffer, sizeof buffer, &read), 1);
    // The read adds no terminator, so the string is built from the count, here 3 of the 8 bytes.
    EXPECT_EQ(std::string(buffer, read), "new");
    // At the end of the file a read still returns 1 and reports 0 bytes, so a reading loop has to
    // stop on the count.
    EXPECT_EQ(OsReadFile(file, buffer, sizeof buffer, &read), 1);
    EXPECT_EQ(read, 0u);
    OsCloseFile(file);
}

TEST_F(LogFiles, OpeningNeedsTheFolder) {
    EXPECT_EQ(OsOpenForAppend("C:\\missing\\a.log"), nullptr);
    EXPECT_EQ(OsLastError(), kPathNotFound);
    // Makes logs as well, so the path now resolves and the open fails because a folder has the
    // file's name: 5 instead of 3.
    machine.makeFolder("drive_c/logs/a.log");
    EXPECT_EQ(OsOpenForAppend("C:\\logs\\a.log"), nullptr);
    EXPECT_EQ(OsLastError(), kAccessDenied);
}

TEST_F(LogFiles, ProgramPathAndTempFolderComeFromTheMachine) {
    char path[OS_MAX_PATH];
    ASSERT_EQ(OsProgramPath(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), "C:\\Program Files\\Storeshift\\sandbox_tests.exe");
    // The ending backslash and line break must not reach the result, which has exactly one
    // backslash before the program's name.
    machine.write("program-folder", "D:\\Tools\\\n");
    ASSERT_EQ(OsProgramPath(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), "D:\\Tools\\sandbox_tests.exe");
    // The path needs 26 characters, so 8 bytes cannot hold it and the call fails.
    EXPECT_EQ(OsProgramPath(path, 8), 0);

    // The sources are added from weakest to strongest: the Windows folder when neither variable is
    // set, then TEMP, then TMP, which wins while TEMP is still there. The result ends in one
    // backslash whether or not the variable does.
    ASSERT_EQ(OsTempFolder(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), "C:\\Windows\\");
    machine.write("environment/TEMP", "C:\\Temp");
    ASSERT_EQ(OsTempFolder(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), "C:\\Temp\\");
    machine.write("environment/TMP", "C:\\Tmp\\");
    ASSERT_EQ(OsTempFolder(path, sizeof path), 1);
    EXPECT_EQ(std::string(path), "C:\\Tmp\\");

    // The test writes nothing about the version, so these are the values a machine has by default.
    OsVersion version{};
    ASSERT_EQ(OsWindowsVersion(&version), 1);
    EXPECT_EQ(version.major, 5u);
    EXPECT_EQ(version.build, 2195u);
    EXPECT_EQ(std::string(version.servicePack), "Service Pack 4");
}

}  // namespace
