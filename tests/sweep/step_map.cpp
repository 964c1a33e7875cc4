#include "step_map.h"

#include <sstream>

namespace {

// The switch-over, shared by both directions from the stop on.
#define STOP_STEP(unwind) {"stop the service", "OsOpenServiceManager", "STOP_FAILED", kFailsWhilePending, unwind, true}
#define CREDENTIALS_STEP \
    {"read the stored credentials", "OsWideToAnsi", "CREDENTIALS_UNUSABLE", kPassesOn, kUnwinds, false}
// It opens with the look for the incoming DSN file.
#define SWAP_STEP {"swap the DSN files", "OsFileExists", "REPLACE_DSN_FAILED", kNextStep, kUnwinds, false}
#define CONFIG_STEP {"reconfigure (STORECTL CONFIG)", "OsRunAndWait", "CONFIG_FAILED", kFailsTheStep, kUnwinds, false}
#define START_STEP {"start the service", "OsOpenServiceManager", "START_FAILED", kFailsUntilLineEnd, kUnwinds, true}
#define BOX_OPENER "OsLoadString OsLoadString OsMessageBox"

// main's own steps before the workflow; a fault there changes nothing or
// shows main's boxes, an interrupt leads to the confirmation's abort.
#define MAIN_STEPS                                                                              \
    {"start up", "OsSetConsoleLocale", "", kAborts, kNoUnwind, false},                          \
    {"bind the support library", "OsLoadLibrary", "SUPPORT_LIBRARY", kAborts, kNoUnwind, false}, \
    {"read the active DSN path", "OsOpenMachineKey", "NO_ACTIVE_DSN", kAborts, kNoUnwind, false}

const std::vector<Step> kForward = {
    MAIN_STEPS,
    {"confirm", BOX_OPENER, "ABORTED", kAborts, kNoUnwind, false},
    {"check for Access", "OsOpenMachineKey", "NOT_ACCESS", kAborts, kNoUnwind, false},
    {"create the database", "OsDeleteFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    STOP_STEP(kUnwinds),
    CREDENTIALS_STEP,
    {"copy the data (STORECTL MIGRATE)", "OsRunAndWait", "MIGRATE_FAILED", kFailsTheStep, kUnwinds, false},
    SWAP_STEP,
    CONFIG_STEP,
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
    {"delete the existing database", "OsWriteFile OsDeleteFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    {"create the database", "OsDeleteFile", "CREATE_FAILED", kNextStep, kNoUnwind, false},
    STOP_STEP(kUnwinds),
    CREDENTIALS_STEP,
    {"copy the data (STORECTL MIGRATE)", "OsRunAndWait", "MIGRATE_FAILED", kFailsTheStep, kUnwinds, false},
    SWAP_STEP,
    CONFIG_STEP,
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
    for (size_t i = 0; i < opener.size(); ++i)
        if (RoutineOfCall(trace[at + i]) != opener[i]) return false;
    return true;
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
    std::vector<size_t> begins;
    size_t from = 0;
    for (const Step& step : steps) {
        std::vector<std::string> opener = Words(step.opener);
        size_t at = begins.empty() ? 0 : begins.back() + 1;
        while (at < trace.size() && !OpensAt(trace, at, opener)) ++at;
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
        size_t end = step + 1 < begins.size() ? begins[step + 1] : trace.size();
        for (size_t call = begins[step]; call < end; ++call) stepOf[call] = static_cast<int>(step);
    }
    return stepOf;
}
