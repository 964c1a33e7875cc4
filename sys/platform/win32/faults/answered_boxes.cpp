// Message boxes answered from a file, for the fault sweep's executable: a
// real box under Wine needs a window to appear and a key to be sent
// (xdotool), seconds a run, so with messagebox.answers in the faults folder
// no box is shown and each takes its answer from there, as the sandbox's
// unattended boxes do (docs/sandbox.md, Message boxes): a box with only an
// OK button is answered OK without taking an answer; a question takes the
// next non-blank line (OK, CANCEL, YES, NO); NONE, a word the box has no
// button for, or no more answers: the box did not appear (0). Each box is
// logged to messagebox.log as caption, text, style and answer, one line
// (the text's line breaks as \n), in UTF-8.
#include "fault_state.h"

#include <string.h>

namespace {

enum {
    kAnswersBytes = 1024,
    kLogLineBytes = 4096
};

int loaded = 0;
int present = 0;
char answers[kAnswersBytes];
char* next = NULL;

void Load(void) {
    if (loaded) return;
    loaded = 1;
    char path[MAX_PATH];
    if (!FaultFolderFile("messagebox.answers", path)) return;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD read = 0;
    BOOL done = ReadFile(file, answers, sizeof answers - 1, &read, NULL);
    CloseHandle(file);
    present = 1;
    answers[done ? read : 0] = '\0';
    next = answers;
}

// The next non-blank line's word, upper-cased, in word (16 bytes); empty
// when the queue is done.
void TakeAnswer(char* word) {
    word[0] = '\0';
    while (next && *next) {
        char* line = next;
        char* end = strchr(line, '\n');
        next = end ? end + 1 : line + strlen(line);
        size_t used = 0;
        for (char* c = line; c < next; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n') continue;
            if (used < 15) word[used++] = (*c >= 'a' && *c <= 'z') ? static_cast<char>(*c - 'a' + 'A') : *c;
        }
        word[used] = '\0';
        if (used > 0) return;
    }
}

int Answer(UINT style) {
    UINT buttons = style & 0xF;
    if (buttons == MB_OK) return IDOK;
    char word[16];
    TakeAnswer(word);
    if (buttons == MB_OKCANCEL && strcmp(word, "OK") == 0) return IDOK;
    if (buttons == MB_OKCANCEL && strcmp(word, "CANCEL") == 0) return IDCANCEL;
    if (buttons == MB_YESNO && strcmp(word, "YES") == 0) return IDYES;
    if (buttons == MB_YESNO && strcmp(word, "NO") == 0) return IDNO;
    return 0;
}

const char* AnswerName(int answer) {
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "CANCEL";
    case IDYES: return "YES";
    case IDNO: return "NO";
    default: return "NONE";
    }
}

// Appends wide text as UTF-8, line breaks as \n; keeps room for the line end.
void AppendWide(char* line, size_t* used, const wchar_t* text) {
    for (const wchar_t* c = text ? text : L""; *c; ++c) {
        char bytes[8];
        int count;
        if (*c == L'\n') {
            bytes[0] = '\\';
            bytes[1] = 'n';
            count = 2;
        } else {
            count = WideCharToMultiByte(CP_UTF8, 0, c, 1, bytes, sizeof bytes, NULL, NULL);
        }
        if (count <= 0 || *used + static_cast<size_t>(count) + 2 > kLogLineBytes) return;
        memcpy(line + *used, bytes, static_cast<size_t>(count));
        *used += static_cast<size_t>(count);
    }
}

void AppendNarrow(char* line, size_t* used, const char* text) {
    for (; *text && *used + 2 < kLogLineBytes; ++text) line[(*used)++] = *text;
}

void Log(const wchar_t* text, const wchar_t* caption, UINT style, const char* answer) {
    char path[MAX_PATH];
    if (!FaultFolderFile("messagebox.log", path)) return;
    static char line[kLogLineBytes];
    size_t used = 0;
    AppendWide(line, &used, caption);
    AppendNarrow(line, &used, " | ");
    AppendWide(line, &used, text);
    char styleText[24] = " | 0x00000000 | ";
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) styleText[5 + i] = digits[(style >> (28 - 4 * i)) & 0xF];
    AppendNarrow(line, &used, styleText);
    AppendNarrow(line, &used, answer);
    line[used++] = '\n';
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(used), &written, NULL);
    CloseHandle(file);
}

}  // namespace

int FaultAnsweredBox(const wchar_t* text, const wchar_t* caption, UINT style, int failed) {
    Load();
    if (!present) return -1;
    int answer = failed ? 0 : Answer(style);
    Log(text, caption, style, failed ? "FAILED" : AnswerName(answer));
    return answer;
}
