// The message catalogue: GetModuleHandleA(NULL) and LoadStringW, reading the
// STRINGTABLE that Storeshift.rc compiles into the executable.
//
// LoadStringW with a capacity of 0 does not copy but returns a pointer into
// the resource; the seam never asks for that, so a capacity below 1 loads
// nothing.
#include "platform.h"

#include <windows.h>

int OsLoadString(uint32_t id, wchar_t* buffer, int capacity)
{
    if (capacity < 1)
        return 0;
    return LoadStringW(GetModuleHandleA(NULL), id, buffer, capacity);
}
