// Registry reads under HKEY_LOCAL_MACHINE: RegOpenKeyExA, RegQueryValueExA,
// RegCloseKey.
//
// The key opens with KEY_READ and no WOW64 flag. The product is 32-bit and
// so is Storeshift.exe: on 32-bit Windows there is one view of SOFTWARE; on
// 64-bit Windows WOW64 sends the product's installer, its STORECTL and the
// utility alike to the 32-bit view (SOFTWARE\Wow6432Node), where the
// product's key is. KEY_WOW64_32KEY would say so explicitly, but Windows
// 2000 does not support the flag (RegOpenKeyEx's documentation). The Wine
// suite checks the redirection in a 64-bit prefix, with another key planted
// in the 64-bit view.
//
// On Windows a value that does not fit reports ERROR_MORE_DATA and leaves
// the needed size in *size; Wine does the same. Either way the query fails.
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
