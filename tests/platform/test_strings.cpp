// The catalogue the test program links in place of the utility's.
#include "string_resources.h"

const SandboxStringResource SandboxStringTable[] = {
    {1000, L"Hello"},
    {1001, L""},
    {1002, L"Stopping TARNService."},
};

const size_t SandboxStringCount = sizeof SandboxStringTable / sizeof SandboxStringTable[0];
