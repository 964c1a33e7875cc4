// The catalogue as a table, for the sandbox backend's string loader: the
// counterpart of the STRINGTABLE that the Windows build links into the
// executable.
#include "string_resources.h"

const SandboxStringResource SandboxStringTable[] = {
#define MESSAGE(name, id, text) {id, text},
#include "catalogue.def"
#undef MESSAGE
};

const size_t SandboxStringCount = sizeof SandboxStringTable / sizeof SandboxStringTable[0];
