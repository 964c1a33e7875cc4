// Bounded text routines for the narrow strings the utility handles: paths,
// registry values, options and command lines.
#ifndef STORESHIFT_TEXT_H
#define STORESHIFT_TEXT_H

#include <stddef.h>

// _stricmp(a, b) == 0, folding ASCII letters only: every text compared this
// way (options, ".dsn", "TarnAccess.dll") is ASCII.
int EqualNoCase(const char* a, const char* b);

// _strnicmp(text, prefix, strlen(prefix)) == 0.
int StartsWithNoCase(const char* text, const char* prefix);

// Whether the first length bytes of text end in suffix, ignoring case.
int EndsWithNoCase(const char* text, size_t length, const char* suffix);

// Joins the parts into target (capacity bytes). Returns 1 when all of them
// fit with the terminating NUL; otherwise 0, target being left empty, so a
// cut text is never used by mistake.
int JoinText(char* target, size_t capacity, const char* const* parts, size_t count);

// Overwrites memory in a way the compiler may not drop, for secrets.
void WipeMemory(void* memory, size_t size);

#endif
