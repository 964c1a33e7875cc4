// Console output through one path, its capture, and the catalogue loader.
#include <gtest/gtest.h>

#include <locale.h>

#include <string>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// Checks console output byte for byte through the sandbox's capture buffer, and the string loader
// through a caller's own buffer. The console fixture turns capture on before each test; wide and
// narrow writes land in one buffer in call order, and SandboxCapturedConsole hands back what has
// gathered there. Turning capture on again in mid-test empties the buffer, so one test can check
// two separate outputs.
void Wide(const wchar_t* text) { OsWriteConsoleWide(text, wcslen(text)); }
void Narrow(const char* text) { OsWriteConsoleNarrow(text, strlen(text)); }

// Each test restores the C locale it may change.
class ConsoleTest : public SandboxTest {
protected:
    void SetUp() override { SandboxCaptureConsole(1); }
    void TearDown() override {
        // This runs even when a test returns early at GTEST_SKIP, so a UTF-8 locale does not leak
        // into the next test.
        setlocale(LC_ALL, "C");
        SandboxTest::TearDown();
    }
};

TEST_F(ConsoleTest, WideAndNarrowKeepTheirOrder) {
    Wide(L"Stopping TARNService.");
    Narrow(".");
    Narrow(".");
    Wide(L"");
    Narrow("\n");
    Wide(L"x\n");
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "Stopping TARNService...\r\nx\r\n");
}

// Captured output stands for output redirected to a file: wide text in the
// OEM code page 437, whatever the locale, as WriteFile gets it on Windows.
TEST_F(ConsoleTest, RedirectedWideTextIsInTheOemCodePage) {
    setlocale(LC_ALL, "C");
    Wide(L"caf\u00e9 \u00f6 \u2500 \u20ac\n");
    // In code page 437 é is 82, ö is 94 and the box line is C4; the euro sign has no place there
    // and becomes a question mark.
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "caf\x82 \x94 \xc4 ?\r\n");
    if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    SandboxCaptureConsole(1);
    Wide(L"caf\u00e9");
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "caf\x82");
    setlocale(LC_ALL, "C");
}

TEST_F(ConsoleTest, NarrowTextKeepsItsBytesWithWindowsLineEnds) {
    Narrow("\xf6\n\n");
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "\xf6\r\n\r\n");
}

TEST_F(ConsoleTest, LengthIsHonoured) {
    // The length counts characters, not bytes, and the write stops there although the text goes
    // on.
    OsWriteConsoleWide(L"abcdef", 3);
    OsWriteConsoleNarrow("uvwxyz", 2);
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "abcuv");
}

TEST_F(ConsoleTest, CaptureIsBoundedAndRestartsEmpty) {
    std::string big(70000, 'a');
    OsWriteConsoleNarrow(big.data(), big.size());
    // Of the 70,000 bytes, 65,535 are kept and the other 4,465 are dropped.
    EXPECT_EQ(std::string(SandboxCapturedConsole()), std::string(64 * 1024 - 1, 'a'));
    SandboxCaptureConsole(1);
    Narrow("fresh");
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "fresh");
}

TEST_F(ConsoleTest, FaultLosesThatWrite) {
    // Calls are counted for each routine: only the second narrow write is lost, but every wide
    // one.
    machine.write("faults", "OsWriteConsoleNarrow 2\nOsWriteConsoleWide *\n");
    Narrow("1");
    Narrow("2");
    Narrow("3");
    Wide(L"w");
    EXPECT_EQ(std::string(SandboxCapturedConsole()), "13");
}

TEST_F(ConsoleTest, ConsoleLocaleIsTheUsersLocale) {
    if (!setlocale(LC_ALL, "C.UTF-8")) GTEST_SKIP() << "no C.UTF-8 locale";
    // Back to C after the probe, so the final check can pass only if OsSetConsoleLocale made the
    // change.
    setlocale(LC_ALL, "C");
    setenv("LC_ALL", "C.UTF-8", 1);
    OsSetConsoleLocale();
    unsetenv("LC_ALL");
    EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C.UTF-8");
}

// The test catalogue (test_strings.cpp) holds 1000 "Hello" and 1001 "".
TEST_F(SandboxTest, LoadStringCopiesAtMostCapacityLessOne) {
    wchar_t buffer[8];
    // The result leaves out the terminator: capacity 4 gives "Hel" and 3, capacity 1 only the
    // terminator and 0.
    EXPECT_EQ(OsLoadString(1000, buffer, 8), 5);
    EXPECT_STREQ(buffer, L"Hello");
    EXPECT_EQ(OsLoadString(1000, buffer, 4), 3);
    EXPECT_STREQ(buffer, L"Hel");
    EXPECT_EQ(OsLoadString(1000, buffer, 1), 0);
    EXPECT_STREQ(buffer, L"");
    buffer[0] = L'x';
    EXPECT_EQ(OsLoadString(4242, buffer, 8), 0);
    EXPECT_STREQ(buffer, L"");
    EXPECT_EQ(OsLoadString(1001, buffer, 8), 0);
    // The marker shows that capacity 0 writes nothing, not even a terminator.
    buffer[0] = L'x';
    EXPECT_EQ(OsLoadString(1000, buffer, 0), 0);
    EXPECT_EQ(buffer[0], L'x');
}

}  // namespace
