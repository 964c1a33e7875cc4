#include "step_map.h"

#include <sstream>

namespace {

// The switch-over, shared by both directions from the stop on.
#define STOP_STEP(unwind) {"stop the service", "OsOpenServiceManager", "STOP_FAILED", kFailsWhilePending, unwind, true}
#define CREDENTIALS_STEP \
    {"read the stored credentials", "OsWideToAnsi", "CREDENTIALS_UNUSABLE", kPassesOn, kUnwinds, false}
// It opens with the look for the incoming DSN file.
#define SWAP_STEP {"swap the DSN files", "OsFileExists", "REPLACE_DSN_FAILED", kNextStep, kUnwinds, false}
// It opens with its three journal records (the user name passed, where it
// came from, the undo about to be owed), each written and flushed.
#define CONFIG_STEP                                                                                          \
    {"reconfigure (STORECTL CONFIG)", "OsWriteFile OsFlushFile OsWriteFile OsFlushFile OsWriteFile OsFlushFile " \
     "OsRunAndWait", "CONFIG_FAILED", kFailsTheStep, kUnwinds, false}
#define START_STEP {"start the service", "OsOpenServiceManager", "START_FAILED", kFailsUntilLineEnd, kUnwinds, true}
// With /LHCONMSDE and in a revert: the record of the CONFIG undo, then the
// cache switch's own, written and flushed before the rebuild. It has the
// start's box.
#define JOURNAL_WRITE "OsWriteFile:Storeshift.journal "
#define CACHE_STEP                                                                                           \
    {"switch the local host cache", JOURNAL_WRITE JOURNAL_WRITE "OsFlushFile:Storeshift.journal", "START_FAILED", \
     kNextStep, kUnwinds, false, true}
#define BOX_OPENER "OsLoadString OsLoadString OsMessageBox"

// main's own steps before the workflow; a fault there changes nothing or
// shows main's boxes, an interrupt leads to the confirmation's abort.
#define MAIN_STEPS                                                                              \
    {"start up", "OsSetConsoleLocale", "", kAborts, kNoUnwind, false},                          \
    {"bind the support library", "OsLoadLibrary", "SUPPORT_LIBRARY", kAborts, kNoUnwind, false}, \
    {"read the active DSN path", "OsOpenMachineKey", "NO_ACTIVE_DSN", kAborts, kNoUnwind, false},             \
    {"look for an earlier run's journal", "OsOpenFileForUpdate", "JOURNAL_HELD", kAborts, kNoUnwind, false}

const std::vector<Step> kForward = {
    MAIN_STEPS,
    {"confirm", BOX_OPENER, "ABORTED", kAborts, kNoUnwind, false},
    {"check for Access", "OsOpenMachineKey", "NOT_ACCESS", kAborts, kNoUnwind, false},
    {"create the database", "OsCreateNewFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    STOP_STEP(kUnwinds),
    CREDENTIALS_STEP,
    {"copy the data (STORECTL MIGRATE)", "OsRunAndWait", "MIGRATE_FAILED", kFailsTheStep, kUnwinds, false},
    SWAP_STEP,
    CONFIG_STEP,
    CACHE_STEP,
    START_STEP,
    {"show the completion", BOX_OPENER, "MIGRATED", kCompletes, kNoUnwind, false},
};

// The same with the question before an existing database is deleted. Once
// it is deleted, an interrupt fails the creation.
const std::vector<Step> kForwardOverExisting = {
    MAIN_STEPS,
    {"confirm", BOX_OPENER, "ABORTED", kAborts, kNoUnwind, false},
    {"check for Access", "OsOpenMachineKey", "NOT_ACCESS", kAborts, kNoUnwind, false},
    {"agree to overwrite", BOX_OPENER, "ABORTED", kAborts, kNoUnwind, false},
    // The deletion makes no seam call; the run log's line for it is the
    // first call after it.
    {"delete the existing database", "OsWriteFile OsCreateNewFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    {"create the database", "OsCreateNewFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    STOP_STEP(kUnwinds),
    CREDENTIALS_STEP,
    {"copy the data (STORECTL MIGRATE)", "OsRunAndWait", "MIGRATE_FAILED", kFailsTheStep, kUnwinds, false},
    SWAP_STEP,
    CONFIG_STEP,
    CACHE_STEP,
    START_STEP,
    {"show the completion", BOX_OPENER, "MIGRATED", kCompletes, kNoUnwind, false},
};

// A revert's stop is its first change: when it fails, the journal holds its
// undo only if the stop was under way.
const std::vector<Step> kRevert = {
    MAIN_STEPS,
    {"check the Access DSN file", "OsReadProfileString", "ACCESS_DSN_UNREADABLE", kAborts, kNoUnwind, false},
    {"agree to revert", BOX_OPENER, "ABORTED", kAborts, kNoUnwind, false},
    STOP_STEP(kMayUnwind),
    CREDENTIALS_STEP,
    SWAP_STEP,
    CONFIG_STEP,
    CACHE_STEP,
    START_STEP,
    {"show the completion", BOX_OPENER, "REVERTED", kCompletes, kNoUnwind, false},
};

std::vector<std::string> Words(const char* text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool OpensAt(const std::vector<std::string>& trace, size_t at, const std::vector<std::string>& opener) {
    if (at + opener.size() > trace.size()) return false;
    for (size_t i = 0; i < opener.size(); ++i) {
        size_t colon = opener[i].find(':');
        if (colon == std::string::npos ? RoutineOfCall(trace[at + i]) != opener[i]
                                       : trace[at + i] != opener[i].substr(0, colon) + " " + opener[i].substr(colon + 1))
            return false;
    }
    return true;
}

// Where the opener next begins at or after from; trace.size() when it does not.
size_t NextOpening(const std::vector<std::string>& trace, size_t from, const char* opener) {
    std::vector<std::string> words = Words(opener);
    size_t at = from;
    while (at < trace.size() && !OpensAt(trace, at, words)) ++at;
    return at;
}

}  // namespace

std::string RoutineOfCall(const std::string& traceLine) {
    return traceLine.substr(0, traceLine.find(' '));
}

const std::vector<Step>& StepsOf(RunShape shape) {
    if (shape == kRevertShape) return kRevert;
    if (shape == kForwardOverExistingShape) return kForwardOverExisting;
    return kForward;
}

std::vector<int> MapCallsToSteps(const std::vector<std::string>& trace, const std::vector<Step>& steps,
                                 std::string* problem) {
    // Each step's first call; trace.size() for an optional step that is absent.
    std::vector<size_t> begins;
    size_t from = 0;
    for (size_t index = 0; index < steps.size(); ++index) {
        const Step& step = steps[index];
        size_t at = NextOpening(trace, from, step.opener);
        if (step.optional) {
            size_t next = index + 1 < steps.size() ? NextOpening(trace, from, steps[index + 1].opener) : trace.size();
            if (at >= next) {
                begins.push_back(trace.size());
                continue;
            }
        }
        if (at >= trace.size() || (begins.empty() && at != 0)) {
            *problem = std::string("the trace has no step \"") + step.name + "\" (" + step.opener + ") after call " +
                       std::to_string(from);
            return {};
        }
        begins.push_back(at);
        from = at + 1;
    }
    std::vector<int> stepOf(trace.size(), 0);
    for (size_t step = 0; step < begins.size(); ++step) {
        if (begins[step] >= trace.size()) continue;
        size_t end = trace.size();
        for (size_t later = step + 1; later < begins.size(); ++later)
            if (begins[later] < trace.size()) {
                end = begins[later];
                break;
            }
        for (size_t call = begins[step]; call < end; ++call) stepOf[call] = static_cast<int>(step);
    }
    return stepOf;
}
