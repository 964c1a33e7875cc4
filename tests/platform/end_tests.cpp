// A process ended without warning ("end N", "end-in-tool N"), a child held
// before it runs (OsRunAndWait's started callback), and the wait for a
// process that is not ours (OsWaitForProcessEnd).
#include <gtest/gtest.h>

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_exit.h"
#include "machine_folder.h"
#include "platform.h"
#include "sandbox.h"

namespace {

const char kProgram[] = "drive_c/Windows/System32/ARGVDUMP.exe";
const char kJournal[] = "drive_c/Data/run.journal";

// Runs the end driver in mode, with a further argument where one is given;
// its exit code (-1 when a signal ended it) and its process id.
int RunDriver(const char* mode, pid_t* driver = nullptr, const char* further = nullptr) {
    std::string command = END_DRIVER;
    std::string argument = mode;
    std::string next = further ? further : "";
    pid_t child = fork();
    if (child == 0) {
        char* argv[] = {command.data(), argument.data(), further ? next.data() : nullptr, nullptr};
        execv(command.c_str(), argv);
        _exit(127);
    }
    if (driver) *driver = child;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The NUL-separated argv[] that ARGVDUMP records.
std::vector<std::string> Split0(const std::string& bytes) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0') continue;
        parts.push_back(bytes.substr(start, i - start));
        start = i + 1;
    }
    return parts;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The start time /proc gives the process, read here on our own: what the
// creation time handed to `started` must be.
uint64_t StartTicks(pid_t process) {
    std::ifstream in("/proc/" + std::to_string(process) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22) return std::stoull(field);
    return 0;
}

const std::vector<std::string> kJournalCalls = {
    "OsCreateNewFile", "OsWriteFile", "OsFlushFile",    "OsWriteFile",    "OsCloseFile",  "OsOpenFileForUpdate",
    "OsWriteFile",     "OsFlushFile", "OsReadFile",     "OsWriteFile",    "OsTruncateFile", "OsRunAndWait",
    "OsCloseFile"};

struct EndCase {
    int call;             // "end <call>"; past the last call: none ends it
    const char* journal;  // what the journal holds afterwards; null: no file
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << "end " << c.call; }

class EndAtCall : public SandboxTest, public testing::WithParamInterface<EndCase> {};

// The run stops just before the call named, which never happens, nor does
// anything after it; what was written since the last flush is gone,
// whether its handle is still open or was closed, overwritten bytes
// included. A run that is not ended keeps every byte, flushed or not.
TEST_P(EndAtCall, StopsThereAndLosesWhatWasNotFlushed) {
    const EndCase& c = GetParam();
    const int calls = static_cast<int>(kJournalCalls.size());
    machine.makeFolder("drive_c/Data");
    machine.install(ARGV_DUMP, kProgram);
    machine.write("faults", "trace\nend " + std::to_string(c.call) + "\n");
    bool ended = c.call <= calls;
    EXPECT_EQ(RunDriver("journal"), ended ? 1 : 0);
    int made = ended ? c.call - 1 : calls;
    std::vector<std::string> expected(kJournalCalls.begin(), kJournalCalls.begin() + made);
    std::vector<std::string> traced;
    // A call on a journal handle is traced with the file's name; the
    // routines are what is compared.
    if (machine.exists("seam-calls.log"))
        for (const std::string& line : Lines(machine.read("seam-calls.log"))) traced.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(machine.exists("done.out"), !ended);
    // No handler and no atexit routine ran: the handle a run held is not
    // logged as a leak, as Windows frees it silently.
    EXPECT_FALSE(machine.exists("handle-leaks.log"));
    EXPECT_EQ(machine.exists("argv.out"), made >= 12);
    if (c.journal) {
        EXPECT_EQ(machine.read(kJournal), c.journal);
    } else {
        EXPECT_FALSE(machine.exists(kJournal));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, EndAtCall,
                         testing::Values(EndCase{1, nullptr}, EndCase{2, ""}, EndCase{3, ""}, EndCase{4, "one;"},
                                         EndCase{5, "one;"}, EndCase{6, "one;"}, EndCase{7, "one;"},
                                         EndCase{8, "one;"}, EndCase{9, "ONE;two;"}, EndCase{10, "ONE;two;"},
                                         EndCase{11, "ONE;two;"}, EndCase{12, "ONE;two;"},
                                         EndCase{13, "ONE;two;"}, EndCase{14, "ONE;"}),
                         [](const testing::TestParamInfo<EndCase>& info) {
                             return "End" + std::to_string(info.param.call);
                         });

TEST_F(SandboxTest, EndOnEveryCallIsNoRule) {
    machine.makeFolder("drive_c/Data");
    machine.install(ARGV_DUMP, kProgram);
    machine.write("faults", "end *\nend 0\nend-in-tool *\nend x\n");
    EXPECT_EQ(RunDriver("journal"), 0);
    EXPECT_EQ(machine.read(kJournal), "ONE;");
}

// The run ends while its tool runs on: the tool, told to be slow, does its
// work after the run has gone (its parent is another by then), and a wait
// for it by process id and creation time returns once it has ended.
TEST_F(SandboxTest, EndInToolLeavesTheToolRunningUntilItEnds) {
    machine.install(ARGV_DUMP, kProgram);
    machine.write("faults", "end-in-tool 1\n");
    pid_t driver = 0;
    EXPECT_EQ(RunDriver("tool", &driver), 1);
    EXPECT_FALSE(machine.exists("done.out"));
    std::istringstream started(machine.read("started.out"));
    uint32_t tool = 0;
    uint64_t creationTime = 0;
    ASSERT_TRUE(started >> tool >> creationTime);
    EXPECT_EQ(OsWaitForProcessEnd(tool, creationTime), 1);
    EXPECT_EQ(Split0(machine.read("argv.out")), std::vector<std::string>{"ARGVDUMP"});
    EXPECT_NE(machine.read("parent.out"), std::to_string(driver));
    EXPECT_GE(std::stol("0" + machine.read("delay.out")), 100) << "told to be slow";
    EXPECT_EQ(machine.read("processes.log"), "ARGVDUMP\n");
}

TEST_F(SandboxTest, EndInToolNamesOnlyItsCall) {
    machine.install(ARGV_DUMP, kProgram);
    machine.write("faults", "end-in-tool 2\n");
    pid_t driver = 0;
    EXPECT_EQ(RunDriver("tool", &driver), 0);
    EXPECT_TRUE(machine.exists("done.out"));
    // An ordinary child is not slowed down: it ran while its parent waited.
    EXPECT_EQ(machine.read("delay.out"), "");
    EXPECT_EQ(machine.read("parent.out"), std::to_string(driver));
}

uint32_t startedId = 0;
uint64_t startedTime = 0;
uint64_t startedTicks = 0;
std::string startedExe;
bool programRanBeforeStarted = false;
int startedAnswer = 1;
bool startedLooksLate = false;
bool startedInterrupts = false;

std::string ExeOf(pid_t process) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/exe", error).string();
}

std::string* startedMachineRoot = nullptr;

int Started(uint32_t processId, uint64_t creationTime) {
    // Time for a child that was not held to show it has run.
    struct timespec pause = {0, 100 * 1000 * 1000};
    if (startedLooksLate) nanosleep(&pause, nullptr);
    if (startedInterrupts) kill(static_cast<pid_t>(processId), SIGINT);
    startedId = processId;
    startedTime = creationTime;
    startedTicks = StartTicks(static_cast<pid_t>(processId));
    startedExe = ExeOf(static_cast<pid_t>(processId));
    programRanBeforeStarted = std::filesystem::exists(*startedMachineRoot + "/argv.out");
    return startedAnswer;
}

class StartedCallback : public SandboxTest {
protected:
    void SetUp() override {
        machine.install(ARGV_DUMP, kProgram);
        root = machine.root();
        startedMachineRoot = &root;
        startedId = 0;
        startedTime = 0;
        startedTicks = 0;
        startedExe.clear();
        programRanBeforeStarted = false;
        startedAnswer = 1;
        startedLooksLate = false;
        startedInterrupts = false;
    }
    long Run(uint32_t creationFlags = 0) {
        char line[] = "ARGVDUMP x";
        uint32_t exitCode = 12345;
        if (!OsRunAndWait(line, creationFlags, Started, &exitCode)) return -1;
        return static_cast<long>(exitCode);
    }
    std::string root;
};

// The child exists, with the id and creation time handed over (its start
// time in /proc), but has not run the program: it is still an image of
// this process.
TEST_F(StartedCallback, IsHandedTheChildBeforeItRuns) {
    machine.write("exit-code", "7");
    startedLooksLate = true;
    EXPECT_EQ(Run(), 7);
    EXPECT_NE(startedId, 0u);
    EXPECT_NE(startedTime, 0u);
    EXPECT_EQ(startedTime, startedTicks);
    EXPECT_FALSE(programRanBeforeStarted);
    EXPECT_EQ(startedExe, ExeOf(getpid()));
    EXPECT_EQ(Split0(machine.read("argv.out")), (std::vector<std::string>{"ARGVDUMP", "x"}));
    // Ended and reaped: nobody's id now, or another's.
    EXPECT_EQ(OsWaitForProcessEnd(startedId, startedTime), 1);
}

// A refusal ends the child unrun: the program changed nothing in the
// machine, the call fails, and the process has gone (reaped). A call whose
// child is refused does not end the process either.
TEST_F(StartedCallback, RefusalEndsTheChildUnrun) {
    machine.write("faults", "end-in-tool 1\n");
    startedAnswer = 0;
    std::set<std::string> before;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) before.insert(entry.path());
    EXPECT_EQ(Run(), -1);
    ASSERT_NE(startedId, 0u);
    std::set<std::string> after;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) after.insert(entry.path());
    before.insert(root + "/processes.log");  // the start is logged before it is tried
    EXPECT_EQ(after, before);
    EXPECT_EQ(kill(static_cast<pid_t>(startedId), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The next call runs as usual.
    startedAnswer = 1;
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(machine.exists("argv.out"));
}

// The failed first call is the first for "end-in-tool" too: the second runs
// as usual (were it counted as the first, this process would end here).
TEST_F(StartedCallback, AFailedCallCountsForEndInTool) {
    machine.write("faults", "OsRunAndWait 1\nend-in-tool 1\n");
    EXPECT_EQ(Run(), -1);
    EXPECT_EQ(startedId, 0u);
    EXPECT_EQ(Run(), 0);
    EXPECT_NE(startedId, 0u);
}

// A Ctrl+C that reaches the child while it is held ends it, unrun, with the
// code of the console's default handler; in a group of its own it starts
// with Ctrl+C off and runs.
TEST_F(StartedCallback, CtrlCWhileHeldEndsTheChildUnlessCtrlCIsOff) {
    startedInterrupts = true;
    EXPECT_EQ(Run(), 0xC000013AL);
    EXPECT_FALSE(machine.exists("argv.out"));
    EXPECT_EQ(Run(OS_CREATE_NEW_PROCESS_GROUP), 0);
    EXPECT_EQ(machine.read("sigint.out"), "ignored");
}

// Ctrl+C turned off here stays off in the child, as on Windows, where the
// child inherits it.
TEST_F(StartedCallback, CtrlCTurnedOffHereStaysOffInTheChild) {
    struct sigaction ignore;
    struct sigaction ours;
    memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGINT, &ignore, &ours), 0);
    startedInterrupts = true;
    long result = Run();
    sigaction(SIGINT, &ours, nullptr);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(machine.read("sigint.out"), "ignored");
}

TEST_F(StartedCallback, KeepsCtrlCOffInAGroupOfItsOwn) {
    EXPECT_EQ(Run(OS_CREATE_NEW_PROCESS_GROUP), 0);
    EXPECT_EQ(machine.read("sigint.out"), "ignored");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(machine.read("sigint.out"), "caught-by-default");
}

// The wait a slowed child makes is at least the one it is told; none when
// it is told none it can read.
TEST_F(SandboxTest, StartDelayWaitsAsLongAsTold) {
    struct timespec before;
    struct timespec after;
    setenv(SANDBOX_START_DELAY_VARIABLE, "150", 1);
    clock_gettime(CLOCK_MONOTONIC, &before);
    SandboxChildStartDelay();
    clock_gettime(CLOCK_MONOTONIC, &after);
    unsetenv(SANDBOX_START_DELAY_VARIABLE);
    long elapsed = (after.tv_sec - before.tv_sec) * 1000 + (after.tv_nsec - before.tv_nsec) / 1000000;
    EXPECT_GE(elapsed, 150);
}

// A child that exists but has not yet ended, and children in every other
// state: the wait returns 1 once the process is gone, at once for a
// process that is not the one named.
TEST_F(SandboxTest, WaitForProcessEndTellsEndedFromRunning) {
    EXPECT_EQ(OsWaitForProcessEnd(0, 0), 1);
    EXPECT_EQ(OsWaitForProcessEnd(0xFFFFFFFFu, 0), 1);
    // Our own id with another creation time: a reused id, another process.
    EXPECT_EQ(OsWaitForProcessEnd(static_cast<uint32_t>(getpid()), StartTicks(getpid()) + 1), 1);

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t running = fork();
    if (running == 0) {
        close(gate[1]);
        char byte;
        while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
        }
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, nullptr);
        _exit(0);
    }
    close(gate[0]);
    uint64_t runningStart = StartTicks(running);
    close(gate[1]);  // lets it go: it ends a little later
    EXPECT_EQ(OsWaitForProcessEnd(static_cast<uint32_t>(running), runningStart), 1);
    siginfo_t info;
    memset(&info, 0, sizeof info);
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(running), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, running) << "the wait returned before the process ended";
    // A zombie has ended: its exit code could be read.
    EXPECT_EQ(OsWaitForProcessEnd(static_cast<uint32_t>(running), runningStart), 1);
    waitpid(running, nullptr, 0);
    // Reaped: the id is nobody's.
    EXPECT_EQ(OsWaitForProcessEnd(static_cast<uint32_t>(running), runningStart), 1);
}

// The scan for secrets left in memory finds one that is there: the
// driver's own argument, which its stack holds until it exits.
TEST_F(SandboxTest, SecretScanFindsASecretLeftInTheStack) {
    machine.install(ARGV_DUMP, kProgram);
    machine.write("memory-secrets", "733363726574576f7264\n");  // s3cretWord
    EXPECT_EQ(RunDriver("tool", nullptr, "ARGVDUMP s3cretWord"), 0);
    std::vector<std::string> scans = Lines(machine.read("memory-scan.log"));
    ASSERT_EQ(scans.size(), 1u);
    EXPECT_EQ(scans[0].rfind("scanned ", 0), 0u) << scans[0];
    std::string found = machine.read("secrets-left.log");
    EXPECT_NE(found.find("secret as narrow text in the stack at +0x"), std::string::npos) << found;
}

}  // namespace
