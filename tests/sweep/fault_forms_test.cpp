// The fault file's forms that count every seam call of a process together:
// the trace, "* N" and "interrupt N", which the sweep is built on.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "one_line.h"
#include "platform.h"
#include "sandbox.h"

namespace {

class FaultForms : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/storeshift-fault-forms-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        std::filesystem::create_directories(root + "/registry/HKLM/SOFTWARE");
        setenv("STORESHIFT_MACHINE", root.c_str(), 1);
        SandboxReset();
    }
    void TearDown() override {
        EXPECT_EQ(SandboxOpenHandleCount(), 0);
        SandboxReset();
        unsetenv("STORESHIFT_MACHINE");
        std::filesystem::remove_all(root);
    }
    void WriteFaults(const std::string& text) {
        std::ofstream(root + "/faults", std::ios::binary) << text;
    }
    std::string Trace() {
        std::ifstream in(root + "/seam-calls.log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Opens and closes the key `rounds` times: two seam calls a round, an
    // open ('o' when it succeeds, 'x' when not) and, after a good one, a
    // close. A failed open makes no close, so the calls shift by one.
    std::string Rounds(int rounds) {
        std::string pattern;
        for (int i = 0; i < rounds; ++i) {
            OsKey key = OsOpenMachineKey("SOFTWARE");
            pattern += key ? 'o' : 'x';
            if (key) OsCloseKey(key);
        }
        return pattern;
    }
    std::string root;
};

TEST_F(FaultForms, TraceListsEveryCallInOrder) {
    WriteFaults("trace\n");
    OsKey key = OsOpenMachineKey("SOFTWARE");
    ASSERT_NE(key, nullptr);
    uint32_t size = 0;
    OsQueryValue(key, "Missing", nullptr, &size);
    OsCloseKey(key);
    OsLibrary library = OsLoadLibrary("absent.dll");
    EXPECT_EQ(library, nullptr);
    EXPECT_EQ(OsFindEntryPoint(library, "CheckInstanceName"), nullptr);
    OsSleep(5);
    EXPECT_EQ(Trace(),
              "OsOpenMachineKey\nOsQueryValue\nOsCloseKey\nOsLoadLibrary\n"
              "OsFindEntryPoint CheckInstanceName\nOsSleep\n");
}

TEST_F(FaultForms, NoTraceWithoutTheLine) {
    WriteFaults("OsSleep 9\n");
    Rounds(2);
    EXPECT_FALSE(std::filesystem::exists(root + "/seam-calls.log"));
}

struct AnyCallCase {
    const char* faults;
    const char* pattern;  // six rounds of Rounds()
};

void PrintTo(const AnyCallCase& c, std::ostream* out) { *out << OneLine(c.faults); }

class AnyCall : public FaultForms, public testing::WithParamInterface<AnyCallCase> {};

TEST_P(AnyCall, FailsTheNthCallWhateverItIs) {
    WriteFaults(GetParam().faults);
    EXPECT_EQ(Rounds(6), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AnyCall,
    testing::Values(AnyCallCase{"* 1\n", "xooooo"},      // call 1 is the first open
                    AnyCallCase{"* 3\n", "oxoooo"},      // call 3 the second open
                    AnyCallCase{"* 3\n* 4\n", "oxxooo"}, // call 4 is then the third open
                    AnyCallCase{"* 3\n* 6\n", "oxoxoo"},
                    AnyCallCase{"* *\n", "xxxxxx"},
                    // The routine's own count goes on under "* N".
                    AnyCallCase{"* 1\nOsOpenMachineKey 3\n", "xoxooo"},
                    AnyCallCase{"* 0\n* -2\n* 2 3\n", "oooooo"}));

TEST_F(FaultForms, FailedCloseUnderAnyCallLeavesTheHandle) {
    WriteFaults("* 2\n");
    OsKey key = OsOpenMachineKey("SOFTWARE");
    ASSERT_NE(key, nullptr);
    OsCloseKey(key);
    EXPECT_EQ(SandboxOpenHandleCount(), 1);
    OsCloseKey(key);  // call 3 closes it
    EXPECT_EQ(SandboxOpenHandleCount(), 0);
}

TEST_F(FaultForms, EntryPointLookUpIsOneCall) {
    WriteFaults("trace\n* 2\n");
    EXPECT_EQ(OsFindEntryPoint(nullptr, "A"), nullptr);
    OsKey key = OsOpenMachineKey("SOFTWARE");  // call 2
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(Trace(), "OsFindEntryPoint A\nOsOpenMachineKey\n");
}

TEST_F(FaultForms, InterruptIsRecordedAtTheNthCallWhichProceeds) {
    WriteFaults("interrupt 3\n");
    EXPECT_EQ(Rounds(1), "o");
    EXPECT_EQ(OsInterruptRequested(), 0);
    OsKey key = OsOpenMachineKey("SOFTWARE");  // call 3
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(OsInterruptRequested(), 1);
    EXPECT_EQ(OsInterruptsRecorded(), static_cast<uint32_t>(OS_INTERRUPT_CTRL_C));
    OsCloseKey(key);
    EXPECT_EQ(OsInterruptRequested(), 1);  // recorded, never cleared by the run
}

TEST_F(FaultForms, InterruptOnEveryCallIsNoForm) {
    WriteFaults("interrupt *\ninterrupt 0\n");
    EXPECT_EQ(Rounds(3), "ooo");
    EXPECT_EQ(OsInterruptRequested(), 0);
}

TEST_F(FaultForms, CloseIsRecordedAtTheNthCallWithItsInterrupt) {
    WriteFaults("close 3\n");
    EXPECT_EQ(Rounds(1), "o");
    EXPECT_EQ(OsConsoleClosing(), 0);
    EXPECT_EQ(OsInterruptRequested(), 0);
    OsKey key = OsOpenMachineKey("SOFTWARE");  // call 3
    EXPECT_NE(key, nullptr);
    EXPECT_EQ(OsConsoleClosing(), 1);
    EXPECT_EQ(OsInterruptRequested(), 1);
    EXPECT_EQ(OsInterruptsRecorded(), static_cast<uint32_t>(OS_INTERRUPT_CONSOLE_CLOSE));
    OsCloseKey(key);
    OsRunEnded();
    EXPECT_EQ(OsConsoleClosing(), 1);
}

TEST_F(FaultForms, InterruptIsNoClose) {
    WriteFaults("interrupt 1\n");
    EXPECT_EQ(Rounds(1), "o");
    EXPECT_EQ(OsInterruptRequested(), 1);
    EXPECT_EQ(OsConsoleClosing(), 0);
}

TEST_F(FaultForms, CloseOnEveryCallIsNoForm) {
    WriteFaults("close *\nclose 0\n");
    EXPECT_EQ(Rounds(3), "ooo");
    EXPECT_EQ(OsConsoleClosing(), 0);
    EXPECT_EQ(OsInterruptRequested(), 0);
}

// Each signal stands for its console event, and the record keeps every
// kind that came, for the run log to name.
TEST_F(FaultForms, SignalsAreRecordedByTheEventTheyStandFor) {
    OsCatchInterrupts();
    EXPECT_EQ(OsInterruptsRecorded(), 0u);
    raise(SIGTERM);
    EXPECT_EQ(OsInterruptsRecorded(), static_cast<uint32_t>(OS_INTERRUPT_CTRL_BREAK));
    EXPECT_EQ(OsConsoleClosing(), 0);
    raise(SIGINT);
    raise(SIGHUP);
    EXPECT_EQ(OsInterruptsRecorded(),
              static_cast<uint32_t>(OS_INTERRUPT_CTRL_C | OS_INTERRUPT_CTRL_BREAK | OS_INTERRUPT_CONSOLE_CLOSE));
    EXPECT_EQ(OsInterruptRequested(), 1);
    SandboxReset();
    EXPECT_EQ(OsInterruptsRecorded(), 0u);
}

TEST_F(FaultForms, ResetStartsTheCountAgain) {
    WriteFaults("trace\n* 3\n");
    EXPECT_EQ(Rounds(2), "ox");
    SandboxReset();
    std::filesystem::remove(root + "/seam-calls.log");
    EXPECT_EQ(Rounds(2), "ox");  // counted from 1 again
    EXPECT_EQ(Trace(), "OsOpenMachineKey\nOsCloseKey\nOsOpenMachineKey\n");
}

}  // namespace
