// How the stand-in libraries mark their entry points. The build defines both
// per compiler (sys/testbed/CMakeLists.txt): on Windows OS_WINAPI is
// __stdcall and TESTBED_EXPORT __declspec(dllexport); elsewhere there is one
// calling convention and TESTBED_EXPORT gives default visibility, every other
// symbol being hidden.
#ifndef STORESHIFT_TESTBED_EXPORTS_H
#define STORESHIFT_TESTBED_EXPORTS_H

#ifndef OS_WINAPI
#define OS_WINAPI
#endif

#ifndef TESTBED_EXPORT
#define TESTBED_EXPORT
#endif

#endif
