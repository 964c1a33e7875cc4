// WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...): the sandbox
// machine's ANSI code page is 1252 (Western European), the one most Windows
// installations have, while its OEM code page, which the console and the C
// runtime's ".OCP" locale use, is the user's locale. The two differ as they
// do on Windows, so a text converted for a command line in the console's
// code page would reach the child changed, as it would there.
#include "platform.h"

#include "backend.h"
#include "machine.h"

int OsWideToAnsi(const wchar_t* text, char* target, size_t capacity) {
    int fault = FaultStrikes("OsWideToAnsi");
    if (target == nullptr || capacity == 0) return 0;
    target[0] = '\0';
    if (fault || text == nullptr) return 0;
    size_t length = 0;
    for (; text[length] != L'\0'; ++length) {
        int byte = MachineAnsiByte(static_cast<uint32_t>(text[length]));
        if (byte < 0 || length + 1 >= capacity) {
            target[0] = '\0';
            return 0;
        }
        target[length] = static_cast<char>(byte);
    }
    target[length] = '\0';
    return 1;
}
