// The C runtime's argument vector (__argc, __argv), which the C runtime
// parsed from the process's command line into strings on its own heap.
// MinGW's start-up code gives main copies of these strings, so the program
// holds two copies of every argument: main's, and these.
//
// These are the only copies besides main's that the program may write: the
// command line itself (GetCommandLineA/W, the process parameters) belongs to
// Windows, and the C runtime's _acmdln and _wcmdln are internal variables
// that are not for use by programs. A narrow main gets no __wargv.
#include "platform.h"

#include <stdlib.h>

char** OsRuntimeArguments(int* count)
{
    *count = __argc;
    return __argv;
}
