// How a Windows child sees its command line. Windows hands a process one
// string; the program name is taken from it by CreateProcess, and argv[] is
// built from it by the Microsoft C runtime's start-up code, whose rules a
// Linux execv must reproduce so that the child gets the same arguments:
//   argv[0]: quotes toggle, nothing is escaped, a blank outside quotes ends it;
//   then, blank-separated (space, tab) arguments where quotes group,
//   2n backslashes and a quote give n backslashes and toggle the quoting,
//   2n+1 backslashes and a quote give n backslashes and a literal quote,
//   backslashes not before a quote are literal, and "" inside a quoted
//   run gives a literal quote and stays quoted (the rule since 2008).
#include "backend.h"

#include <string.h>

namespace {

int IsBlank(char c) { return c == ' ' || c == '\t'; }

// Collects decoded bytes into a bounded buffer; overflow is remembered.
struct Output {
    char* buffer;
    size_t capacity;
    size_t length;
    int overflow;
};

void Emit(Output* out, char c) {
    if (out->length + 1 < out->capacity)
        out->buffer[out->length++] = c;
    else
        out->overflow = 1;
}

const char* DecodeProgramArgument(const char* p, Output* out) {
    int quoted = 0;
    while (*p && (quoted || !IsBlank(*p))) {
        if (*p == '"')
            quoted = !quoted;
        else
            Emit(out, *p);
        ++p;
    }
    return p;
}

// Decodes the argument at p; *afterColon is set to the raw position just
// past the character that gave the argument's first ':' (null when none).
const char* DecodeArgument(const char* p, Output* out, const char** afterColon) {
    int quoted = 0;
    *afterColon = nullptr;
    for (;;) {
        size_t backslashes = 0;
        while (*p == '\\') {
            ++p;
            ++backslashes;
        }
        int copy = 1;
        if (*p == '"') {
            if (backslashes % 2 == 0) {
                if (quoted && p[1] == '"') {
                    ++p;
                } else {
                    copy = 0;
                    quoted = !quoted;
                }
            }
            backslashes /= 2;
        }
        while (backslashes-- > 0) Emit(out, '\\');
        if (*p == '\0' || (!quoted && IsBlank(*p))) return p;
        if (copy) {
            if (*p == ':' && !*afterColon) *afterColon = p + 1;
            Emit(out, *p);
        }
        ++p;
    }
}

int EndsWithPwd(const char* text, size_t length) {
    static const char kPwd[] = "PWD";
    if (length < 3) return 0;
    for (size_t i = 0; i < 3; ++i) {
        char c = text[length - 3 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != kPwd[i]) return 0;
    }
    return 1;
}

void CopyRaw(Output* out, const char* from, const char* to) {
    for (const char* p = from; p < to; ++p) Emit(out, (*p == '\n' || *p == '\r') ? ' ' : *p);
}

}  // namespace

// A line that starts with a blank names no program: CreateProcessA fails
// it (Wine does; Windows documents the first token as the program).
int ProgramName(const char* commandLine, char* name, size_t capacity) {
    const char* p = commandLine;
    const char* end;
    if (*p == '"') {
        ++p;
        end = strchr(p, '"');
        if (!end) end = p + strlen(p);
    } else {
        end = p;
        while (*end && !IsBlank(*end)) ++end;
    }
    size_t length = static_cast<size_t>(end - p);
    if (length == 0 || length >= capacity) return 0;
    memcpy(name, p, length);
    name[length] = '\0';
    return 1;
}

int SplitCommandLine(const char* commandLine, ArgumentVector* arguments) {
    Output out = {arguments->text, sizeof arguments->text, 0, 0};
    arguments->count = 0;
    const char* p = commandLine;
    size_t start = 0;
    p = DecodeProgramArgument(p, &out);
    for (;;) {
        if (arguments->count == kMaxArguments) return 0;
        Emit(&out, '\0');
        if (out.overflow) return 0;
        arguments->values[arguments->count++] = arguments->text + start;
        start = out.length;
        while (IsBlank(*p)) ++p;
        if (*p == '\0') break;
        const char* ignored;
        p = DecodeArgument(p, &out, &ignored);
    }
    arguments->values[arguments->count] = nullptr;
    return 1;
}

void MaskCommandLine(const char* commandLine, char* masked, size_t capacity) {
    if (capacity == 0) return;
    Output out = {masked, capacity, 0, 0};
    static char scratch[kCommandLineBytes];
    const char* p = commandLine;
    int first = 1;
    while (*p) {
        const char* blanks = p;
        while (IsBlank(*p)) ++p;
        CopyRaw(&out, blanks, p);
        if (*p == '\0') break;
        const char* start = p;
        Output decoded = {scratch, sizeof scratch, 0, 0};
        const char* afterColon = nullptr;
        if (first)
            p = DecodeProgramArgument(p, &decoded);
        else
            p = DecodeArgument(p, &decoded, &afterColon);
        first = 0;
        const char* colon = afterColon
                                ? static_cast<const char*>(memchr(scratch, ':', decoded.length))
                                : nullptr;
        size_t nameLength = colon ? static_cast<size_t>(colon - scratch) : 0;
        int secret = colon && EndsWithPwd(scratch, nameLength) && decoded.length > nameLength + 1;
        if (!secret) {
            CopyRaw(&out, start, p);
            continue;
        }
        CopyRaw(&out, start, afterColon);
        for (int i = 0; i < 8; ++i) Emit(&out, '*');
    }
    out.buffer[out.length] = '\0';
    // The decoded arguments held the passwords in the clear.
    memset(scratch, 0, sizeof scratch);
}
