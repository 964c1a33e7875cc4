/*
 * Expands a few format directives into wide characters and passes them through a Sink, which leads
 * either to the console in blocks or to a caller's buffer. FormatInto walks the format and hands
 * each argument to a Put function; PutWide is where every character ends up and where flushing or
 * cutting is decided. Each call sets up its own Sink, and a console print must end with FlushSink
 * or its last characters are lost.
 */
#include "console.h"

#include <stdarg.h>
#include <string.h>

#include "platform.h"

// Console output is collected in a small block and written when the block
// is full or the print ends, so a long argument never needs a long buffer.
enum { CONSOLE_BLOCK = 256 };

struct Sink {
    wchar_t* target;    // null: the console
    size_t capacity;    // of target, in characters
    size_t length;
    wchar_t block[CONSOLE_BLOCK];
};

static void FlushSink(Sink* sink) {
    if (sink->target == nullptr && sink->length > 0) {
        OsWriteConsoleWide(sink->block, sink->length);
        sink->length = 0;
    }
}

static void PutWide(Sink* sink, wchar_t c) {
    if (sink->target == nullptr) {
        if (sink->length == CONSOLE_BLOCK) FlushSink(sink);
        sink->block[sink->length++] = c;
    } else if (sink->length + 1 < sink->capacity) {
        // One place stays free for the NUL that FormatMessageText adds: with capacity 4, three
        // characters are stored and the rest are dropped.
        sink->target[sink->length++] = c;
    }
}

static void PutNarrowString(Sink* sink, const char* text) {
    if (text == nullptr) text = "(null)";
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t remaining = strlen(text);
    while (remaining > 0) {
        wchar_t c;
        // The NUL is outside remaining, so mbrtowc does not return 0 here, which would stop the
        // loop from advancing.
        size_t used = mbrtowc(&c, text, remaining, &state);
        // Covers an invalid sequence (-1) and one cut off by the end of the text (-2). One byte is
        // used up and the state cleared, so decoding starts afresh at the next byte.
        if (used == (size_t)-1 || used == (size_t)-2) {
            c = (wchar_t)(unsigned char)*text;
            used = 1;
            memset(&state, 0, sizeof state);
        }
        PutWide(sink, c);
        text += used;
        remaining -= used;
    }
}

static void PutWideString(Sink* sink, const wchar_t* text) {
    if (text == nullptr) text = L"(null)";
    while (*text != L'\0') PutWide(sink, *text++);
}

static void PutInt(Sink* sink, int value) {
    wchar_t digits[12];
    size_t count = 0;
    // Negating as unsigned avoids the overflow of -INT_MIN: -2147483648 gives 2147483648, whose
    // ten digits fit in the array.
    unsigned int magnitude = value < 0 ? 0u - (unsigned int)value : (unsigned int)value;
    do {
        digits[count++] = (wchar_t)(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) PutWide(sink, L'-');
    while (count > 0) PutWide(sink, digits[--count]);
}

// The arguments go by pointer: a va_list handed on by value may not be used
// portably by both sides.
static void FormatInto(Sink* sink, const wchar_t* format, va_list* arguments) {
    for (const wchar_t* p = format; *p != L'\0'; ++p) {
        if (*p != L'%') {
            PutWide(sink, *p);
            continue;
        }
        switch (p[1]) {
        case L'S': PutNarrowString(sink, va_arg(*arguments, const char*)); ++p; break;
        case L's': PutWideString(sink, va_arg(*arguments, const wchar_t*)); ++p; break;
        case L'd': PutInt(sink, va_arg(*arguments, int)); ++p; break;
        case L'%': PutWide(sink, L'%'); ++p; break;
        // The character after the percent sign is left for the next round, so "%x" comes out whole
        // and a percent sign at the very end does not step over the NUL.
        default: PutWide(sink, L'%'); break;
        }
    }
}

void PrintMessage(const wchar_t* format, ...) {
    Sink sink;
    sink.target = nullptr;
    sink.capacity = 0;
    sink.length = 0;
    va_list arguments;
    va_start(arguments, format);
    FormatInto(&sink, format, &arguments);
    va_end(arguments);
    FlushSink(&sink);
}

void PrintNarrow(const char* text) {
    OsWriteConsoleNarrow(text, strlen(text));
}

size_t FormatMessageText(wchar_t* target, size_t capacity, const wchar_t* format, ...) {
    if (capacity == 0) return 0;
    Sink sink;
    sink.target = target;
    sink.capacity = capacity;
    sink.length = 0;
    va_list arguments;
    va_start(arguments, format);
    FormatInto(&sink, format, &arguments);
    va_end(arguments);
    target[sink.length] = L'\0';
    return sink.length;
}
