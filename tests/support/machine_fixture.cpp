#include "machine_fixture.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "interrupts.h"
#include "journal.h"
#include "run_log.h"
#include "sandbox.h"
#include "service_control.h"
#include "settings.h"
#include "string_ring.h"
#include "support_library.h"

namespace fs = std::filesystem;

namespace {

// An id the catalogue does not hold: it loads as the empty text.
const int kNoSuchMessage = 1013;
const int kRingSlots = 10;

// The ring's slots belong to GetString alone; through it, every slot is
// emptied and the ring turned so that the next load uses the lowest slot, as
// the first load of a process does.
void ResetStringRing() {
    wchar_t* lowest = nullptr;
    wchar_t* highest = nullptr;
    for (int i = 0; i < kRingSlots; ++i) {
        wchar_t* slot = GetString(kNoSuchMessage);
        if (lowest == nullptr || slot < lowest) lowest = slot;
        if (highest == nullptr || slot > highest) highest = slot;
    }
    for (int guard = 0; guard < kRingSlots && GetString(kNoSuchMessage) != highest; ++guard) {
    }
}

}  // namespace

void ResetUtilityState() {
    ResetStringRing();
    HeedInterruptsAgain();
    StopLeftUnanswered = 0;
    hOrloConfigSupport = nullptr;
    CreateDatabaseOnSQL = nullptr;
    CheckSQLDatabaseExists = nullptr;
    CheckInstanceName = nullptr;
    DeleteSQLDatabase = nullptr;
    RecreateLocalHostCacheOnAccess = nullptr;
    RecreateLocalHostCacheOnSql = nullptr;
    UsingLocalMsdeDb = nullptr;
    InstanceName = DEFAULT_INSTANCE_NAME;
    DatabaseName = DEFAULT_DATABASE_NAME;
    AccessUser = "";
    AccessPwd = "";
    Revert = 0;
    LHConMSDE = 0;
    memset(ActiveDSN, 0, sizeof ActiveDSN);
    memset(DSNPath, 0, sizeof DSNPath);
    memset(MsdeDSN, 0, sizeof MsdeDSN);
    memset(AccessDSN, 0, sizeof AccessDSN);
    memset(LastUserName, 0, sizeof LastUserName);
    memset(LastPwd, 0, sizeof LastPwd);
    memset(Rollback, 0, sizeof Rollback);
    memset(RollbackName, 0, sizeof RollbackName);
    ResetJournal();
    FinishingEarlierRun = 0;
    LogReset();
}

void MachineTest::SetUp() {
    char pattern[] = "/tmp/storeshift-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("STORESHIFT_MACHINE", root.c_str(), 1);
    // The ring is turned through the seam first; the sandbox then forgets
    // those loads with the rest of its per-process state (the interrupt
    // record among it).
    ResetUtilityState();
    SandboxReset();
    // The steps keep their journal file in the active DSN file's folder,
    // which a test that tries a step alone need not make: they get one of
    // their own.
    fs::create_directories(root + "/drive_c/Journal");
    strcpy(DSNPath, "C:\\Journal");
}

void MachineTest::TearDown() {
    SandboxCaptureConsole(0);
    // As the end of a run does: a file that owes nothing goes, and none
    // stays open.
    EndJournal();
    EXPECT_EQ(SandboxOpenHandleCount(), 0) << "a handle was left open";
    std::error_code ignored;
    fs::remove_all(root, ignored);
    unsetenv("STORESHIFT_MACHINE");
}

void MachineTest::WriteMachineFile(const std::string& relative, const std::string& bytes) {
    fs::path path = fs::path(root) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string MachineTest::ReadMachineFile(const std::string& relative) {
    std::ifstream in(fs::path(root) / relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool MachineTest::MachineFileExists(const std::string& relative) {
    return fs::exists(fs::path(root) / relative);
}

void MachineTest::SetProductValue(const std::string& name, const std::string& text) {
    SetProductValueBytes(name, text + std::string(1, '\0'));
}

void MachineTest::SetProductValueBytes(const std::string& name, const std::string& bytes) {
    WriteMachineFile("registry/HKLM/SOFTWARE/Vantrel/TARN/" + name, bytes);
}

void MachineTest::CaptureConsole() {
    SandboxCaptureConsole(1);
}

std::string MachineTest::Console() {
    return SandboxCapturedConsole();
}
