// Time: Sleep and GetTickCount. The service polls sleep for real; nothing
// here is simulated. GetTickCount (every Windows version) rather than
// GetTickCount64 (Vista and later): the waits measure intervals of minutes,
// which 32-bit arithmetic gets right across the 49.7-day wrap.
#include "platform.h"

#include <windows.h>

void OsSleep(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

uint32_t OsTickCount(void)
{
    return GetTickCount();
}
