// LoadStringW(GetModuleHandleA(NULL), ...): the program's string resources
// are the table SandboxStringTable that it links in (string_resources.h),
// where a Windows program links a STRINGTABLE. As LoadStringW: at most
// capacity - 1 characters and a NUL, the count copied returned; an id the
// table lacks gives 0 and an empty string.
#include "platform.h"

#include "backend.h"
#include "string_resources.h"

int OsLoadString(uint32_t id, wchar_t* buffer, int capacity) {
    int fault = FaultStrikes("OsLoadString");
    if (!buffer || capacity <= 0) return 0;
    buffer[0] = L'\0';
    if (fault) return 0;
    for (size_t i = 0; i < SandboxStringCount; ++i) {
        if (SandboxStringTable[i].id != id) continue;
        const wchar_t* text = SandboxStringTable[i].text;
        int length = 0;
        while (length < capacity - 1 && text[length] != L'\0') {
            buffer[length] = text[length];
            ++length;
        }
        buffer[length] = L'\0';
        return length;
    }
    return 0;
}
