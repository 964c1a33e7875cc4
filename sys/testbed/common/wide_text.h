// Conversions between the stand-ins' UTF-8 and the wide strings of the
// product's W entry points. wchar_t holds UTF-16 on Windows and UTF-32 on
// Linux; both are handled here without asking the platform.
#ifndef STORESHIFT_TESTBED_WIDE_TEXT_H
#define STORESHIFT_TESTBED_WIDE_TEXT_H

#include <stddef.h>
#include <wchar.h>

#include <string>

// Widens UTF-8 into buffer: at most capacity - 1 wide characters and a NUL,
// cut before a character that would not fit whole (a surrogate pair is never
// split). Each malformed byte becomes U+FFFD. Returns the characters written
// before the NUL. capacity must be at least 1.
size_t TestbedWidenUtf8(const std::string& utf8, wchar_t* buffer, size_t capacity);

// The ASCII text of a wide string read no further than longest characters.
// false when it is longer or holds a character outside ASCII.
bool TestbedAsciiOfWide(const wchar_t* text, size_t longest, std::string* ascii);

// The UTF-8 form of a wide string; an unpaired surrogate becomes U+FFFD.
std::string TestbedUtf8OfWide(const wchar_t* text);

#endif
