// MessageBoxW with no owner window. Each box is appended to the machine's
// messagebox.log, one line: caption, text, icon, buttons and answer,
// separated by tabs, in UTF-8, with "\n", "\t" and "\\" written as those
// two-character escapes. Icons: ERROR, QUESTION, WARNING, INFORMATION, NONE;
// buttons: OK, OKCANCEL, YESNO; answers: OK, CANCEL, YES, NO, or NONE for a
// box that failed to appear (result 0). Other styles are logged as hex
// numbers and fail to appear.
//
// Who answers: with the file messagebox.answers the machine is unattended
// and the file is a queue, one answer a line, taken from the top (the file
// is rewritten without it); a box with only OK is answered OK without taking
// one; NONE, an answer the box has no button for, or an empty queue means
// the box failed to appear. Without the file, a box is drawn on /dev/tty and
// answered there when standard input is a terminal; otherwise it fails to
// appear. A machine with the file "no-desktop" runs the program in a session
// whose window station is not visible (a service, a scheduled task, a
// remote shell): no box can be seen there, so every box fails to appear and
// no answer is taken, as the Win32 backend decides before it would call
// MessageBoxW.
#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>
#include <wctype.h>

#include "backend.h"
#include "machine.h"

namespace {

enum {
    kLogLineBytes = 16384,
    kAnswersBytes = 16384,
    kTtyLineBytes = 1024,
    kWrapColumns = 72,
    kReplyBytes = 128,
    kButtonMask = 0xF,
    kIconMask = 0xF0
};

const char kLog[] = "messagebox.log";
const char kAnswers[] = "messagebox.answers";

struct Word {
    int value;
    const char* name;
};

const Word kIcons[] = {
    {0, "NONE"},
    {OS_MB_ICONERROR, "ERROR"},
    {OS_MB_ICONQUESTION, "QUESTION"},
    {OS_MB_ICONWARNING, "WARNING"},
    {OS_MB_ICONINFORMATION, "INFORMATION"},
};

const Word kButtons[] = {
    {OS_MB_OK, "OK"},
    {OS_MB_OKCANCEL, "OKCANCEL"},
    {OS_MB_YESNO, "YESNO"},
};

const Word kAnswerWords[] = {
    {0, "NONE"},
    {OS_IDOK, "OK"},
    {OS_IDCANCEL, "CANCEL"},
    {OS_IDYES, "YES"},
    {OS_IDNO, "NO"},
};

const char* NameOf(const Word* words, size_t count, int value) {
    for (size_t i = 0; i < count; ++i)
        if (words[i].value == value) return words[i].name;
    return nullptr;
}

// The answers each button set has.
int Offers(int buttons, int answer) {
    if (buttons == OS_MB_OKCANCEL) return answer == OS_IDOK || answer == OS_IDCANCEL;
    if (buttons == OS_MB_YESNO) return answer == OS_IDYES || answer == OS_IDNO;
    return buttons == OS_MB_OK && answer == OS_IDOK;
}

// The button that refuses, or OK where OK is the only one; 0 for a style
// that has no box.
int RefusingAnswer(int buttons) {
    if (buttons == OS_MB_OKCANCEL) return OS_IDCANCEL;
    if (buttons == OS_MB_YESNO) return OS_IDNO;
    return buttons == OS_MB_OK ? OS_IDOK : 0;
}

// ---- the log line ----------------------------------------------------------

struct Line {
    char text[kLogLineBytes];
    size_t length;
};

void Add(Line* line, const char* bytes, size_t count) {
    if (count >= sizeof line->text - line->length) return;  // whole pieces only
    memcpy(line->text + line->length, bytes, count);
    line->length += count;
    line->text[line->length] = '\0';
}

void AddUtf8(Line* line, unsigned long code) {
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
    char bytes[4];
    size_t count;
    if (code < 0x80) {
        bytes[0] = static_cast<char>(code);
        count = 1;
    } else if (code < 0x800) {
        bytes[0] = static_cast<char>(0xC0 | (code >> 6));
        bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
        count = 2;
    } else if (code < 0x10000) {
        bytes[0] = static_cast<char>(0xE0 | (code >> 12));
        bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<char>(0xF0 | (code >> 18));
        bytes[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = static_cast<char>(0x80 | (code & 0x3F));
        count = 4;
    }
    Add(line, bytes, count);
}

void AddEscaped(Line* line, const wchar_t* text) {
    for (const wchar_t* p = text ? text : L""; *p; ++p) {
        if (*p == L'\n')
            Add(line, "\\n", 2);
        else if (*p == L'\t')
            Add(line, "\\t", 2);
        else if (*p == L'\\')
            Add(line, "\\\\", 2);
        else
            AddUtf8(line, static_cast<unsigned long>(*p));
    }
}

void AddName(Line* line, const char* name, int value) {
    char number[16];
    if (!name) {
        snprintf(number, sizeof number, "0x%X", static_cast<unsigned>(value));
        name = number;
    }
    Add(line, name, strlen(name));
}

void Log(const wchar_t* caption, const wchar_t* text, int icon, int buttons, int answer) {
    static Line line;
    line.length = 0;
    line.text[0] = '\0';
    AddEscaped(&line, caption);
    Add(&line, "\t", 1);
    AddEscaped(&line, text);
    Add(&line, "\t", 1);
    AddName(&line, NameOf(kIcons, sizeof kIcons / sizeof kIcons[0], icon), icon);
    Add(&line, "\t", 1);
    AddName(&line, NameOf(kButtons, sizeof kButtons / sizeof kButtons[0], buttons), buttons);
    Add(&line, "\t", 1);
    AddName(&line, NameOf(kAnswerWords, sizeof kAnswerWords / sizeof kAnswerWords[0], answer),
            answer);
    MachineAppendLine(kLog, line.text);
}

// ---- the unattended queue --------------------------------------------------

int SameWord(const char* a, size_t length, const char* word) {
    if (strlen(word) != length) return 0;
    for (size_t i = 0; i < length; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != word[i]) return 0;
    }
    return 1;
}

// Takes the next answer off the queue. -1 when the machine has no queue.
int TakeQueuedAnswer(int buttons) {
    static char queue[kAnswersBytes];
    long length = MachineReadText(kAnswers, queue, sizeof queue);
    if (length < 0) return -1;
    if (buttons == OS_MB_OK) return OS_IDOK;
    if (!NameOf(kButtons, sizeof kButtons / sizeof kButtons[0], buttons)) return 0;
    // A queue too long to rewrite whole would lose its tail.
    if (static_cast<size_t>(length) >= sizeof queue - 1) return 0;

    char* p = queue;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
    if (*p == '\0') return 0;
    char* word = p;
    while (*p && *p != '\n' && *p != '\r' && *p != ' ' && *p != '\t') ++p;
    size_t wordLength = static_cast<size_t>(p - word);
    while (*p && *p != '\n') ++p;
    if (*p == '\n') ++p;
    if (!MachineWriteText(kAnswers, p, 0)) return 0;
    for (const Word& answer : kAnswerWords)
        if (SameWord(word, wordLength, answer.name))
            return Offers(buttons, answer.value) ? answer.value : 0;
    return 0;
}

// ---- the terminal ----------------------------------------------------------

void TtyWrite(int tty, const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(tty, bytes, length);
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void TtyText(int tty, const char* text) {
    TtyWrite(tty, text, strlen(text));
}

// Writes wide text in the locale's encoding, '?' for what it cannot show.
void TtyWide(int tty, const wchar_t* text, size_t count) {
    char piece[kTtyLineBytes];
    size_t used = 0;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t i = 0; i < count; ++i) {
        if (used + MB_LEN_MAX > sizeof piece) {
            TtyWrite(tty, piece, used);
            used = 0;
        }
        size_t bytes = wcrtomb(piece + used, text[i], &state);
        if (bytes == static_cast<size_t>(-1)) {
            memset(&state, 0, sizeof state);
            piece[used++] = '?';
        } else {
            used += bytes;
        }
    }
    TtyWrite(tty, piece, used);
}

// The text, each line behind the box's left border, wrapped at a blank
// before kWrapColumns characters where it can be.
void TtyBody(int tty, const wchar_t* text) {
    const wchar_t* p = text ? text : L"";
    do {
        const wchar_t* end = p;
        while (*end && *end != L'\n' && end - p < kWrapColumns) ++end;
        if (*end && *end != L'\n') {
            const wchar_t* blank = end;
            while (blank > p && !iswspace(static_cast<wint_t>(*blank))) --blank;
            if (blank > p) end = blank;
        }
        TtyText(tty, "| ");
        TtyWide(tty, p, static_cast<size_t>(end - p));
        TtyText(tty, "\n");
        p = end;
        if (*p == L'\n' || iswspace(static_cast<wint_t>(*p))) ++p;
    } while (*p);
}

int AskOnTerminal(const wchar_t* caption, const wchar_t* text, const char* iconName,
                  int buttons) {
    const char* prompt = buttons == OS_MB_OKCANCEL ? "[O]K / [C]ancel"
                         : buttons == OS_MB_YESNO  ? "[Y]es / [N]o"
                         : buttons == OS_MB_OK     ? "[O]K"
                                                   : nullptr;
    if (!prompt) return 0;
    int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return 0;
    TtyText(tty, "\n+-- ");
    TtyWide(tty, caption ? caption : L"", caption ? wcslen(caption) : 0);
    TtyText(tty, " ----------------------------------------\n| ");
    TtyText(tty, iconName ? iconName : "");
    TtyText(tty, "\n|\n");
    TtyBody(tty, text);
    TtyText(tty, "|\n| ");
    TtyText(tty, prompt);
    TtyText(tty, "\n+------------------------------------------------------------\n");

    int answer = 0;
    while (answer == 0) {
        TtyText(tty, prompt);
        TtyText(tty, "? ");
        char reply[kReplyBytes];
        size_t used = 0;
        char c = 0;
        ssize_t got = 0;
        while ((got = read(tty, &c, 1)) == 1 && c != '\n')
            if (used < sizeof reply - 1) reply[used++] = c;
        if (got != 1) break;  // the terminal went away: no answer
        reply[used] = '\0';
        size_t first = 0;
        while (first < used && (reply[first] == ' ' || reply[first] == '\t')) ++first;
        char key = first < used ? reply[first] : '\0';
        if (key >= 'A' && key <= 'Z') key = static_cast<char>(key - 'A' + 'a');
        // Enter takes the first (default) button, Escape cancels.
        if (buttons == OS_MB_OK)
            answer = OS_IDOK;
        else if (buttons == OS_MB_OKCANCEL)
            answer = key == '\0' || key == 'o' ? OS_IDOK : key == 'c' || key == 27 ? OS_IDCANCEL : 0;
        else
            answer = key == '\0' || key == 'y' ? OS_IDYES : key == 'n' ? OS_IDNO : 0;
    }
    close(tty);
    return answer;
}

}  // namespace

int OsMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style) {
    int buttons = static_cast<int>(style & kButtonMask);
    int icon = static_cast<int>(style & kIconMask);
    int answer = 0;
    char ignored[1];
    int visible = MachineReadText("no-desktop", ignored, sizeof ignored) < 0;
    // Counted first, so that "close N" at this call is already recorded.
    int appears = !FaultStrikes("OsMessageBox") && visible;
    if (appears && OsConsoleClosing()) {
        answer = RefusingAnswer(buttons);
    } else if (appears) {
        answer = TakeQueuedAnswer(buttons);
        if (answer < 0)
            answer = isatty(0) ? AskOnTerminal(caption, text,
                                               NameOf(kIcons, sizeof kIcons / sizeof kIcons[0], icon),
                                               buttons)
                               : 0;
    }
    Log(caption, text, icon, buttons, answer);
    return answer;
}
