// The executable's string resources as the sandbox backend finds them: a
// table that the program links in, as a Windows program links a STRINGTABLE.
#ifndef STORESHIFT_SANDBOX_STRING_RESOURCES_H
#define STORESHIFT_SANDBOX_STRING_RESOURCES_H

#include <stddef.h>
#include <stdint.h>

struct SandboxStringResource {
    uint32_t id;
    const wchar_t* text;
};

extern const SandboxStringResource SandboxStringTable[];
extern const size_t SandboxStringCount;

#endif
