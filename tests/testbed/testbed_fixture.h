// A fresh simulated machine for each testbed test, built by
// TestbedCreateMachine in its own temporary folder, with STORESHIFT_MACHINE
// pointing at it for the test's length; and the small helpers the suites
// share: files by Windows path, running a built program with an argv.
#ifndef STORESHIFT_TESTS_TESTBED_FIXTURE_H
#define STORESHIFT_TESTS_TESTBED_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testbed_machine.h"

#define PRODUCT "C:\\Program Files\\Vantrel\\TARN"
#define STATE "C:\\ProgramData\\Vantrel\\Testbed"

class TestbedTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the machine into root; fails the test when it cannot.
    void Build(const TestbedMachineOptions& options = TestbedMachineOptions());

    // A file of the machine by Windows path; "" when missing.
    std::string Read(const std::string& windowsPath);
    bool Exists(const std::string& windowsPath);
    void Write(const std::string& windowsPath, const std::string& bytes);
    std::string HostPath(const std::string& windowsPath);

    // The lines of a file of the state folder.
    std::vector<std::string> StateLines(const std::string& name);

    std::string root;
};

// Runs program with these arguments after argv[0], the environment
// inherited, and returns its exit code (-1 when it did not exit normally).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& standardInput = std::string(), std::string* standardOutput = nullptr);

#endif
