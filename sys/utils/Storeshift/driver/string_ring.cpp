#include "string_ring.h"

#include "platform.h"

enum { STRING_RING_SLOTS = 10, STRING_SLOT_SIZE = 260 };

wchar_t* GetString(int id) {
    static wchar_t StringBuf[STRING_RING_SLOTS][STRING_SLOT_SIZE];
    // Reduced before each use and advanced after it: between calls it holds
    // 1 to 10 (0 before the first).
    static int currentString = 0;

    currentString %= STRING_RING_SLOTS;
    wchar_t* slot = StringBuf[currentString];
    slot[0] = L'\0';
    OsLoadString((uint32_t)id, slot, STRING_SLOT_SIZE);
    ++currentString;
    return slot;
}
