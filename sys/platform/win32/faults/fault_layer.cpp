// The faults file of the Wine sweep, in the folder that STORESHIFT_FAULTS_FOLDER
// names (a Windows path). The forms are the sandbox's whole-run forms
// (docs/sandbox.md, Faults), counted over the seam calls of the process in
// the same way, every routine that the sandbox counts once per call:
//   * <N>            the Nth seam call fails, at its Windows call
//   interrupt <N>    an interrupt is raised just before the Nth seam call:
//                    the backend's console control handler is called with
//                    CTRL_C_EVENT, as Windows calls it for Ctrl+C
//   trace            every seam call appends its routine to seam-calls.log
//   end <N>          the process ends at once just before the Nth seam call,
//                    which never happens (nor its trace line):
//                    TerminateProcess on itself, exit code 1, as a power
//                    cut, a logoff or Task Manager's End task leave a run. No
//                    handler, no unwind, no atexit, no destructor runs
//   end-in-tool <N>  at the Nth OsRunAndWait (the Nth run of a tool, not the
//                    Nth seam call), once the tool's thread has been resumed,
//                    the process ends in the same way while the tool runs on
// Each failure made appends "<N> <routine>" to struck.log there, so that a
// sweep can tell a fault that struck from one whose routine returned before
// its Windows call (or a layer that never fails that call); each end
// appends "<N> <routine>" (the seam call it came before, or the run of a
// tool it came in) to ended.log just before it. Nothing written is dropped:
// Windows keeps every byte a killed process wrote through WriteFile, and
// the layer writes its own files unbuffered.
// Blank lines, lines starting with '#' and lines that do not parse are
// skipped. Without the variable, or without the file, nothing fails.
#include "fault_state.h"

#include <stdlib.h>
#include <string.h>

namespace {

enum {
    kFaultFileBytes = 4096,
    kMaxRules = 32,
    kTraceLineBytes = 160
};

enum RuleKind { kFail, kInterrupt, kEnd, kEndInTool };

struct Rule {
    RuleKind kind;
    unsigned long call;  // the seam call; for kEndInTool, the run of a tool
};

int loaded = 0;
Rule rules[kMaxRules];
int ruleCount = 0;
int tracing = 0;
HANDLE trace = INVALID_HANDLE_VALUE;
unsigned long seamCalls = 0;
unsigned long toolRuns = 0;
int endArmedInTool = 0;
unsigned long toolRunCall = 0;  // the seam call of the armed run of a tool

const char* armedRoutine = NULL;
unsigned long armedCall = 0;
PHANDLER_ROUTINE controlHandler = NULL;
int interruptPending = 0;

int IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void ParseLine(char* line) {
    while (IsBlank(*line)) ++line;
    if (*line == '\0' || *line == '#' || ruleCount == kMaxRules) return;
    char* form = line;
    while (*line && !IsBlank(*line)) ++line;
    size_t formLength = static_cast<size_t>(line - form);
    while (IsBlank(*line)) ++line;
    char* when = line;
    while (*line && !IsBlank(*line)) ++line;
    size_t whenLength = static_cast<size_t>(line - when);
    while (IsBlank(*line)) ++line;
    if (*line != '\0') return;
    if (whenLength == 0) {
        if (formLength == 5 && memcmp(form, "trace", 5) == 0) tracing = 1;
        return;
    }
    Rule rule;
    if (formLength == 1 && form[0] == '*')
        rule.kind = kFail;
    else if (formLength == 9 && memcmp(form, "interrupt", 9) == 0)
        rule.kind = kInterrupt;
    else if (formLength == 3 && memcmp(form, "end", 3) == 0)
        rule.kind = kEnd;
    else if (formLength == 11 && memcmp(form, "end-in-tool", 11) == 0)
        rule.kind = kEndInTool;
    else
        return;
    when[whenLength] = '\0';
    char* end = NULL;
    rule.call = strtoul(when, &end, 10);
    if (when[0] == '-' || end != when + whenLength || rule.call == 0) return;
    rules[ruleCount++] = rule;
}

void Load(void) {
    if (loaded) return;
    loaded = 1;
    char path[MAX_PATH];
    if (!FaultFolderFile("faults", path)) return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    static char text[kFaultFileBytes];
    DWORD read = 0;
    BOOL done = ReadFile(file, text, sizeof text - 1, &read, NULL);
    CloseHandle(file);
    // A file cut by the buffer would end in a half rule: none apply.
    if (!done || read >= sizeof text - 1) return;
    text[read] = '\0';
    char* line = text;
    while (line) {
        char* end = strchr(line, '\n');
        if (end) *end = '\0';
        ParseLine(line);
        line = end ? end + 1 : NULL;
    }
    if (tracing && FaultFolderFile("seam-calls.log", path))
        trace = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

int Names(RuleKind kind, unsigned long call) {
    for (int i = 0; i < ruleCount; ++i)
        if (rules[i].kind == kind && rules[i].call == call) return 1;
    return 0;
}

void Trace(const char* routine, const char* detail) {
    if (trace == INVALID_HANDLE_VALUE) return;
    char line[kTraceLineBytes];
    size_t used = 0;
    const char* parts[3] = {routine, detail ? " " : "", detail ? detail : ""};
    for (int p = 0; p < 3; ++p)
        for (const char* c = parts[p]; *c && used < sizeof line - 2; ++c) line[used++] = *c;
    line[used++] = '\n';
    DWORD written = 0;
    WriteFile(trace, line, static_cast<DWORD>(used), &written, NULL);
}

// Appends "<call> <routine>" to the log of that name in the faults folder
// (struck.log, ended.log); what it cannot write is lost.
void RecordCall(const char* log, unsigned long call, const char* routine) {
    char path[MAX_PATH];
    if (!FaultFolderFile(log, path)) return;
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    char line[kTraceLineBytes];
    char digits[16];
    size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + call % 10);
        call /= 10;
    } while (call != 0 && count < sizeof digits);
    size_t used = 0;
    while (count > 0) line[used++] = digits[--count];
    line[used++] = ' ';
    for (const char* c = routine; *c && used < sizeof line - 1; ++c) line[used++] = *c;
    line[used++] = '\n';
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(used), &written, NULL);
    CloseHandle(file);
}

// The end of the process, at once. TerminateProcess on the process itself
// does not return; should it fail, the call it stands before still never
// happens.
void EndNow(unsigned long call, const char* routine) {
    RecordCall("ended.log", call, routine);
    TerminateProcess(GetCurrentProcess(), 1);
    for (;;) Sleep(INFINITE);
}

void RaiseInterrupt(void) {
    if (controlHandler != NULL)
        controlHandler(CTRL_C_EVENT);
    else
        interruptPending = 1;
}

}  // namespace

int FaultFolderFile(const char* name, char* path) {
    DWORD length = GetEnvironmentVariableA("STORESHIFT_FAULTS_FOLDER", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    size_t nameLength = strlen(name);
    if (length + 1 + nameLength >= MAX_PATH) return 0;
    path[length] = '\\';
    memcpy(path + length + 1, name, nameLength + 1);
    return 1;
}

void FaultEnterSeamCall(const char* routine, const char* detail) {
    Load();
    unsigned long call = ++seamCalls;
    if (Names(kEnd, call)) EndNow(call, routine);
    Trace(routine, detail);
    if (Names(kInterrupt, call)) RaiseInterrupt();
    armedRoutine = Names(kFail, call) ? routine : NULL;
    armedCall = call;
}

void FaultEnterToolRun(void) {
    endArmedInTool = Names(kEndInTool, ++toolRuns);
    // The caller's callback may make seam calls of its own before the resume.
    toolRunCall = seamCalls;
}

void FaultToolResumed(void) {
    if (!endArmedInTool) return;
    endArmedInTool = 0;
    EndNow(toolRunCall, "OsRunAndWait");
}

void FaultLeaveSeamCall(void) {
    armedRoutine = NULL;
}

int FaultTakes(const char* routine, DWORD lastError) {
    if (armedRoutine == NULL || strcmp(armedRoutine, routine) != 0) return 0;
    armedRoutine = NULL;
    // Recorded first: the record's own calls must not replace the error.
    RecordCall("struck.log", armedCall, routine);
    SetLastError(lastError);
    return 1;
}

void FaultKeepControlHandler(PHANDLER_ROUTINE handler) {
    controlHandler = handler;
    if (interruptPending) {
        interruptPending = 0;
        handler(CTRL_C_EVENT);
    }
}
