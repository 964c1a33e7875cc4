// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...): the sandbox
// machine's ANSI code page is 1252 (Western European), the one most Windows
// installations have, while its OEM code page, which the console and the C
// runtime's ".OCP" locale use, is the user's locale. The two differ as they
// do on Windows, so a text converted for a command line in the console's
// code page would reach the child changed, as it would there.
#include "platform.h"

#include "backend.h"

namespace {

// Code page 1252 at 0x80..0x9F. Its five unassigned bytes stand for the C1
// controls of the same number, as Windows converts them. Every other byte
// is the Unicode character of the same number.
const uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte for a character, or -1 when code page 1252 cannot represent it.
int AnsiByte(wchar_t c) {
    uint32_t value = static_cast<uint32_t>(c);
    if (value < 0x80 || (value >= 0xA0 && value <= 0xFF)) return static_cast<int>(value);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == value) return 0x80 + i;
    return -1;
}

}  // namespace

int OsWideToAnsi(const wchar_t* text, char* target, size_t capacity) {
    int fault = FaultStrikes("OsWideToAnsi");
    if (target == nullptr || capacity == 0) return 0;
    target[0] = '\0';
    if (fault || text == nullptr) return 0;
    size_t length = 0;
    for (; text[length] != L'\0'; ++length) {
        int byte = AnsiByte(text[length]);
        if (byte < 0 || length + 1 >= capacity) {
            target[0] = '\0';
            return 0;
        }
        target[length] = static_cast<char>(byte);
    }
    target[length] = '\0';
    return 1;
}
