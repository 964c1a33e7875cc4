// Time: Sleep and GetTickCount64. The service polls sleep for real; nothing
// here is simulated.
#include "platform.h"

#include <windows.h>

void OsSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

uint64_t OsTickCount(void)
{
    return GetTickCount64();
}
