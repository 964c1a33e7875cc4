// Faults on demand: the machine's file "faults" makes chosen calls of the
// seam fail, so that a test can break any step of a run, one call after the
// other. Windows has nothing like it; it stands in for the many ways the
// real calls fail (access denied, a service that will not stop, ...).
//
// Lines, read once per process (and again after SandboxReset):
//   <Routine> <N>    the Nth call of that routine fails (counting from 1)
//   <Routine> *      every call fails
//   OsFindEntryPoint:<EntryName> <N> or *   the same, counting only the
//                    look-ups of that entry point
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
const char kEntryPointRoutine[] = "OsFindEntryPoint";

struct Rule {
    char name[kNameBytes];
    unsigned long call;  // 0: every call
    int counter;         // index into callCounts, shared by rules of one name
};

int loaded = 0;
Rule rules[kMaxRules];
int ruleCount = 0;
unsigned long callCounts[kMaxRules];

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
    if (nameLength == 0 || nameLength >= kNameBytes || whenLength == 0 || *line != '\0') return;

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
    rule.counter = ruleCount;
    for (int i = 0; i < ruleCount; ++i)
        if (strcmp(rules[i].name, rule.name) == 0) rule.counter = rules[i].counter;
    ++ruleCount;
}

void Load(void) {
    if (loaded) return;
    loaded = 1;
    ruleCount = 0;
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
    return Strikes(routine);
}

int FaultStrikesEntryPoint(const char* entryName) {
    int plain = Strikes(kEntryPointRoutine);
    char key[kNameBytes];
    int needed = snprintf(key, sizeof key, "%s:%s", kEntryPointRoutine, entryName ? entryName : "");
    int qualified = needed > 0 && static_cast<size_t>(needed) < sizeof key && Strikes(key);
    return plain || qualified;
}

void FaultsReset(void) {
    loaded = 0;
    ruleCount = 0;
}
