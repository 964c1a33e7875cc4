// Stand-in for the product's maintenance tool STORECTL, with the two commands
// the utility runs:
//   STORECTL MIGRATE /SRCDSN:<dsn> /DSTDSN:<dsn> [/AUTO] [/SRCUSER:<u> /SRCPWD:<p>]
//   STORECTL CONFIG /DSN:<dsn> [/USER:<u> /PWD:<p>]
// It gets its arguments as a Windows program does (the C runtime has already
// taken the quotes off) and reads them in the ANSI code page. It prints
// nothing, so that the console the utility shares with it shows only the
// utility's output, and leaves every trace in the state folder:
//   storectl-runs.log   one line a run, tab-separated, in UTF-8: the command,
//                       its arguments with every password value masked, then
//                       "user=<name as given>" or "user=(none)",
//                       "password=(none)|empty|matches|differs" (compared with
//                       the product's stored password), "exit=<code>"
//   storectl-exits.txt  scripted exit codes: "MIGRATE 1" (every MIGRATE),
//                       "CONFIG#2 1" (the second CONFIG); a scripted run does
//                       no work. Scripted words instead of a code:
//                       "interrupt" presses Ctrl+C on the shared console
//                       and, unless Ctrl+C is off in this process (a group
//                       of its own), is ended by it (STATUS_CONTROL_C_EXIT,
//                       no run recorded); when it goes on, it does the work
//                       as usual. "interrupt-and-finish" turns Ctrl+C off
//                       for itself first, as a tool that catches it, presses
//                       it and does the work. "ended-by-ctrl-c" does the work,
//                       records its run with exit=3221225786 and ends as a
//                       Ctrl+C that reached it alone would (no other process
//                       sees one): a tool cut short after its last write.
//                       "close-console" records its run with
//                       exit=3221225786 and closes the shared console, which
//                       ends this program too, before any work
// Told to (the sandbox's fault form "end-in-tool N"), it waits a few hundred
// milliseconds before anything else, standing for a tool still at work when
// the run that started it has ended.
// Exit codes of its own: 0 done, 1 unknown command or option, 2 a DSN file
// that cannot be read or names no database it knows, 3 a database that
// cannot be reached, 4 the work could not be written, 9 no machine.
#include <string>
#include <vector>

#include "common/data_file.h"
#include "common/dsn_file.h"
#include "common/secrets.h"
#include "common/state_folder.h"
#include "common/testbed_os.h"
#include "common/text.h"

#define TESTBED_STORECTL_RUNS_FILE "storectl-runs.log"
#define TESTBED_STORECTL_EXITS_FILE "storectl-exits.txt"

namespace {

const int kExitDone = 0;
const int kExitUsage = 1;
const int kExitBadDsn = 2;
const int kExitUnreachable = 3;
const int kExitNotWritten = 4;
const int kExitNoMachine = 9;
// STATUS_CONTROL_C_EXIT, as the runs log records it.
const unsigned long kExitControlC = 0xC000013Aul;

const char kPasswordMask[] = "********";
const char kAccessDriverLibrary[] = TESTBED_PRODUCT_FOLDER "\\TarnAccess.dll";
const char kMsdeDriverLibrary[] = TESTBED_PRODUCT_FOLDER "\\TarnMsde.dll";

struct Options {
    std::string command;  // upper case
    bool valid = true;    // no unknown option
    bool haveSource = false, haveTarget = false, haveDsn = false;
    bool haveUser = false, havePassword = false;
    std::string source, target, dsn, user, password;
};

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Takes the value of "/NAME:value" when argument starts with option.
bool TakeOption(const std::string& argument, const char* option, bool* seen, std::string* value) {
    if (!TestbedStartsWithNoCase(argument, option)) return false;
    *seen = true;
    *value = argument.substr(std::string(option).size());
    return true;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    options.command = argc > 1 ? UpperAscii(argv[1]) : std::string();
    const bool migrate = options.command == "MIGRATE";
    for (int i = 2; i < argc; ++i) {
        std::string argument = TestbedArgumentText(argv[i]);
        bool known = migrate ? (TakeOption(argument, "/SRCDSN:", &options.haveSource, &options.source) ||
                                TakeOption(argument, "/DSTDSN:", &options.haveTarget, &options.target) ||
                                TakeOption(argument, "/SRCUSER:", &options.haveUser, &options.user) ||
                                TakeOption(argument, "/SRCPWD:", &options.havePassword, &options.password) ||
                                TestbedSameNoCase(argument, "/AUTO"))
                             : (TakeOption(argument, "/DSN:", &options.haveDsn, &options.dsn) ||
                                TakeOption(argument, "/USER:", &options.haveUser, &options.user) ||
                                TakeOption(argument, "/PWD:", &options.havePassword, &options.password));
        if (!known) options.valid = false;
    }
    return options;
}

// An argument as it may be recorded: the value of any option whose name ends
// in "PWD" is masked, an empty one stays empty.
std::string Recordable(const std::string& argument) {
    size_t colon = argument.find(':');
    if (colon == std::string::npos || !TestbedEndsWithNoCase(argument.substr(0, colon), "PWD") ||
        colon + 1 == argument.size())
        return TestbedEscapeControls(argument);
    return TestbedEscapeControls(argument.substr(0, colon + 1)) + kPasswordMask;
}

std::string PasswordState(const Options& options) {
    if (!options.havePassword) return "(none)";
    if (options.password.empty()) return "empty";
    std::string stored;
    bool matches = TestbedLoadSecret(TESTBED_PASSWORD_SECRET, &stored) && stored == options.password;
    volatile char* wipe = stored.empty() ? nullptr : &stored[0];
    for (size_t i = 0; wipe && i < stored.size(); ++i) wipe[i] = '\0';
    return matches ? "matches" : "differs";
}

void RecordRun(int argc, char** argv, const Options& options, long long exitCode) {
    std::string line = TestbedEscapeControls(options.command.empty() ? "(none)" : options.command);
    for (int i = 2; i < argc; ++i) line += "\t" + Recordable(TestbedArgumentText(argv[i]));
    line += "\tuser=" + (options.haveUser ? TestbedEscapeControls(options.user) : std::string("(none)"));
    line += "\tpassword=" + PasswordState(options);
    line += "\texit=" + std::to_string(exitCode);
    TestbedRecordLine(TESTBED_STORECTL_RUNS_FILE, line);
}

int ResolveDataFile(const std::string& dsnPath, std::string* dataFile) {
    TestbedDsn dsn;
    if (!TestbedReadDsn(dsnPath.c_str(), &dsn) || dsn.kind == TESTBED_DSN_UNKNOWN) return kExitBadDsn;
    return TestbedDsnDataFile(dsn, dataFile) ? kExitDone : kExitUnreachable;
}

// Copies the records of the source database into the destination database,
// replacing the records the destination held.
int Migrate(const Options& options) {
    if (!options.haveSource || !options.haveTarget) return kExitUsage;
    std::string sourceFile;
    std::string targetFile;
    int resolved = ResolveDataFile(options.source, &sourceFile);
    if (resolved == kExitDone) resolved = ResolveDataFile(options.target, &targetFile);
    if (resolved != kExitDone) return resolved;
    std::string source;
    std::string target;
    if (!TestbedReadFile(sourceFile.c_str(), &source) || !TestbedReadFile(targetFile.c_str(), &target))
        return kExitUnreachable;
    std::string copied = TestbedReplaceRecords(target, TestbedDataFileRecords(source));
    return TestbedWriteFile(targetFile.c_str(), copied, 0) ? kExitDone : kExitNotWritten;
}

// Points the product at the database the DSN names: its driver library and
// the user it signs in with.
int Config(const Options& options) {
    if (!options.haveDsn) return kExitUsage;
    TestbedDsn dsn;
    if (!TestbedReadDsn(options.dsn.c_str(), &dsn) || dsn.kind == TESTBED_DSN_UNKNOWN) return kExitBadDsn;
    std::string dataFile;
    if (!TestbedDsnDataFile(dsn, &dataFile)) return kExitUnreachable;
    const char* driver = dsn.kind == TESTBED_DSN_ACCESS ? kAccessDriverLibrary : kMsdeDriverLibrary;
    if (!TestbedWriteProductValue("DatabaseDriver", driver)) return kExitNotWritten;
    if (!TestbedWriteProductValue("DatabaseUser", options.user.c_str())) return kExitNotWritten;
    return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
    if (!TestbedFindMachine()) return kExitNoMachine;
    // A tool that outlives the run that started it is slower than whatever
    // follows that run (the fault form "end-in-tool N").
    TestbedStartDelay();
    Options options = ParseOptions(argc, argv);
    int exitCode = kExitUsage;
    int occurrence = TestbedCountRecords(TESTBED_STORECTL_RUNS_FILE, options.command + "\t") + 1;
    std::string scripted;
    bool scriptedRun = TestbedScriptedValue(TESTBED_STORECTL_EXITS_FILE, options.command, occurrence, &scripted);
    if (scriptedRun && scripted == "interrupt-and-finish") {
        TestbedIgnoreCtrlC();
        scripted = "interrupt";
    }
    if (scriptedRun && scripted == "close-console") {
        RecordRun(argc, argv, options, static_cast<long long>(kExitControlC));
        TestbedCloseConsole();
    }
    if (scriptedRun && scripted == "interrupt") {
        TestbedInterruptConsole();
        scriptedRun = false;
    }
    bool endAsInterrupted = scriptedRun && scripted == "ended-by-ctrl-c";
    if (endAsInterrupted) scriptedRun = false;
    if (scriptedRun) {
        long code = 0;
        exitCode = TestbedParseInt(scripted, &code) ? static_cast<int>(code) : kExitDone;
    } else if (!options.valid) {
        exitCode = kExitUsage;
    } else if (options.command == "MIGRATE") {
        exitCode = Migrate(options);
    } else if (options.command == "CONFIG") {
        exitCode = Config(options);
    }
    if (endAsInterrupted) {
        RecordRun(argc, argv, options, static_cast<long long>(kExitControlC));
        TestbedEndAsInterrupted();
    }
    RecordRun(argc, argv, options, exitCode);
    // A scripted code may need more than the 8 bits a Linux status keeps.
    TestbedExit(exitCode);
}
