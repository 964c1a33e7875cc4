// Profile strings: GetPrivateProfileStringA.
//
// A file name without a path would be looked up in the Windows folder; the
// utility always passes a full path (a DSN file beside the active one). A
// buffer of size 0 gets nothing written, as the seam promises, without
// relying on how a Windows version treats nSize 0.
#include "platform.h"

#include <windows.h>

uint32_t OsReadProfileString(const char* section, const char* key,
                             const char* fallback, char* buffer,
                             uint32_t size, const char* file)
{
    if (size == 0)
        return 0;
    return GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
}
