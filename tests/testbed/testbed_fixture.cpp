/*
 * Gives each test a throwaway folder as its machine and runs built programs against it. SetUp only
 * makes the empty folder; Build fills it and then names it in the environment variable, so it
 * comes before the file helpers, which pass Windows paths without root, and before RunProgram,
 * whose child inherits the variable. TearDown unsets the variable and deletes the folder.
 */
#include "testbed_fixture.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/testbed_os.h"
#include "common/text.h"
#include "machine.h"

namespace fs = std::filesystem;

void TestbedTest::SetUp() {
    // mkdtemp writes the final name over the X's, so this must be a writable array; root keeps a
    // copy beyond this function.
    char pattern[] = "/tmp/storeshift-testbed-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
}

void TestbedTest::TearDown() {
    unsetenv(MACHINE_ENVIRONMENT_VARIABLE);
    // With an error_code remove_all reports a file it cannot delete here instead of throwing, so a
    // failed cleanup does not fail the test.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

void TestbedTest::Build(const TestbedMachineOptions& options) {
    std::string error;
    ASSERT_EQ(TestbedCreateMachine(root.c_str(), options, &error), 1) << error;
    setenv(MACHINE_ENVIRONMENT_VARIABLE, root.c_str(), 1);
}

std::string TestbedTest::Read(const std::string& windowsPath) {
    std::string bytes;
    // A missing file and an empty one both give ""; Exists tells them apart.
    return TestbedReadFile(windowsPath.c_str(), &bytes) ? bytes : std::string();
}

bool TestbedTest::Exists(const std::string& windowsPath) {
    std::string bytes;
    return TestbedReadFile(windowsPath.c_str(), &bytes) != 0;
}

void TestbedTest::Write(const std::string& windowsPath, const std::string& bytes) {
    ASSERT_EQ(TestbedWriteFile(windowsPath.c_str(), bytes, 0), 1) << windowsPath;
}

std::string TestbedTest::HostPath(const std::string& windowsPath) {
    char host[MACHINE_HOST_PATH];
    EXPECT_EQ(MachineMapPath(windowsPath.c_str(), host, sizeof host), 1) << windowsPath;
    return host;
}

std::vector<std::string> TestbedTest::StateLines(const std::string& name) {
    return TestbedSplitLines(Read(STATE "\\" + name));
}

int RunProgram(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& standardInput, std::string* standardOutput) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int input[2];
    int output[2];
    if (pipe(input) != 0 || pipe(output) != 0) return -1;
    pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        dup2(input[0], 0);
        dup2(output[1], 1);
        // A child still holding input[1] would never see the end of its own input.
        close(input[0]), close(input[1]), close(output[0]), close(output[1]);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process; the caller gets 127.
        _exit(127);
    }
    close(input[0]);
    // While the parent held this write end, the read loop below would never reach end of file.
    close(output[1]);
    if (!standardInput.empty() && write(input[1], standardInput.data(), standardInput.size()) < 0) {
        // The child reads nothing then; its exit code tells.
    }
    close(input[1]);
    std::string captured;
    char chunk[4096];
    ssize_t got;
    while ((got = read(output[0], chunk, sizeof chunk)) > 0) captured.append(chunk, static_cast<size_t>(got));
    close(output[0]);
    int status = 0;
    // Waiting comes after the output is drained, since a child blocked on a full pipe would not
    // exit.
    if (waitpid(child, &status, 0) != child) return -1;
    if (standardOutput) *standardOutput = captured;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
