// The console printer and the formatter of catalogue texts.
//
// The catalogue's formats follow the Microsoft C runtime: in a wide format
// "%S" takes a narrow string and "%s" a wide one; "%d" takes an int and
// "%%" is a percent sign. A narrow argument is widened through the C
// runtime's current locale, as wprintf does; a byte that does not decode is
// widened as its own value, as the "C" locale of that runtime does. Any other
// directive is copied as it stands. Formatting happens here, above the seam,
// so that both backends only write finished text and no platform's wprintf
// dialect matters.
#ifndef STORESHIFT_CONSOLE_H
#define STORESHIFT_CONSOLE_H

#include <stddef.h>
#include <wchar.h>

// The wide console printer: prints format with its arguments, in full
// whatever their length.
void PrintMessage(const wchar_t* format, ...);

// Prints narrow text as it stands (progress dots, line ends).
void PrintNarrow(const char* text);

// Formats into target (capacity wide characters), cutting the text to fit;
// the result is always NUL-terminated. Returns its length.
size_t FormatMessageText(wchar_t* target, size_t capacity, const wchar_t* format, ...);

#endif
