// Wide text to the ANSI code page: WideCharToMultiByte(CP_ACP, ...).
//
// CreateProcessA hands its command line to the child in the ANSI code page,
// which differs from the console's OEM code page on most systems (1252 and
// 850 in Western Europe), so text for a command line is converted here and
// not with the C runtime's locale. WC_NO_BEST_FIT_CHARS and the used-default
// check make a character the code page lacks a failure instead of a
// look-alike: a password with one changed character is a wrong password.
// Where the ANSI code page is UTF-8 (an option of Windows 10 and later),
// the call takes neither the flag nor the check, and every character fits
// but half a surrogate pair, which the call would turn into U+FFFD without
// a word: such a text is refused before it is converted.
#include "platform.h"

#include <windows.h>

static int IsHighSurrogate(wchar_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}

static int IsLowSurrogate(wchar_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

static int HoldsLoneSurrogate(const wchar_t* text)
{
    for (const wchar_t* p = text; *p != L'\0'; ++p) {
        if (IsHighSurrogate(*p) && IsLowSurrogate(p[1])) {
            ++p;
            continue;
        }
        if (IsHighSurrogate(*p) || IsLowSurrogate(*p))
            return 1;
    }
    return 0;
}

int OsWideToAnsi(const wchar_t* text, char* target, size_t capacity)
{
    if (target == NULL || capacity == 0)
        return 0;
    target[0] = '\0';
    if (text == NULL || capacity > 0x7FFFFFFF)
        return 0;
    int written;
    if (GetACP() == CP_UTF8) {
        if (HoldsLoneSurrogate(text))
            return 0;
        written = WideCharToMultiByte(CP_UTF8, 0, text, -1, target, static_cast<int>(capacity), NULL, NULL);
    } else {
        BOOL usedDefault = FALSE;
        written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, target,
                                      static_cast<int>(capacity), NULL, &usedDefault);
        if (usedDefault)
            written = 0;
    }
    if (written <= 0) {
        target[0] = '\0';
        return 0;
    }
    return 1;
}
