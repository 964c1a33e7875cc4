#include "machine_fixture.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal.h"
#include "run_log.h"
#include "sandbox.h"
#include "settings.h"

namespace fs = std::filesystem;

void ResetUtilityState() {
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
    numRollBacks = 0;
    LogReset();
}

void MachineTest::SetUp() {
    char pattern[] = "/tmp/storeshift-machine-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    setenv("STORESHIFT_MACHINE", root.c_str(), 1);
    SandboxReset();
    ResetUtilityState();
}

void MachineTest::TearDown() {
    SandboxCaptureConsole(0);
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
