// The child program of the conformance table's process rows: it exits with
// the number its first argument holds, decimal or 0x-hexadecimal, all 32
// bits of it (0 without an argument).
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "child_exit.h"
#endif

int main(int argc, char** argv)
{
    unsigned long code = argc > 1 ? strtoul(argv[1], NULL, 0) : 0;
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(code));
#else
    SandboxChildExit(static_cast<uint32_t>(code));
#endif
}
