// GetLastError, passed up as it is: every seam routine is a thin call of
// the Win32 function it names, so the error its failure left is Windows' own.
#include "platform.h"

#include <windows.h>

uint32_t OsLastError(void)
{
    return GetLastError();
}
