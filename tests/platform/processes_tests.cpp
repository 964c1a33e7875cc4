// Running a command line: the program search, the argv[] a Windows child's
// C runtime would build, the log with masked passwords, the exit code.
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

// Starts a helper program through OsRunAndWait on a machine made of folders, then checks the
// call's result and the files left behind. The tests share one pattern: install the program, write
// the files that steer the run (environment/PATH, cwd, exit-code, kill-self), call RunLine, and
// read argv.out, exe.out, sigint.out or processes.log. The steering files must be written before
// RunLine, which returns after the child has ended. This path lies in the system folder, so the
// bare name ARGVDUMP is found with no PATH set.
const char kProgram[] = "drive_c/Windows/System32/ARGVDUMP.exe";

// Each part ends at its NUL, so empty arguments survive: the bytes a, NUL, NUL give "a" and "",
// the second from substr(2, 0). Bytes after the last NUL are dropped, which makes an argument
// without its terminator show up as a missing part.
std::vector<std::string> Split(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        parts.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

// Runs a command line; the child's exit code, or -1 when the call failed.
long RunLine(const std::string& commandLine, uint32_t creationFlags = 0) {
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    uint32_t exitCode = 12345;
    if (!OsRunAndWait(line.data(), creationFlags, nullptr, &exitCode)) return -1;
    return static_cast<long>(exitCode);
}

// The expected argv starts with argv[0] as it was typed, not with the path the program was found
// at.
struct ArgvCase {
    const char* commandLine;
    std::vector<std::string> argv;
};

// GoogleTest finds this overload by the parameter's type and prints its text when a case fails.
// This table gives its cases no names, so the command line is what tells them apart.
void PrintTo(const ArgvCase& c, std::ostream* out) { *out << c.commandLine; }

class ChildArguments : public SandboxTest, public testing::WithParamInterface<ArgvCase> {};

TEST_P(ChildArguments, FollowTheMicrosoftRuntime) {
    machine.install(ARGV_DUMP, kProgram);
    // An assertion, since argv.out says nothing about this line unless the child ran and returned
    // 0.
    ASSERT_EQ(RunLine(GetParam().commandLine), 0);
    EXPECT_EQ(Split(machine.read("argv.out")), GetParam().argv);
}

// Backslashes are special just before a quote: pairs halve, and an odd one left over makes the
// quote literal. So a\\\"b gives a\"b, while in a\\"b c" the two become one and the quote opens a
// quoted stretch, giving a\b c. Inside quotes a doubled quote is a literal quote and quoting goes
// on, which is why "a"" b" is the single argument a" b. Elsewhere backslashes stay as typed, as in
// a\\b.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildArguments,
    testing::Values(
        ArgvCase{R"(ARGVDUMP a b)", {"ARGVDUMP", "a", "b"}},
        ArgvCase{"ARGVDUMP  a \t b  ", {"ARGVDUMP", "a", "b"}},
        ArgvCase{R"(ARGVDUMP "a b" c)", {"ARGVDUMP", "a b", "c"}},
        ArgvCase{R"(ARGVDUMP a\\\"b)", {"ARGVDUMP", R"(a\"b)"}},
        ArgvCase{R"(ARGVDUMP a\\"b c" d)", {"ARGVDUMP", R"(a\b c)", "d"}},
        ArgvCase{R"(ARGVDUMP a\\b c\)", {"ARGVDUMP", R"(a\\b)", R"(c\)"}},
        ArgvCase{R"(ARGVDUMP "C:\Program Files\x\\" y)", {"ARGVDUMP", R"(C:\Program Files\x\)", "y"}},
        ArgvCase{R"(ARGVDUMP "a""b" "")", {"ARGVDUMP", R"(a"b)", ""}},
        ArgvCase{R"(ARGVDUMP "a"" b")", {"ARGVDUMP", R"(a" b)"}},
        ArgvCase{R"(ARGVDUMP \"a\")", {"ARGVDUMP", R"("a")"}},
        ArgvCase{R"(ARGVDUMP "open to the end)", {"ARGVDUMP", "open to the end"}},
        ArgvCase{R"(ARGVDUMP /SRCDSN:"C:\dsn\a b.dsn" /AUTO)",
                 {"ARGVDUMP", R"(/SRCDSN:C:\dsn\a b.dsn)", "/AUTO"}},
        // argv[0]: quotes toggle, backslashes are plain.
        ArgvCase{R"("ARGVDUMP" x)", {"ARGVDUMP", "x"}},
        ArgvCase{R"("C:\Windows\System32\ARGVDUMP.exe" x)",
                 {R"(C:\Windows\System32\ARGVDUMP.exe)", "x"}},
        ArgvCase{R"(argvdump.EXE)", {"argvdump.EXE"}}));

// The program name and 200 arguments make 201 entries, which must be refused before a child starts
// or a log line is written. The test fixes that 201 is too many, not where the limit lies.
TEST_F(SandboxTest, TooManyArgumentsFailTheStart) {
    machine.install(ARGV_DUMP, kProgram);
    std::string line = "ARGVDUMP";
    for (int i = 0; i < 200; ++i) line += " x";
    EXPECT_EQ(RunLine(line), -1);
    EXPECT_FALSE(machine.exists("argv.out"));
    EXPECT_FALSE(machine.exists("processes.log"));
}

struct SearchCase {
    const char* label;
    std::vector<std::string> installedAt;  // machine paths of copies of the program
    const char* path;                      // environment/PATH; null: none
    const char* commandLine;
    // Has to be one of installedAt, in the same spelling, because the test compares it with the
    // path the child reports.
    const char* ranFrom;                   // the copy that ran; null: none
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.label; }

class ProgramSearch : public SandboxTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(ProgramSearch, FindsWhatWindowsFindsButNotInTheCurrentDirectory) {
    const SearchCase& c = GetParam();
    // The current directory is a real folder that some cases put a copy in, so a search that
    // wrongly looked there would find the program and fail the case.
    machine.write("cwd", "C:\\Work");
    machine.makeFolder("drive_c/Work");
    for (const std::string& at : c.installedAt) machine.install(ARGV_DUMP, at);
    // Without the file the machine has no PATH at all, which leaves the system and Windows folders
    // to search.
    if (c.path) machine.write("environment/PATH", c.path);
    long result = RunLine(c.commandLine);
    if (!c.ranFrom) {
        EXPECT_EQ(result, -1);
        // A search that finds nothing leaves no log, so the log cannot suggest that a program was
        // started.
        EXPECT_FALSE(machine.exists("processes.log"));
        return;
    }
    EXPECT_EQ(result, 0);
    // All copies are the same program and return the same code, so the path the child reports is
    // the one sign of which copy ran. machine.path turns the machine path into the host path for
    // the comparison.
    EXPECT_EQ(machine.read("exe.out"), machine.path(c.ranFrom));
}

// A name with a path in it bypasses the search: C:\Tools\STORECTL fails although the system folder
// has a copy, and Bin\STORECTL.exe is taken from the current directory, C:\Work. A missing
// extension becomes .exe, so a file called plain STORECTL is not found. The labels become test
// names, so each must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramSearch,
    testing::Values(
        SearchCase{"CurrentDirectoryNeverSearched", {"drive_c/Work/STORECTL.exe"}, nullptr,
                   "STORECTL CONFIG", nullptr},
        SearchCase{"NorThroughRelativePathEntries", {"drive_c/Work/Bin/STORECTL.exe"},
                   ".;Bin;.\\Bin", "STORECTL CONFIG", nullptr},
        SearchCase{"SystemBeforeWindows",
                   {"drive_c/Windows/STORECTL.exe", "drive_c/Windows/System32/STORECTL.exe"},
                   nullptr, "STORECTL", "drive_c/Windows/System32/STORECTL.exe"},
        SearchCase{"WindowsBeforePath",
                   {"drive_c/Windows/STORECTL.exe", "drive_c/Tools/STORECTL.exe"}, "C:\\Tools",
                   "STORECTL", "drive_c/Windows/STORECTL.exe"},
        SearchCase{"PathInOrder",
                   {"drive_d/Two/STORECTL.exe", "drive_c/Three/STORECTL.exe"},
                   " C:\\One ; \"D:\\Two\" ;;C:\\Three", "STORECTL", "drive_c/Three/STORECTL.exe"},
        SearchCase{"NameIgnoresCase", {"drive_c/Tools/StoreCtl.exe"}, "C:\\tools", "storectl",
                   "drive_c/Tools/StoreCtl.exe"},
        SearchCase{"ExtensionNotAppendedWhenGiven", {"drive_c/Tools/STORECTL.bin"}, "C:\\Tools",
                   "STORECTL.bin", "drive_c/Tools/STORECTL.bin"},
        SearchCase{"ExeNeededWithoutExtension", {"drive_c/Tools/STORECTL"}, "C:\\Tools",
                   "STORECTL", nullptr},
        SearchCase{"PathGivenIsNotSearched", {"drive_c/Windows/System32/STORECTL.exe"},
                   nullptr, "C:\\Tools\\STORECTL", nullptr},
        SearchCase{"PathGivenIsUsed", {"drive_c/Work/Bin/STORECTL.exe"}, nullptr,
                   "\"C:\\Work\\Bin\\STORECTL\" CONFIG", "drive_c/Work/Bin/STORECTL.exe"},
        SearchCase{"RelativePathGivenIsUsed", {"drive_c/Work/Bin/STORECTL.exe"}, nullptr,
                   "Bin\\STORECTL.exe", "drive_c/Work/Bin/STORECTL.exe"},
        SearchCase{"Missing", {}, "C:\\Tools", "STORECTL", nullptr}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.label); });

struct MaskCase {
    const char* commandLine;
    const char* logged;
};

void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.commandLine; }

class ProcessLog : public SandboxTest, public testing::WithParamInterface<MaskCase> {};

TEST_P(ProcessLog, MasksPasswordsAndKeepsTheExactLineInMemory) {
    machine.install(ARGV_DUMP, kProgram);
    // Text already in the log shows that a run appends to it. Comparing the whole file below also
    // catches a second line or a lost one.
    machine.write("processes.log", "earlier\n");
    ASSERT_EQ(RunLine(GetParam().commandLine), 0);
    EXPECT_EQ(machine.read("processes.log"), std::string("earlier\n") + GetParam().logged + "\n");
    // Masking applies to the log alone; the line kept in memory is the one passed in, password
    // included.
    EXPECT_STREQ(SandboxLastCommandLine(), GetParam().commandLine);
}

// The mask is eight stars whatever the password's length, and case in the switch name does not
// matter. A value runs to the next blank outside quotes. In "/SRCPWD:a b" the quote opened before
// the switch, so the blank belongs to the value and the closing quote vanishes under the mask.
// Empty values, "" among them, stay as they are. PWD must follow the slash or SRC directly:
// /PASSWORD: and /DSN:PWD: are left alone.
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessLog,
    testing::Values(
        MaskCase{R"(ARGVDUMP MIGRATE /SRCDSN:"C:\a.dsn" /DSTDSN:"C:\b.dsn" /AUTO /SRCUSER:sa /SRCPWD:secret)",
                 R"(ARGVDUMP MIGRATE /SRCDSN:"C:\a.dsn" /DSTDSN:"C:\b.dsn" /AUTO /SRCUSER:sa /SRCPWD:********)"},
        MaskCase{"ARGVDUMP CONFIG /DSN:\"C:\\a.dsn\" /USER: /PWD:", "ARGVDUMP CONFIG /DSN:\"C:\\a.dsn\" /USER: /PWD:"},
        MaskCase{"ARGVDUMP /USER:u /PWD:x /NEXT", "ARGVDUMP /USER:u /PWD:******** /NEXT"},
        MaskCase{"ARGVDUMP /srcpwd:a:b", "ARGVDUMP /srcpwd:********"},
        MaskCase{"ARGVDUMP /SRCPWD:\"a b\" /X", "ARGVDUMP /SRCPWD:******** /X"},
        MaskCase{"ARGVDUMP \"/SRCPWD:a b\"", "ARGVDUMP \"/SRCPWD:********"},
        MaskCase{"ARGVDUMP /PWD:\"\" /PASSWORD:kept", "ARGVDUMP /PWD:\"\" /PASSWORD:kept"},
        MaskCase{"ARGVDUMP /DSN:PWD:x", "ARGVDUMP /DSN:PWD:x"}));

// A POSIX exit status keeps eight bits, so 300 arrives as 44 and -1 as 255. The file is rewritten
// between runs and each child picks up the new value.
TEST_F(SandboxTest, ExitCodesAreTheLowEightBits) {
    machine.install(ARGV_DUMP, kProgram);
    machine.write("exit-code", "300");
    EXPECT_EQ(RunLine("ARGVDUMP"), 300 % 256);
    machine.write("exit-code", "-1");
    EXPECT_EQ(RunLine("ARGVDUMP"), 255);
    machine.write("exit-code", "7");
    EXPECT_EQ(RunLine("ARGVDUMP"), 7);
}

// A child ended by a signal has the exit code Windows gives the process it
// stands for: a console control event's default handler exits with
// STATUS_CONTROL_C_EXIT, an exception with its code.
struct SignalCase {
    const char* label;
    int signalNumber;
    uint32_t creationFlags;
    long exitCode;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class ChildEndedBySignal : public SandboxTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(ChildEndedBySignal, HasTheWindowsExitCode) {
    machine.install(ARGV_DUMP, kProgram);
    machine.write("kill-self", std::to_string(GetParam().signalNumber));
    // The child returns 7 if it outlives the signal, so a 7 in the table means that the signal was
    // ignored.
    machine.write("exit-code", "7");
    EXPECT_EQ(RunLine("ARGVDUMP", GetParam().creationFlags), GetParam().exitCode);
    EXPECT_TRUE(machine.exists("processes.log"));
}

// SIGINT, SIGTERM and SIGHUP play the three console events and share one exit code. Abort gives 3,
// the code the Microsoft runtime's abort exits with. In the group cases SIGINT is ignored and the
// child goes on to return 7, while SIGTERM still ends it.
INSTANTIATE_TEST_SUITE_P(
    Table, ChildEndedBySignal,
    testing::Values(SignalCase{"CtrlC", SIGINT, 0, 0xC000013AL},
                    SignalCase{"CtrlBreak", SIGTERM, 0, 0xC000013AL},
                    SignalCase{"ConsoleClosed", SIGHUP, 0, 0xC000013AL},
                    SignalCase{"AccessViolation", SIGSEGV, 0, 0xC0000005L},
                    SignalCase{"Abort", SIGABRT, 0, 3},
                    SignalCase{"Terminated", SIGKILL, 0, 1},
                    // A group of its own starts with Ctrl+C off, and only Ctrl+C.
                    SignalCase{"CtrlCInAGroupOfItsOwn", SIGINT, OS_CREATE_NEW_PROCESS_GROUP, 7},
                    SignalCase{"CtrlBreakInAGroupOfItsOwn", SIGTERM, OS_CREATE_NEW_PROCESS_GROUP, 0xC000013AL}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.label); });

TEST_F(SandboxTest, OnlyAGroupOfItsOwnStartsWithCtrlCOff) {
    machine.install(ARGV_DUMP, kProgram);
    ASSERT_EQ(RunLine("ARGVDUMP"), 0);
    EXPECT_EQ(machine.read("sigint.out"), "caught-by-default");
    // An ignored signal stays ignored across exec, which is how the child starts with Ctrl+C off.
    // The same inheritance would reach later children if the parent were left ignoring SIGINT, so
    // the third run repeats the first.
    ASSERT_EQ(RunLine("ARGVDUMP", OS_CREATE_NEW_PROCESS_GROUP), 0);
    EXPECT_EQ(machine.read("sigint.out"), "ignored");
    // Ours is as it was: the next child shares the Ctrl+C again.
    ASSERT_EQ(RunLine("ARGVDUMP"), 0);
    EXPECT_EQ(machine.read("sigint.out"), "caught-by-default");
}

// The search finds the file, but it cannot be executed because the interpreter on its first line
// does not exist. That has to come back as a failure of the call itself, not as the exit code of a
// child.
TEST_F(SandboxTest, ProgramThatCannotBeExecutedFails) {
    machine.write(kProgram, "#!/nonexistent/interpreter\n");
    EXPECT_EQ(RunLine("ARGVDUMP"), -1);
}

}  // namespace

// The C runtime's own argument vector, as a MinGW build has it beside main's:
// the same arguments, in strings of its own, so that wiping main's leaves
// these to be wiped as well.
TEST(RuntimeArguments, AreTheProcessArgumentsInStringsOfTheirOwn) {
    std::string cmdline;
    FILE* file = fopen("/proc/self/cmdline", "rb");
    ASSERT_NE(file, nullptr);
    for (int c = fgetc(file); c != EOF; c = fgetc(file)) cmdline += static_cast<char>(c);
    fclose(file);
    std::vector<std::string> expected = Split(cmdline);

    int count = 0;
    char** arguments = OsRuntimeArguments(&count);
    ASSERT_NE(arguments, nullptr);
    ASSERT_EQ(count, static_cast<int>(expected.size()));
    for (int i = 0; i < count; ++i) EXPECT_EQ(std::string(arguments[i]), expected[i]) << i;
    EXPECT_EQ(arguments[count], nullptr);
    // main's argv[0] is the string glibc names the program by.
    EXPECT_NE(arguments[0], program_invocation_name);
}
