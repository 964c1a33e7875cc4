// The child program of the conformance table's process rows: it exits with
// the number its first argument holds, decimal or 0x-hexadecimal, all 32
// bits of it (0 without an argument). With "/mark PATH" after it, a Windows
// path, it first makes an empty file there, so that a row can tell whether
// it ran at all.
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include "child_exit.h"
#include "platform.h"
#endif

int main(int argc, char** argv)
{
    unsigned long code = argc > 1 ? strtoul(argv[1], NULL, 0) : 0;
    // "/mark PATH": it leaves an empty file there, to show that it ran. Only
    // so named: other rows hand it further words of a command line.
    const char* markPath = argc > 3 && strcmp(argv[2], "/mark") == 0 ? argv[3] : NULL;
#ifdef _WIN32
    if (markPath != NULL) {
        HANDLE mark = CreateFileA(markPath, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
        if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
    }
    ExitProcess(static_cast<UINT>(code));
#else
    if (markPath != NULL) {
        OsFile mark = OsCreateFile(markPath);
        if (mark) OsCloseFile(mark);
    }
    SandboxChildExit(static_cast<uint32_t>(code));
#endif
}
