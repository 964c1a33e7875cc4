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
//   trace            every seam call appends its routine name to
//                    seam-calls.log, one line a call, so that line N is the
//                    call that "* N" and "interrupt N" name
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
const char kTraceForm[] = "trace";

struct Rule {
    char name[kNameBytes];
    unsigned long call;  // 0: every call
    int counter;         // index into callCounts, shared by rules of one name
};

int loaded = 0;
Rule rules[kMaxRules];
int ruleCount = 0;
unsigned long callCounts[kMaxRules];

// The run's seam calls, all routines together, for "* N", "interrupt N"
// and the trace.
unsigned long seamCalls = 0;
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
    if (*line != '\0') return;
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
    // An interrupt on every call would be one interrupt: only "interrupt N".
    if (strcmp(rule.name, kInterruptForm) == 0 && rule.call == 0) return;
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
// interrupt, and tells whether "* N" makes it fail. detail, when given,
// follows the routine's name in the trace (the entry point looked up).
int CountSeamCall(const char* routine, const char* detail) {
    Load();
    unsigned long call = ++seamCalls;
    if (tracing) {
        char line[2 * kNameBytes];
        int hasDetail = detail != nullptr && detail[0] != '\0';
        int written = snprintf(line, sizeof line, "%s%s%s", routine, hasDetail ? " " : "", hasDetail ? detail : "");
        if (written > 0) MachineAppendLine(kTraceFile, line);
    }
    if (NamesCall(kInterruptForm, call)) InterruptRecord();
    return NamesCall(kAnyRoutine, call);
}

int Strikes(const char* key) {
    Load();
    int counter = -1;
    for (int i = 0; i < ruleCount && counter < 0; ++i)
        if (strcmp(rules[i].name, key) == 0) counter = rules[i].counter;
    if (counter < 0) return 0;
    unsigned long call = ++callCounts[counter];
    for (int i = 0; i < ruleCount; ++i)
        if (rules[i].counter == counter && (rules[i].call == 0 || rules[i].call == call))
            return 1;
    return 0;
}

}  // namespace

int FaultStrikes(const char* routine) {
    int any = CountSeamCall(routine, nullptr);
    // The routine's own count goes on even when "* N" strikes first.
    int named = Strikes(routine);
    return any || named;
}

int FaultStrikesEntryPoint(const char* entryName) {
    int any = CountSeamCall(kEntryPointRoutine, entryName);
    int plain = Strikes(kEntryPointRoutine);
    char key[kNameBytes];
    int needed = snprintf(key, sizeof key, "%s:%s", kEntryPointRoutine, entryName ? entryName : "");
    int qualified = needed > 0 && static_cast<size_t>(needed) < sizeof key && Strikes(key);
    return any || plain || qualified;
}

void FaultsReset(void) {
    loaded = 0;
    ruleCount = 0;
    seamCalls = 0;
    tracing = 0;
}
