#include "run_log.h"

#include <string.h>

#include "active_dsn.h"
#include "options.h"
#include "product_registry.h"
#include "settings.h"
#include "text.h"

#ifndef STORESHIFT_VERSION_TEXT
#define STORESHIFT_VERSION_TEXT "unknown"
#endif

namespace {

enum {
    TRIM_CHUNK_SIZE = 16 * 1024,
    VALUE_TEXT_SIZE = 520
};

OsFile logFile = nullptr;
char logPath[OS_MAX_PATH] = "";
// The verdict the console showed, when it showed one.
const char* verdict = nullptr;
int aborted = 0;
int unwinding = 0;
// The run has acted on an interrupt (LogInterruptNoticed).
int interruptNoticed = 0;
// The service's state as the run last saw it; 0 before it looked.
uint32_t lastServiceState = 0;
uint32_t lastServiceExitCode = 0;

char line[LOG_LINE_SIZE];
size_t lineLength = 0;
// The trim's one buffer: the log is copied through it, never held whole.
char trimChunk[TRIM_CHUNK_SIZE];

// ---- building a line, bounded by LOG_LINE_SIZE ------------------------------

// Room is kept for the line end; a line that does not fit is cut. A
// control character (a line end in a value read, say) is written as \xNN,
// so that no value can start a line of its own.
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

// Digits is a minimum width, not a limit: 7 with 3 digits is collected as 7, 0, 0 and turned round
// to "007", while 1234 with 2 digits stays "1234".
void AddNumber(unsigned long number, int digits) {
    char reversed[24];
    int count = 0;
    // The body runs at least once, so that 0 gives "0" and not an empty text.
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
        // The subtraction is unsigned because the lowest long has no positive counterpart: with a
        // 32-bit long, -2147483648 gives 2147483648 here, where negating the signed value would
        // overflow.
        AddNumber(0ul - static_cast<unsigned long>(number), 1);
    } else {
        AddNumber(static_cast<unsigned long>(number), 1);
    }
}

// Catalogue texts are wide; the log is narrow. ASCII is written as it is,
// line ends as "\n", anything else as \uXXXX, so that no code page decides.
void AddWide(const wchar_t* text) {
    static const char hex[] = "0123456789ABCDEF";
    // A null text adds nothing, so a caption that could not be had leaves an empty field in the
    // line.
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

void AddError(uint32_t code) {
    Add("Windows error ");
    AddNumber(code, 1);
    // A code that is not in the table is written as its number alone. The loop does not stop at a
    // match, so each code may stand in the table only once.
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

// The interrupts recorded, by name: "Ctrl+C", "Ctrl+C and the console
// closing".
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

// What a line about a step or a wait that the interrupt ended adds to it:
// " (<how> by the interrupt: Ctrl+C)".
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
    // The widths pad every part, so times line up and sort as text: 9, 5, 2 and 40 give
    // "09:05:02.040".
    AddNumber(now.hour, 2);
    Add(":");
    AddNumber(now.minute, 2);
    Add(":");
    AddNumber(now.second, 2);
    Add(".");
    AddNumber(now.milliseconds, 3);
}

// A line of the run, after its time of day.
void Begin(const char* kind) {
    lineLength = 0;
    OsTime now;
    OsLocalTime(&now);
    AddTime(now, 0);
    Add(" ");
    // Lines written between LogUnwindBegins and LogUnwindEnds are indented, which sets the undo
    // work apart from the run itself.
    if (unwinding) Add("  ");
    Add(kind);
    Add(": ");
}

// Appends the line, with its line end, at once. A failed write is not
// retried and changes nothing else.
void End(void) {
    // No check is needed here: Add stops at 2045 bytes, so the line end brings the longest line to
    // 2047 of the 2048 bytes. A larger reserve in End needs a larger one in Add.
    line[lineLength++] = '\r';
    line[lineLength++] = '\n';
    if (logFile != nullptr) OsWriteFile(logFile, line, static_cast<uint32_t>(lineLength));
    lineLength = 0;
}

// A header line: no time of day.
void Plain(const char* label, const char* text) {
    lineLength = 0;
    Add(label);
    Add(text);
    End();
}

// ---- where the log lies ----------------------------------------------------

int JoinLogPath(char* path, const char* folderEnd, const char* folder) {
    size_t folderLength = static_cast<size_t>(folderEnd - folder);
    size_t nameLength = sizeof RUN_LOG_NAME - 1;
    // The extra 1 is the NUL. A folder too long for the name is refused, never cut, as a cut path
    // would name a different file. The target must hold OS_MAX_PATH bytes.
    if (folderLength + nameLength + 1 > OS_MAX_PATH) return 0;
    memcpy(path, folder, folderLength);
    memcpy(path + folderLength, RUN_LOG_NAME, nameLength + 1);
    return 1;
}

// Beside the program: its folder keeps its final backslash.
int OpenBesideProgram(char* programPath) {
    if (!OsProgramPath(programPath, OS_MAX_PATH)) return 0;
    const char* slash = strrchr(programPath, '\\');
    // slash + 1 keeps the backslash in the folder part, since JoinLogPath adds no separator.
    // programPath itself stays whole, because LogBeginRun prints it later.
    if (slash == nullptr || !JoinLogPath(logPath, slash + 1, programPath)) return 0;
    logFile = OsOpenForAppend(logPath);
    return logFile != nullptr;
}

int OpenInTemp(void) {
    char folder[OS_MAX_PATH];
    if (!OsTempFolder(folder, sizeof folder)) return 0;
    // The temporary folder must come with its closing backslash, as nothing is put between it and
    // the file name.
    if (!JoinLogPath(logPath, folder + strlen(folder), folder)) return 0;
    logFile = OsOpenForAppend(logPath);
    return logFile != nullptr;
}

// ---- the bound -------------------------------------------------------------

// The offset of the first section that starts at or after `from`: the log
// is read once through the chunk, looking at the start of each line; a mark
// elsewhere in a line is no section's start. Where no section starts there
// (a log whose marks were lost, or that we did not write), the first line
// that starts there, so that the newest whole lines stay; the end of the
// log when not even one line starts there.
int FindCut(uint32_t from, uint32_t* cut) {
    OsFile file = OsOpenFileExclusive(logPath);
    if (file == nullptr) return 0;
    const size_t markLength = sizeof RUN_LOG_SECTION_MARK - 1;
    uint32_t offset = 0;
    uint32_t lineStart = 0;
    size_t matched = 0;  // bytes of the mark matched at this line's start; past it: none
    int found = 0;
    int lineFound = 0;
    uint32_t firstLine = 0;  // the first line start at or after `from`, once lineFound
    uint32_t read = 0;
    int ok = 1;
    while (!found && (ok = OsReadFile(file, trimChunk, sizeof trimChunk, &read)) != 0 && read > 0) {
        for (uint32_t i = 0; i < read && !found; ++i, ++offset) {
            char c = trimChunk[i];
            if (c == '\n') {
                lineStart = offset + 1;
                matched = 0;
                if (!lineFound && lineStart >= from) {
                    lineFound = 1;
                    firstLine = lineStart;
                }
            } else if (matched < markLength && c == RUN_LOG_SECTION_MARK[matched]) {
                if (++matched == markLength && lineStart >= from) found = 1;
            } else {
                matched = markLength + 1;
            }
        }
    }
    OsCloseFile(file);
    if (!ok) return 0;
    *cut = found ? lineStart : lineFound ? firstLine : offset;
    return 1;
}

// Copies the log from `cut` on into path; 1 when every byte went.
int CopyTail(uint32_t cut, const char* path) {
    OsFile from = OsOpenFileExclusive(logPath);
    if (from == nullptr) return 0;
    OsFile to = OsCreateFile(path);
    if (to == nullptr) {
        OsCloseFile(from);
        return 0;
    }
    uint32_t offset = 0;
    uint32_t read = 0;
    int ok = 1;
    while ((ok = OsReadFile(from, trimChunk, sizeof trimChunk, &read)) != 0 && read > 0) {
        uint32_t skip = 0;
        // Only the part of a chunk before the cut is skipped. With a cut of 20000, the first chunk
        // of 16384 bytes is skipped whole, the second loses 20000 - 16384 = 3616 bytes, and later
        // ones are written in full.
        if (offset < cut) skip = cut - offset < read ? cut - offset : read;
        offset += read;
        if (skip < read && !OsWriteFile(to, trimChunk + skip, read - skip)) {
            // The last read left ok at 1, so a failed write has to clear it; otherwise a shortened
            // copy would replace the log.
            ok = 0;
            break;
        }
    }
    OsCloseFile(to);
    OsCloseFile(from);
    return ok;
}

// Drops the oldest sections of a log larger than LOG_TRIM_THRESHOLD, keeping
// the newest that fit in LOG_TRIM_KEEP. The kept part goes into a new file
// that then replaces the log in one step; whatever fails, the old log stays.
void TrimIfLarge(void) {
    uint32_t size = 0;
    if (!OsFileSize(logFile, &size) || size <= LOG_TRIM_THRESHOLD) return;
    // The append handle goes first, because the log is now opened exclusively and then replaced
    // under its own name.
    OsCloseFile(logFile);
    logFile = nullptr;

    char newPath[OS_MAX_PATH];
    const char* parts[] = {logPath, ".new"};
    size_t length = strlen(logPath);
    uint32_t cut = 0;
    // The 5 bytes are ".new" with its NUL. A path without room for them skips the trim, and the
    // log goes on growing.
    if (length + 5 <= sizeof newPath) {
        memcpy(newPath, parts[0], length);
        memcpy(newPath + length, parts[1], 5);
        // The size is above the threshold, which exceeds the kept amount, so the subtraction
        // cannot wrap: 1200000 - 786432 makes 413568 the earliest cut. The new file is deleted
        // only after a failed copy or move; when FindCut fails, none was made.
        if (FindCut(size - LOG_TRIM_KEEP, &cut) && !(CopyTail(cut, newPath) && OsMoveFileReplacing(newPath, logPath)))
            OsDeleteFile(newPath);
    }
    // Reached whether the trim worked or not. If the reopening fails, logFile stays null and the
    // run goes on without a log.
    logFile = OsOpenForAppend(logPath);
}

// ---- masking ---------------------------------------------------------------

int IsPasswordOption(const char* word, size_t length) {
    const char* colon = static_cast<const char*>(memchr(word, ':', length));
    // Three letters must fit before the first colon, or the comparison would read in front of the
    // word. In "/ACCESSPWD:x" the colon is at index 10 and the letters at 7 to 9. The search is
    // bounded by length because MaskPasswords passes words that do not end in a NUL.
    if (colon == nullptr || colon - word < 3) return 0;
    const char* name = colon - 3;
    return (name[0] == 'P' || name[0] == 'p') && (name[1] == 'W' || name[1] == 'w') &&
           (name[2] == 'D' || name[2] == 'd');
}

void AddMaskedArgument(const char* argument) {
    size_t length = strlen(argument);
    // Quotes keep an empty argument visible and show where one with blanks begins and ends.
    int quote = length == 0 || strpbrk(argument, " \t") != nullptr;
    if (quote) Add("\"");
    if (IsPasswordOption(argument, length)) {
        char name[LOG_LINE_SIZE];
        size_t nameLength = static_cast<size_t>(strchr(argument, ':') - argument) + 1;
        if (nameLength >= sizeof name) nameLength = sizeof name - 1;
        memcpy(name, argument, nameLength);
        name[nameLength] = '\0';
        Add(name);
        // The mask has a fixed length and is written for an empty value too, so the log shows
        // neither how long the password is nor whether one was given.
        Add(RUN_LOG_MASK);
    } else {
        Add(argument);
    }
    if (quote) Add("\"");
}

const char* KindOfDsn(const char* path) {
    return IsAccessDsn(path) ? "an Access DSN" : "not an Access DSN";
}

}  // namespace

void MaskPasswords(const char* commandLine, char* target, size_t capacity) {
    if (capacity == 0) return;
    size_t used = 0;
    const char* p = commandLine;
    while (*p != '\0' && used + 1 < capacity) {
        if (*p == ' ') {
            target[used++] = *p++;
            continue;
        }
        const char* wordEnd = p;
        while (*wordEnd != '\0' && *wordEnd != ' ') ++wordEnd;
        size_t wordLength = static_cast<size_t>(wordEnd - p);
        size_t keep = wordLength;
        int mask = IsPasswordOption(p, wordLength);
        // Everything up to and including the colon is kept: "/PWD:abc /X" becomes "/PWD:***** /X".
        // The result can thus be longer than the input, which is why every copy step checks the
        // capacity.
        if (mask) keep = static_cast<size_t>(static_cast<const char*>(memchr(p, ':', wordLength)) - p) + 1;
        for (size_t i = 0; i < keep && used + 1 < capacity; ++i) target[used++] = p[i];
        for (const char* m = RUN_LOG_MASK; mask && *m != '\0' && used + 1 < capacity; ++m) target[used++] = *m;
        // Steps over the whole word, so the masked value is never copied.
        p = wordEnd;
    }
    target[used] = '\0';
}

void LogBeginRun(int argc, char** argv) {
    char programPath[OS_MAX_PATH] = "";
    if (!OpenBesideProgram(programPath) && !OpenInTemp()) {
        logPath[0] = '\0';
        return;
    }
    TrimIfLarge();
    if (logFile == nullptr) return;

    OsTime now;
    OsLocalTime(&now);
    // The section opens on a line of its own, even after a last line that
    // a run cut short left without its end.
    line[0] = '\r';
    line[1] = '\n';
    lineLength = 2;
    Add(RUN_LOG_SECTION_MARK);
    AddTime(now, 1);
    Add(" ===");
    End();
    Plain("Storeshift version: ", STORESHIFT_VERSION_TEXT);
    OsVersion version;
    lineLength = 0;
    Add("Windows version: ");
    if (OsWindowsVersion(&version)) {
        AddNumber(version.major, 1);
        Add(".");
        AddNumber(version.minor, 1);
        Add(".");
        AddNumber(version.build, 1);
        if (version.servicePack[0] != '\0') Add(" ");
        version.servicePack[sizeof version.servicePack - 1] = '\0';
        Add(version.servicePack);
    } else {
        Add("unknown, ");
        AddError(OsLastError());
    }
    End();
    Plain("Program: ", programPath[0] != '\0' ? programPath : "unknown");
    Plain("Log: ", logPath);
    lineLength = 0;
    Add("Command line:");
    int refused = argv != nullptr ? FirstRefusedArgument(argc, argv) : 0;
    for (int i = 0; i < refused; ++i) {
        Add(" ");
        AddMaskedArgument(argv[i] != nullptr ? argv[i] : "");
    }
    if (refused < argc && refused > 0) {
        Add(refused + 1 < argc ? " [arguments " : " [argument ");
        AddSigned(refused);
        if (refused + 1 < argc) {
            Add(" to ");
            AddSigned(argc - 1);
            Add(" not written: argument ");
            AddSigned(refused);
            Add(" matches no option]");
        } else {
            Add(" not written: it matches no option]");
        }
    }
    End();
}

void LogCheck(const char* what, const char* answer) {
    Begin("Check");
    Add(what);
    Add(": ");
    Add(answer);
    End();
}

void LogCheckNumber(const char* what, long answer) {
    Begin("Check");
    Add(what);
    Add(": ");
    AddSigned(answer);
    End();
}

int LogAnswer(const char* what, int answer) {
    Begin("Check");
    Add(what);
    // Any value but 0 counts as yes; the number follows because it can say more, as in "yes (-3)".
    Add(answer ? ": yes (" : ": no (");
    AddSigned(answer);
    Add(")");
    End();
    return answer;
}

void LogCheckValue(const char* what, const char* value, size_t length) {
    Begin("Check");
    Add(what);
    Add(": ");
    char text[VALUE_TEXT_SIZE];
    // A value of 520 bytes or more is cut to 519 to leave room for the NUL. A NUL inside the value
    // ends the logged text early.
    if (length >= sizeof text) length = sizeof text - 1;
    memcpy(text, value, length);
    text[length] = '\0';
    Add(text);
    End();
}

// Ends a change's line with its outcome: done, or the Windows error of the
// failed call. Returns succeeded.
static int EndWithOutcome(int succeeded, uint32_t error) {
    if (succeeded) {
        Add(": done");
    } else {
        Add(": ");
        AddError(error);
    }
    End();
    return succeeded;
}

int LogFileChange(const char* what, const char* from, const char* to, int succeeded) {
    // Taken before Begin, which asks the system for the time and could thereby replace the error.
    // The same order holds in every function here that reports the error of its caller's call.
    uint32_t error = OsLastError();
    Begin(succeeded ? "Change" : "Failed");
    Add(what);
    Add(" ");
    Add(from);
    Add(" -> ");
    Add(to);
    return EndWithOutcome(succeeded, error);
}

void LogCleanup(const char* path, int deleted) {
    uint32_t error = OsLastError();
    // The kind stays "Cleanup" even when nothing was deleted, so that a search for "Failed" finds
    // only real failures.
    Begin("Cleanup");
    Add("Delete ");
    Add(path);
    if (deleted) {
        Add(": deleted");
    } else {
        Add(": nothing deleted, ");
        AddError(error);
    }
    End();
}

void LogCredentials(const char* user, int havePassword) {
    Begin("Check");
    Add("Stored user name: ");
    Add(user[0] != '\0' ? user : "(none)");
    Add(havePassword ? "; stored password: present (never written here)" : "; stored password: (none)");
    End();
}

int LogRefused(const char* what, const char* why) {
    Begin("Failed");
    Add(what);
    Add(": ");
    Add(why);
    End();
    return 0;
}

int LogLibraryStatus(const char* call, const char* detail, int status) {
    Begin(status == 0 ? "Change" : "Failed");
    Add(call);
    Add(" ");
    Add(detail);
    if (status == 0) {
        Add(": done");
    } else {
        Add(": status ");
        AddSigned(status);
    }
    End();
    return status;
}

static int LogOutcome(const char* kind, const char* what, const char* detail, int succeeded) {
    uint32_t error = OsLastError();
    Begin(succeeded ? kind : "Failed");
    Add(what);
    if (detail != nullptr && detail[0] != '\0') {
        Add(" ");
        Add(detail);
    }
    return EndWithOutcome(succeeded, error);
}

int LogChange(const char* what, const char* detail, int succeeded) {
    return LogOutcome("Change", what, detail, succeeded);
}

int LogLookUp(const char* what, const char* detail, int succeeded) {
    return LogOutcome("Check", what, detail, succeeded);
}

void LogJournal(const char* how, const char* name) {
    Begin("Journal");
    Add(name);
    Add(" ");
    Add(how);
    Add(", ");
    AddSigned(numRollBacks);
    Add(numRollBacks == 1 ? " entry" : " entries");
    End();
}

static void AddAnswer(int answer) {
    switch (answer) {
    case OS_IDOK: Add("OK"); break;
    case OS_IDCANCEL: Add("Cancel"); break;
    case OS_IDYES: Add("Yes"); break;
    case OS_IDNO: Add("No"); break;
    default: Add("answer "); AddSigned(answer); break;
    }
}

static void BeginBox(const wchar_t* caption, const wchar_t* text, uint32_t style) {
    Begin("Box");
    AddWide(caption);
    Add(" | ");
    AddWide(text);
    Add(" | ");
    switch (style & 0xF0u) {
    case OS_MB_ICONERROR: Add("error, "); break;
    case OS_MB_ICONQUESTION: Add("question, "); break;
    case OS_MB_ICONWARNING: Add("warning, "); break;
    case OS_MB_ICONINFORMATION: Add("information, "); break;
    default: break;
    }
    switch (style & 0x0Fu) {
    case OS_MB_OK: Add("OK"); break;
    case OS_MB_OKCANCEL: Add("OK/Cancel"); break;
    case OS_MB_YESNO: Add("Yes/No"); break;
    default: Add("other buttons"); break;
    }
    Add(" -> ");
}

// A question that the close answers is where the run acts on the close.
static void NoticeCloseAtQuestion(uint32_t style) {
    if ((style & 0x0Fu) != OS_MB_OK && OsConsoleClosing() && !unwinding) LogInterruptNoticed();
}

void LogBox(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer) {
    NoticeCloseAtQuestion(style);
    BeginBox(caption, text, style);
    if (answer == 0)
        Add("the box did not appear");
    else
        AddAnswer(answer);
    // The close ends a box on screen as refused: that answer is nobody's.
    if (OsConsoleClosing()) Add(", as the console closed");
    End();
}

void LogBoxNotShown(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer) {
    NoticeCloseAtQuestion(style);
    BeginBox(caption, text, style);
    Add("not shown, the console is closing; taken as ");
    AddAnswer(answer);
    End();
}

void LogInterruptNoticed(void) {
    if (interruptNoticed) return;
    interruptNoticed = 1;
    Begin("Interrupt");
    AddInterrupts();
    Add(" noticed; the run goes no further");
    End();
}

void LogStepFailed(const wchar_t* caption) {
    Begin("Step failed");
    AddWide(caption);
    AddEndedByInterrupt("ended");
    End();
}

void LogRunAborted(void) {
    aborted = 1;
    Begin("Aborted");
    Add("the run stops before changing anything");
    AddEndedByInterrupt("ended");
    End();
}

int LogServiceRequest(const char* request, int succeeded) {
    // A request that succeeded writes nothing, since it says only that the request was taken;
    // LogServiceOutcome tells where the service ended.
    if (succeeded) return succeeded;
    uint32_t error = OsLastError();
    Begin("Failed");
    Add(request);
    Add(": ");
    AddError(error);
    End();
    return succeeded;
}

void LogServiceOutcome(const char* request, int succeeded, const struct OsServiceStatus* status) {
    lastServiceState = status->currentState;
    lastServiceExitCode = status->win32ExitCode;
    Begin(succeeded ? "Service" : "Failed");
    Add(request);
    Add(" TARNService: ended ");
    Add(StateName(status->currentState));
    if (status->currentState == OS_SERVICE_STOPPED) {
        Add(", exit code ");
        AddNumber(status->win32ExitCode, 1);
    }
    if (!succeeded) AddEndedByInterrupt("called off");
    End();
}

void LogToolRun(const char* commandLine, int ran, uint32_t exitCode) {
    uint32_t error = OsLastError();
    Begin(ran && exitCode == 0 ? "STORECTL" : "Failed");
    static char masked[LOG_LINE_SIZE];
    MaskPasswords(commandLine, masked, sizeof masked);
    Add(masked);
    if (ran) {
        Add(": exit code ");
        AddNumber(exitCode, 1);
        // What Windows gives a program that a console event ended, before
        // our own handler may have seen the event.
        if (exitCode == OS_STATUS_CONTROL_C_EXIT)
            Add(" (STATUS_CONTROL_C_EXIT: ended by Ctrl+C, Ctrl+Break or the console closing)");
    } else {
        Add(": did not run, ");
        AddError(error);
    }
    WipeMemory(masked, sizeof masked);
    End();
}

void LogUnwindBegins(void) {
    Begin("Unwind");
    AddSigned(numRollBacks);
    Add(numRollBacks == 1 ? " action to undo" : " actions to undo");
    End();
    // Set after End, so the heading itself is not indented but the lines after it are.
    unwinding = 1;
}

void LogUndo(const char* name, int succeeded) {
    Begin(succeeded ? "Undo" : "Undo failed");
    Add(name);
    Add(succeeded ? ": done" : ": FAILED");
    End();
}

void LogUnwindEnds(const char* consoleVerdict) {
    unwinding = 0;
    verdict = consoleVerdict;
    if (numRollBacks > 0) {
        Begin("Unwind");
        Add("left undone:");
        for (int i = numRollBacks - 1; i >= 0 && i < ROLLBACK_CAPACITY; --i) {
            Add(" ");
            Add(RollbackName[i]);
        }
        End();
    }
}

void LogUsageShown(void) {
    verdict = "Usage text shown: the command line was not accepted.";
}

void LogEndRun(int exitCode) {
    if (logFile == nullptr) return;
    // An interrupt that came after the last place that acts on one (in the
    // unwind, or once the last step was done) ended nothing: it is named
    // all the same, since it may have reached STORECTL.
    if (OsInterruptRequested() && !interruptNoticed) {
        Begin("Interrupt");
        AddInterrupts();
        Add(" recorded after the run's last look for one (in the unwind, or after its last step)");
        End();
    }
    if (ActiveDSN[0] != '\0' && AccessDSN[0] != '\0' && MsdeDSN[0] != '\0') {
        Begin("Summary");
        Add("active DSN file ");
        Add(ActiveDSN);
        Add(OsFileExists(ActiveDSN) ? ", " : ", missing, ");
        Add(KindOfDsn(ActiveDSN));
        End();
        char driver[VALUE_TEXT_SIZE];
        size_t length = 0;
        Begin("Summary");
        Add("DatabaseDriver ");
        if (ReadProductValue("DatabaseDriver", driver, sizeof driver - 1, &length)) {
            driver[length] = '\0';
            Add(driver);
        } else {
            Add("cannot be read");
        }
        End();
        const char* names[] = {AccessDSN, MsdeDSN};
        for (const char* name : names) {
            Begin("Summary");
            Add(name);
            Add(OsFileExists(name) ? ": a file lies there" : ": no file");
            End();
        }
    }
    Begin("Summary");
    Add("TARNService ");
    Add(lastServiceState == 0 ? "not looked at" : StateName(lastServiceState));
    if (lastServiceState == OS_SERVICE_STOPPED) {
        Add(", exit code ");
        AddNumber(lastServiceExitCode, 1);
    }
    Add(" (as last seen)");
    End();

    const char* said = verdict;
    if (said == nullptr) said = exitCode == 0 ? "Finished" : aborted ? "Action aborted." : "Failed; nothing to undo.";
    Plain("Verdict: ", said);
    lineLength = 0;
    Add("=== End of run, exit code ");
    AddSigned(exitCode);
    Add(" ===");
    End();
    OsCloseFile(logFile);
    logFile = nullptr;
}

const char* LogPath(void) {
    return logPath;
}

void LogReset(void) {
    logFile = nullptr;
    logPath[0] = '\0';
    verdict = nullptr;
    aborted = 0;
    unwinding = 0;
    interruptNoticed = 0;
    lastServiceState = 0;
    lastServiceExitCode = 0;
    lineLength = 0;
}
