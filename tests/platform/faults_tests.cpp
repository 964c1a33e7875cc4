// The fault file, the handle count and its leak log, the virtual clock.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

#include <string>
#include <vector>

#include "machine_folder.h"
#include "one_line.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// Which of the first `calls` registry opens succeed under a fault file.
std::string OpenPattern(int calls) {
    std::string pattern;
    for (int i = 0; i < calls; ++i) {
        OsKey key = OsOpenMachineKey("SOFTWARE");
        pattern += key ? 'o' : 'x';
        // Closing at once leaves no handle behind, so the pattern can be taken without disturbing
        // the open handle count.
        if (key) OsCloseKey(key);
    }
    return pattern;
}

// The pattern has one letter for each of the six opens the test makes, so changing that number
// means changing every row.
struct FaultCase {
    const char* faults;
    const char* pattern;  // o: the call succeeds, x: it fails
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << OneLine(c.faults); }

class Faults : public SandboxTest, public testing::WithParamInterface<FaultCase> {};

TEST_P(Faults, FailTheCallsNamed) {
    // The key has to exist, or an x could come from a missing key instead of a fault.
    machine.makeFolder("registry/HKLM/SOFTWARE");
    machine.write("faults", GetParam().faults);
    EXPECT_EQ(OpenPattern(6), GetParam().pattern);
}

// Calls are counted from 1 and a failed call uses up its number, so rules 2 and 5 give oxooxo. The
// star fails every call. Routine names are matched with case, and a line with no number, 0, a
// negative number or an extra field has no effect.
INSTANTIATE_TEST_SUITE_P(
    Table, Faults,
    testing::Values(FaultCase{"", "oooooo"},
                    FaultCase{"OsOpenMachineKey 1\n", "xooooo"},
                    FaultCase{"OsOpenMachineKey 3", "ooxooo"},
                    FaultCase{"OsOpenMachineKey 2\r\nOsOpenMachineKey 5\r\n", "oxooxo"},
                    FaultCase{"OsOpenMachineKey *\n", "xxxxxx"},
                    FaultCase{"  OsOpenMachineKey\t4  \n", "oooxoo"},
                    // Other routines count on their own.
                    FaultCase{"OsQueryValue 1\nOsCloseKey 9\nOsOpenMachineKey 6\n", "ooooox"},
                    // Lines that do not parse are skipped.
                    FaultCase{"# a comment\nOsOpenMachineKey\nOsOpenMachineKey 0\n"
                              "OsOpenMachineKey 2 3\nOsOpenMachineKey -1\nosopenmachinekey 1\n",
                              "oooooo"}));

TEST_F(SandboxTest, FaultFileIsReadOncePerProcess) {
    machine.makeFolder("registry/HKLM/SOFTWARE");
    machine.write("faults", "OsOpenMachineKey 2\n");
    EXPECT_EQ(OpenPattern(1), "o");
    machine.write("faults", "OsOpenMachineKey *\n");
    // These are calls 2 and 3 of the same count. The first file's rule fails call 2 only, giving
    // xo; had the new file been read, both would fail.
    EXPECT_EQ(OpenPattern(2), "xo");  // still the file first read
    SandboxReset();
    EXPECT_EQ(OpenPattern(2), "xx");
}

TEST_F(SandboxTest, FaultOnACloseLeavesTheHandleOpen) {
    machine.makeFolder("registry/HKLM/SOFTWARE");
    machine.write("faults", "OsCloseKey 1\n");
    OsKey key = OsOpenMachineKey("SOFTWARE");
    ASSERT_NE(key, nullptr);
    OsCloseKey(key);
    // The faulted close does nothing at all, so the handle stays valid and the second close can
    // still release it.
    EXPECT_EQ(SandboxOpenHandleCount(), 1);
    OsCloseKey(key);
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
}

TEST_F(SandboxTest, EveryHandleKindIsCounted) {
    machine.makeFolder("registry/HKLM/SOFTWARE");
    // A folder without a state file is enough for the service to be opened.
    machine.makeFolder("services/TARNService");
    machine.write("drive_c/tarn.mdb", "db");
    OsKey key = OsOpenMachineKey("SOFTWARE");
    OsService manager = OsOpenServiceManager();
    OsService service = OsOpenService(manager, "TARNService");
    OsFile file = OsOpenFileExclusive("C:\\tarn.mdb");
    ASSERT_TRUE(key && manager && service && file);
    EXPECT_EQ(SandboxOpenHandleCount(), 4);
    OsCloseService(service);
    // If a repeated close lowered the count again, it would hide a leak of another handle: 4 would
    // drop to 2 instead of 3.
    OsCloseService(service);  // a second close changes nothing
    EXPECT_EQ(SandboxOpenHandleCount(), 3);
    OsCloseKey(key);
    OsCloseFile(file);
    OsCloseService(manager);
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
    // Failed opens hand out nothing to count.
    EXPECT_EQ(OsOpenFileExclusive("C:\\missing"), nullptr);
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
}

// The leak log is written when a process ends, so the leaking has to happen in a child whose exit
// the test can wait for.
int RunLeaker(const std::vector<std::string>& arguments) {
    std::string command = LEAK_HANDLES;
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv{command.data()};
        // execv wants writable char pointers and the arguments are const, hence the copies. They
        // must outlive the call and not be resized once their pointers are taken.
        std::vector<std::string> copies = arguments;
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(command.c_str(), argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output the
        // child inherited from the test process; 127 is the shell's code for a command it could
        // not run.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code; -1 keeps it from passing for the 0 the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SandboxTest, HandlesLeftOpenAtExitAreLogged) {
    machine.makeFolder("registry/HKLM/SOFTWARE/Vantrel/TARN");
    machine.write("drive_c/tarn.mdb", "db");
    // With "close" the helper leaves nothing open, and then no log file is made at all, not even
    // an empty one.
    ASSERT_EQ(RunLeaker({"key", "manager", "file", "close"}), 0);
    EXPECT_FALSE(machine.exists("handle-leaks.log"));
    ASSERT_EQ(RunLeaker({"key", "file"}), 0);
    EXPECT_EQ(machine.read("handle-leaks.log"),
              "registry key\tSOFTWARE\\Vantrel\\TARN\n"
              "file\tC:\\tarn.mdb\n");
}

TEST_F(SandboxTest, JournalHandlesLeftOpenAtExitAreLogged) {
    machine.write("drive_c/old.journal", "one;");
    ASSERT_EQ(RunLeaker({"journal", "close"}), 0);
    EXPECT_FALSE(machine.exists("handle-leaks.log"));
    // The first run left this file behind. Deleting it gives the second run the same start, and
    // the result 1 shows that the file was there.
    ASSERT_EQ(OsDeleteFile("C:\\new.journal"), 1);
    ASSERT_EQ(RunLeaker({"journal"}), 0);
    EXPECT_EQ(machine.read("handle-leaks.log"),
              "file\tC:\\new.journal\n"
              "file\tC:\\old.journal\n");
}

TEST_F(SandboxTest, SleepAdvancesTheVirtualClockAtOnce) {
    uint32_t start = OsTickCount();
    OsSleep(1000);
    OsSleep(10 * 60 * 1000);
    // Unsigned subtraction stays right even if the 32-bit count wraps between the readings; the
    // expected sum is 601000 ms.
    EXPECT_EQ(static_cast<uint32_t>(OsTickCount() - start), 1000u + 10 * 60 * 1000);
    SandboxReset();
    EXPECT_EQ(OsTickCount(), start);
}

TEST_F(SandboxTest, RealtimeFollowsTheMonotonicClock) {
    // The file's presence is the switch, its content being empty.
    machine.write("realtime", "");
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t before = static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    uint32_t ticks = OsTickCount();
    OsSleep(1);
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t after = static_cast<uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    // GetTickCount's 32 bits: compared as offsets from the reading before.
    uint32_t sinceBefore = static_cast<uint32_t>(ticks - static_cast<uint32_t>(before));
    // The ticks were read between the two clock readings, so their offset cannot exceed the whole
    // span. Offsets survive a wrap: a low half of 4294967290 before and ticks of 3 give 9.
    EXPECT_LE(sinceBefore, static_cast<uint32_t>(after - before));
    EXPECT_GE(static_cast<uint32_t>(after - before), 1u) << "the sleep really slept";
}

}  // namespace
