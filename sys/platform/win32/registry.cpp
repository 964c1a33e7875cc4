// Registry reads under HKEY_LOCAL_MACHINE: RegOpenKeyExA, RegQueryValueExA,
// RegCloseKey.
//
// The key opens with KEY_READ and no WOW64 flag: the utility and the product
// are the same bitness, so both see the same view of SOFTWARE. On Windows a
// value that does not fit reports ERROR_MORE_DATA and leaves the needed size
// in *size; Wine does the same. Either way the query fails.
#include "platform.h"

#include <windows.h>

OsKey OsOpenMachineKey(const char* subKey)
{
    HKEY key = NULL;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return NULL;
    return reinterpret_cast<OsKey>(key);
}

int OsQueryValue(OsKey key, const char* name, void* buffer, uint32_t* size)
{
    DWORD bytes = *size;
    LONG result = RegQueryValueExA(reinterpret_cast<HKEY>(key), name, NULL, NULL,
                                   static_cast<BYTE*>(buffer), &bytes);
    *size = bytes;
    return result == ERROR_SUCCESS;
}

void OsCloseKey(OsKey key)
{
    RegCloseKey(reinterpret_cast<HKEY>(key));
}
