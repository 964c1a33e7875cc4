// Functions that Windows versions after Windows 2000 SP4 added to kernel32,
// found at run time so that Storeshift.exe never imports them: the loader of
// an older system refuses an executable with an import it cannot resolve.
// Each caller has a fallback that keeps the behaviour where the function is
// missing.
//
// The suite's second build defines STORESHIFT_FORCE_FALLBACKS, which makes
// every function look missing: Wine exports every function of every Windows
// version, so only that build runs the fallbacks under Wine. The shipped
// build never defines it.
#ifndef STORESHIFT_WIN32_LATER_WINDOWS_H
#define STORESHIFT_WIN32_LATER_WINDOWS_H

#include <windows.h>

// GetProcAddress(GetModuleHandleA("kernel32.dll"), name) as the pointer type
// the caller names; null where this Windows lacks the function. The detour
// through void (*)(void), the generic function pointer type, keeps the
// compiler's function cast check quiet.
template <typename Entry>
Entry FindLaterKernelFunction(const char* name)
{
#ifdef STORESHIFT_FORCE_FALLBACKS
    (void)name;
    return NULL;
#else
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    if (kernel == NULL)
        return NULL;
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)(void)>(GetProcAddress(kernel, name)));
#endif
}

#endif
