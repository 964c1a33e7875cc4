// Faults on demand: the machine's file "faults" makes chosen calls of the
// seam fail, so that a test can break any step of a run, one call after the
// other. Windows has nothing like it; it stands in for the many ways the
// real calls fail (access denied, a service that will not stop, ...) and for
// the Ctrl+C that can arrive between any two of them.
//
// Lines, read once per process (and again after SandboxReset):
//   <Routine> <N>    the Nth call of that routine fails (counting from 1)
//   <Routine> *      every call fails
//   OsFindEntryPoint:<EntryName> <N> or *   the same, counting only the
//                    look-ups of that entry point
//   * <N>            the Nth seam call of the run fails, whatever routine
//                    it is (every routine counts here once per call)
//   interrupt <N>    an interrupt is recorded just before the Nth seam call,
//                    as the signal handler would record it; the call then
//                    goes on as usual
//   close <N>        the console is closed just before the Nth seam call:
//                    as "interrupt N", and from then on OsConsoleClosing
//                    answers 1 (the call goes on, a box it shows ends at
//                    once as refused)
//   end <N>          the process ends at once just before the Nth seam call,
//                    which never happens (nor is it traced): no handler, no
//                    unwind, no atexit routine, no leak log, exit code 1, as
//                    TerminateProcess on itself. It stands for a power cut
//                    as well: every file of OsCreateNewFile or
//                    OsOpenFileForUpdate (open or closed) loses what was
//                    written to it since its last OsFlushFile
//                    (unflushed.cpp)
//   end-in-tool <N>  at the Nth OsRunAndWait call (every call counts), once
//                    the child has been started and let go, the process
//                    ends as for "end N" while the child runs on; the child
//                    is told (child_exit.h) to wait a few hundred
//                    milliseconds before its work, so that whatever does
//                    not wait for it is overtaken. A call whose child is
//                    refused, or that fails before it starts one, does
//                    not end the process
//   trace            every seam call appends its routine name to
//                    seam-calls.log (with the entry point looked up, or the
//                    file's name for a call on a journal handle: "OsWriteFile
//                    Storeshift.journal"), one line a call, so that line N is the
//                    call that "* N", "interrupt N", "close N" and "end N"
//                    name
//   OsStopService <N> carried-out, OsStartService <N> carried-out (or *)
//                    the request is carried out as usual, but reports
//                    failure: a control that timed out, a service that ended
//                    its process inside its control handler; the same for
//                    OsDeleteFile, OsMoveFileReplacing, OsLinkFile,
//                    OsCopyFile and OsSetFileAttributes: a
//                    filter driver that fails an operation the file system
//                    has made, a network request whose answer is lost
// Routine names are those of platform.h, compared exactly. Blank lines and
// lines starting with '#' are skipped; so is a line that does not parse.
// Several lines may name the same routine (its 2nd and 5th calls fail).
#include "backend.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "machine.h"

namespace {

enum {
    kFaultFileBytes = 16384,
    kMaxRules = 64,
    kNameBytes = 128
};

const char kFaultFile[] = "faults";
const char kTraceFile[] = "seam-calls.log";
const char kEntryPointRoutine[] = "OsFindEntryPoint";
const char kAnyRoutine[] = "*";
const char kInterruptForm[] = "interrupt";
const char kCloseForm[] = "close";
const char kEndForm[] = "end";
const char kEndInToolForm[] = "end-in-tool";
const char kTraceForm[] = "trace";
const char kCarriedOutForm[] = "carried-out";
// The requests that may be acted on whatever they return: a service's, and
// the file calls that change a name or an attribute.
const char* const kRequestRoutines[] = {"OsStopService", "OsStartService", "OsDeleteFile",
                                        "OsMoveFileReplacing", "OsLinkFile", "OsCopyFile", "OsSetFileAttributes"};

struct Rule {
    char name[kNameBytes];
    unsigned long call;  // 0: every call
    int counter;         // index into callCounts, shared by rules of one name
    int carriedOut;      // the call does its work and then reports failure
};

int loaded = 0;
Rule rules[kMaxRules];
int ruleCount = 0;
unsigned long callCounts[kMaxRules];

// The run's seam calls, all routines together, for "* N", "interrupt N",
// "close N", "end N" and the trace.
unsigned long seamCalls = 0;
// The run's OsRunAndWait calls, for "end-in-tool N".
unsigned long runCalls = 0;
int tracing = 0;

int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void ParseLine(char* line) {
    while (IsBlank(*line)) ++line;
    if (*line == '\0' || *line == '#' || ruleCount == kMaxRules) return;
    char* name = line;
    while (*line && !IsBlank(*line)) ++line;
    size_t nameLength = static_cast<size_t>(line - name);
    while (IsBlank(*line)) ++line;
    char* when = line;
    while (*line && !IsBlank(*line)) ++line;
    size_t whenLength = static_cast<size_t>(line - when);
    while (IsBlank(*line)) ++line;
    char* how = line;
    while (*line && !IsBlank(*line)) ++line;
    size_t howLength = static_cast<size_t>(line - how);
    while (IsBlank(*line)) ++line;
    if (*line != '\0') return;
    int carriedOut = 0;
    if (howLength != 0) {
        if (howLength != sizeof kCarriedOutForm - 1 || memcmp(how, kCarriedOutForm, howLength) != 0) return;
        for (const char* request : kRequestRoutines)
            if (nameLength == strlen(request) && memcmp(name, request, nameLength) == 0) carriedOut = 1;
        if (!carriedOut) return;
    }
    if (whenLength == 0) {
        if (nameLength == sizeof kTraceForm - 1 && memcmp(name, kTraceForm, nameLength) == 0) tracing = 1;
        return;
    }
    if (nameLength == 0 || nameLength >= kNameBytes) return;

    Rule& rule = rules[ruleCount];
    if (whenLength == 1 && when[0] == '*') {
        rule.call = 0;
    } else {
        char* end = nullptr;
        when[whenLength] = '\0';
        rule.call = strtoul(when, &end, 10);
        if (when[0] == '-' || end != when + whenLength || rule.call == 0) return;
    }
    memcpy(rule.name, name, nameLength);
    rule.name[nameLength] = '\0';
    rule.carriedOut = carriedOut;
    // An interrupt, a close or an end on every call would be one: only
    // "<form> N".
    if ((strcmp(rule.name, kInterruptForm) == 0 || strcmp(rule.name, kCloseForm) == 0 ||
         strcmp(rule.name, kEndForm) == 0 || strcmp(rule.name, kEndInToolForm) == 0) &&
        rule.call == 0)
        return;
    rule.counter = ruleCount;
    for (int i = 0; i < ruleCount; ++i)
        if (strcmp(rules[i].name, rule.name) == 0) rule.counter = rules[i].counter;
    ++ruleCount;
}

void Load(void) {
    if (loaded) return;
    loaded = 1;
    SecretScanArm();
    ruleCount = 0;
    seamCalls = 0;
    runCalls = 0;
    tracing = 0;
    memset(callCounts, 0, sizeof callCounts);
    static char text[kFaultFileBytes];
    long read = MachineReadText(kFaultFile, text, sizeof text);
    // A fault file cut by the buffer would end in a half rule; none apply.
    if (read < 0 || static_cast<size_t>(read) >= sizeof text - 1) return;
    char* line = text;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        ParseLine(line);
        line = end ? end + 1 : nullptr;
    }
}

// Whether a rule of that name names this call number; counted by nobody.
int NamesCall(const char* name, unsigned long call) {
    for (int i = 0; i < ruleCount; ++i)
        if (strcmp(rules[i].name, name) == 0 && (rules[i].call == 0 || rules[i].call == call))
            return 1;
    return 0;
}

// Counts one seam call of the run: traces it, records a scheduled
// interrupt or close, and tells whether "* N" makes it fail. detail, when given,
// follows the routine's name in the trace (the entry point looked up).
int CountSeamCall(const char* routine, const char* detail) {
    Load();
    SecretScanReturnedFrames(routine);
    unsigned long call = ++seamCalls;
    if (NamesCall(kEndForm, call)) EndProcessNow();
    if (tracing) {
        char line[2 * kNameBytes];
        int hasDetail = detail != nullptr && detail[0] != '\0';
        int written = snprintf(line, sizeof line, "%s%s%s", routine, hasDetail ? " " : "", hasDetail ? detail : "");
        if (written > 0) MachineAppendLine(kTraceFile, line);
    }
    if (NamesCall(kInterruptForm, call)) InterruptRecord();
    if (NamesCall(kCloseForm, call)) CloseRecord();
    return NamesCall(kAnyRoutine, call);
}

// Counts a call under key: kNoFault, kFails, or kCarriedOut when only
// carried-out rules name it.
int Strikes(const char* key) {
    Load();
    int counter = -1;
    for (int i = 0; i < ruleCount && counter < 0; ++i)
        if (strcmp(rules[i].name, key) == 0) counter = rules[i].counter;
    if (counter < 0) return kNoFault;
    unsigned long call = ++callCounts[counter];
    int outcome = kNoFault;
    for (int i = 0; i < ruleCount; ++i) {
        if (rules[i].counter != counter || (rules[i].call != 0 && rules[i].call != call)) continue;
        if (!rules[i].carriedOut) return kFails;
        outcome = kCarriedOut;
    }
    return outcome;
}

// The error a real call of that routine plausibly fails with, for a
// failure the fault file makes: a denied open, a timed-out service request,
// a program or library that is not found, a full disk for a write.
struct FaultError {
    const char* routine;
    uint32_t code;
};

const FaultError kFaultErrors[] = {
    {"OsOpenMachineKey", kErrorAccessDenied},
    {"OsQueryValue", kErrorFileNotFound},
    {"OsOpenServiceManager", kErrorAccessDenied},
    {"OsOpenService", kErrorAccessDenied},
    {"OsQueryServiceStatus", kErrorAccessDenied},
    {"OsStopService", kErrorServiceRequestTimeout},
    {"OsStartService", kErrorServiceRequestTimeout},
    {"OsDeleteFile", kErrorAccessDenied},
    {"OsFileExists", kErrorAccessDenied},
    {"OsFileAttributes", kErrorAccessDenied},
    {"OsSetFileAttributes", kErrorAccessDenied},
    {"OsOpenFileExclusive", kErrorSharingViolation},
    {"OsReadProfileString", kErrorFileNotFound},
    {"OsWideToAnsi", kErrorNoUnicodeTranslation},
    {"OsRunAndWait", kErrorFileNotFound},
    {"OsLoadLibrary", kErrorModNotFound},
    {"OsFindEntryPoint", kErrorProcNotFound},
    {"OsLoadString", kErrorResourceNameNotFound},
    {"OsProgramPath", kErrorInsufficientBuffer},
    {"OsTempFolder", kErrorInsufficientBuffer},
    {"OsWindowsVersion", kErrorInsufficientBuffer},
    {"OsOpenForAppend", kErrorAccessDenied},
    {"OsCreateFile", kErrorAccessDenied},
    {"OsWriteFile", kErrorDiskFull},
    {"OsReadFile", kErrorGenFailure},
    {"OsFileSize", kErrorInvalidHandle},
    {"OsMoveFileReplacing", kErrorAccessDenied},
    {"OsLinkFile", kErrorInvalidFunction},
    {"OsCopyFile", kErrorAccessDenied},
    {"OsCreateNewFile", kErrorAccessDenied},
    {"OsOpenFileForUpdate", kErrorSharingViolation},
    {"OsFlushFile", kErrorGenFailure},
    {"OsTruncateFile", kErrorDiskFull},
    {"OsWaitForProcessEnd", kErrorAccessDenied},
};

void LeaveFaultError(const char* routine) {
    for (const FaultError& entry : kFaultErrors) {
        if (strcmp(entry.routine, routine) == 0) {
            ErrorFail(entry.code);
            return;
        }
    }
    ErrorFail(kErrorGenFailure);
}

}  // namespace

int FaultStrikes(const char* routine) {
    return FaultStrikesRequest(routine) != kNoFault;
}

int FaultStrikesRequest(const char* routine) {
    int any = CountSeamCall(routine, nullptr);
    // The routine's own count goes on even when "* N" strikes first; a plain
    // failure, which changes nothing, wins over one carried out.
    int named = Strikes(routine);
    int outcome = any ? kFails : named;
    if (outcome != kNoFault) LeaveFaultError(routine);
    return outcome;
}

int FaultStrikesOnFile(const char* routine, const char* fileName) {
    int any = CountSeamCall(routine, fileName);
    int named = Strikes(routine);
    int outcome = any ? kFails : named;
    if (outcome != kNoFault) LeaveFaultError(routine);
    return outcome != kNoFault;
}

int FaultStrikesEntryPoint(const char* entryName) {
    int any = CountSeamCall(kEntryPointRoutine, entryName);
    int plain = Strikes(kEntryPointRoutine) != kNoFault;
    char key[kNameBytes];
    int needed = snprintf(key, sizeof key, "%s:%s", kEntryPointRoutine, entryName ? entryName : "");
    int qualified = needed > 0 && static_cast<size_t>(needed) < sizeof key && Strikes(key) != kNoFault;
    if (any || plain || qualified) LeaveFaultError(kEntryPointRoutine);
    return any || plain || qualified;
}

int FaultEndsInTool(void) {
    Load();
    return NamesCall(kEndInToolForm, ++runCalls);
}

void FaultsReset(void) {
    loaded = 0;
    ruleCount = 0;
    seamCalls = 0;
    runCalls = 0;
    tracing = 0;
}
