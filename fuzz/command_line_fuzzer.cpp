// Any command line: the program name, the argument vector a Windows child
// would get, and the masked form for the log stay inside their buffers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "backend.h"
#include "platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char line[kCommandLineBytes * 2];
    size_t length = size < sizeof line - 1 ? size : sizeof line - 1;
    memcpy(line, data, length);
    line[length] = '\0';

    char name[OS_MAX_PATH];
    ProgramName(line, name, sizeof name);
    static ArgumentVector arguments;
    SplitCommandLine(line, &arguments);
    char masked[kCommandLineBytes];
    MaskCommandLine(line, masked, sizeof masked);
    return 0;
}
