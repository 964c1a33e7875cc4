// The run log's state and the building of its lines: one fixed buffer,
// bounded by LOG_LINE_SIZE, written to the file whole at each End.
#include "run_log_internal.h"

namespace runlog {

OsFile logFile = nullptr;
char logPath[OS_MAX_PATH] = "";
const char* verdict = nullptr;
int aborted = 0;
int unwinding = 0;
int interruptNoticed = 0;
int endBegun = 0;
uint32_t lastServiceState = 0;
uint32_t lastServiceExitCode = 0;

namespace {

char line[LOG_LINE_SIZE];
size_t lineLength = 0;

struct ErrorName {
    uint32_t code;
    const char* name;
};

const ErrorName ERROR_NAMES[] = {
    {2, "ERROR_FILE_NOT_FOUND"},
    {3, "ERROR_PATH_NOT_FOUND"},
    {5, "ERROR_ACCESS_DENIED"},
    {6, "ERROR_INVALID_HANDLE"},
    {31, "ERROR_GEN_FAILURE"},
    {32, "ERROR_SHARING_VIOLATION"},
    {80, "ERROR_FILE_EXISTS"},
    {112, "ERROR_DISK_FULL"},
    {122, "ERROR_INSUFFICIENT_BUFFER"},
    {126, "ERROR_MOD_NOT_FOUND"},
    {127, "ERROR_PROC_NOT_FOUND"},
    {183, "ERROR_ALREADY_EXISTS"},
    {234, "ERROR_MORE_DATA"},
    {1053, "ERROR_SERVICE_REQUEST_TIMEOUT"},
    {1056, "ERROR_SERVICE_ALREADY_RUNNING"},
    {1060, "ERROR_SERVICE_DOES_NOT_EXIST"},
    {1061, "ERROR_SERVICE_CANNOT_ACCEPT_CTRL"},
    {1062, "ERROR_SERVICE_NOT_ACTIVE"},
    {1067, "ERROR_PROCESS_ABORTED"},
    {1113, "ERROR_NO_UNICODE_TRANSLATION"},
    {1814, "ERROR_RESOURCE_NAME_NOT_FOUND"},
};

}  // namespace

void Add(const char* text) {
    static const char hex[] = "0123456789ABCDEF";
    for (; *text != '\0'; ++text) {
        unsigned char c = static_cast<unsigned char>(*text);
        if (c >= 0x20 && c != 0x7F) {
            if (lineLength + 3 >= sizeof line) return;
            line[lineLength++] = *text;
        } else {
            if (lineLength + 6 >= sizeof line) return;
            line[lineLength++] = '\\';
            line[lineLength++] = 'x';
            line[lineLength++] = hex[c >> 4];
            line[lineLength++] = hex[c & 15];
        }
    }
}

void AddNumber(unsigned long number, int digits) {
    char reversed[24];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0 && count < static_cast<int>(sizeof reversed));
    while (count < digits && count < static_cast<int>(sizeof reversed)) reversed[count++] = '0';
    char text[sizeof reversed + 1];
    for (int i = 0; i < count; ++i) text[i] = reversed[count - 1 - i];
    text[count] = '\0';
    Add(text);
}

void AddSigned(long number) {
    if (number < 0) {
        Add("-");
        AddNumber(0ul - static_cast<unsigned long>(number), 1);
    } else {
        AddNumber(static_cast<unsigned long>(number), 1);
    }
}

// Catalogue texts are wide; the log is narrow. ASCII is written as it is,
// line ends as "\n", anything else as \uXXXX, so that no code page decides.
void AddWide(const wchar_t* text) {
    static const char hex[] = "0123456789ABCDEF";
    for (; text != nullptr && *text != L'\0'; ++text) {
        unsigned long c = static_cast<unsigned long>(*text);
        if (c == L'\n') {
            Add("\\n");
        } else if (c >= 0x20 && c < 0x7F) {
            char one[2] = {static_cast<char>(c), '\0'};
            Add(one);
        } else {
            char escaped[7] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15],
                               '\0'};
            Add(escaped);
        }
    }
}

void AddError(uint32_t code) {
    Add("Windows error ");
    AddNumber(code, 1);
    for (const ErrorName& entry : ERROR_NAMES) {
        if (entry.code == code) {
            Add(" (");
            Add(entry.name);
            Add(")");
        }
    }
}

const char* StateName(uint32_t state) {
    switch (state) {
    case OS_SERVICE_STOPPED: return "stopped";
    case OS_SERVICE_START_PENDING: return "start pending";
    case OS_SERVICE_STOP_PENDING: return "stop pending";
    case OS_SERVICE_RUNNING: return "running";
    case OS_SERVICE_CONTINUE_PENDING: return "continue pending";
    case OS_SERVICE_PAUSE_PENDING: return "pause pending";
    case OS_SERVICE_PAUSED: return "paused";
    default: return "unknown";
    }
}

void AddInterrupts(void) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kinds[] = {{OS_INTERRUPT_CTRL_C, "Ctrl+C"},
                 {OS_INTERRUPT_CTRL_BREAK, "Ctrl+Break"},
                 {OS_INTERRUPT_CONSOLE_CLOSE, "the console closing"}};
    uint32_t recorded = OsInterruptsRecorded();
    int named = 0;
    for (const auto& kind : kinds) {
        if ((recorded & kind.bit) == 0) continue;
        if (named++ > 0) Add(" and ");
        Add(kind.name);
    }
    if (named == 0) Add("an interrupt");
}

void AddEndedByInterrupt(const char* how) {
    if (!interruptNoticed || unwinding) return;
    Add(" (");
    Add(how);
    Add(" by the interrupt: ");
    AddInterrupts();
    Add(")");
}

void AddTime(const OsTime& now, int withDate) {
    if (withDate) {
        AddNumber(now.year, 4);
        Add("-");
        AddNumber(now.month, 2);
        Add("-");
        AddNumber(now.day, 2);
        Add(" ");
    }
    AddNumber(now.hour, 2);
    Add(":");
    AddNumber(now.minute, 2);
    Add(":");
    AddNumber(now.second, 2);
    Add(".");
    AddNumber(now.milliseconds, 3);
}

void Begin(const char* kind) {
    lineLength = 0;
    OsTime now;
    OsLocalTime(&now);
    AddTime(now, 0);
    Add(" ");
    if (unwinding) Add("  ");
    Add(kind);
    Add(": ");
}

void End(void) {
    // Add kept room for these two bytes.
    line[lineLength++] = '\r';
    line[lineLength++] = '\n';
    if (logFile != nullptr) OsWriteFile(logFile, line, static_cast<uint32_t>(lineLength));
    lineLength = 0;
}

void BeginPlain(void) {
    lineLength = 0;
}

void BeginSection(void) {
    line[0] = '\r';
    line[1] = '\n';
    lineLength = 2;
}

void Plain(const char* label, const char* text) {
    BeginPlain();
    Add(label);
    Add(text);
    End();
}

}  // namespace runlog

using namespace runlog;

void LogReset(void) {
    logFile = nullptr;
    logPath[0] = '\0';
    verdict = nullptr;
    aborted = 0;
    unwinding = 0;
    interruptNoticed = 0;
    endBegun = 0;
    lastServiceState = 0;
    lastServiceExitCode = 0;
    lineLength = 0;
}
