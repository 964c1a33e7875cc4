/*
 * Gives a test a temporary host folder that plays the Windows machine, and leads the sandbox to it
 * through an environment variable. Construction creates the folder, sets the variable and then
 * resets the sandbox; the other methods work on host files below the root, so a test can prepare
 * and inspect state without the calls it is testing. The variable belongs to the whole process, so
 * two such folders must not be alive at once. The test fixture owns one as a member, which keeps
 * the folder in place until after TearDown.
 */
#include "machine_folder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

#include "machine.h"
#include "sandbox.h"

MachineFolder::MachineFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "storeshift-machine-XXXXXX").string();
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real
    // folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    setenv(MACHINE_ENVIRONMENT_VARIABLE, root_.c_str(), 1);
    SandboxReset();
}

MachineFolder::~MachineFolder() {
    unsetenv(MACHINE_ENVIRONMENT_VARIABLE);
    // With an error code remove_all does not throw on a file system error; an exception leaving a
    // destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string MachineFolder::path(const std::string& relative) const { return root_ + "/" + relative; }

void MachineFolder::write(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path file(path(relative));
    std::filesystem::create_directories(file.parent_path());
    // The stream closes when it goes out of scope, so the bytes are in the file before the next
    // platform call reads it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void MachineFolder::makeFolder(const std::string& relative) const {
    std::filesystem::create_directories(path(relative));
}

std::string MachineFolder::read(const std::string& relative) const {
    std::ifstream in(path(relative), std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool MachineFolder::exists(const std::string& relative) const {
    return std::filesystem::exists(path(relative));
}

void MachineFolder::install(const std::string& hostFile, const std::string& relative) const {
    std::filesystem::path file(path(relative));
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(hostFile, file, std::filesystem::copy_options::overwrite_existing);
}

// A derived fixture that overrides this must call it, or its tests lose the check for open
// handles.
void SandboxTest::TearDown() {
    SandboxCaptureConsole(0);
    EXPECT_EQ(SandboxOpenHandleCount(), 0) << "a handle was left open";
}
