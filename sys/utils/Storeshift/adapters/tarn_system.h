// The product's system library "TarnSystem.dll", imported when the process
// loads.
#ifndef STORESHIFT_TARN_SYSTEM_H
#define STORESHIFT_TARN_SYSTEM_H

#include "platform.h"

// Leaves the product's secret of that name, decrypted, in buffer (260 wide
// characters, no length passed) as a NUL-terminated string, or leaves the
// buffer untouched when it holds no such secret. The result is never looked
// at.
extern "C" int OS_WINAPI GlobalData_GetDecryptedStrW(const wchar_t* name, wchar_t* buffer);

#endif
