/*
 * Compares, joins and wipes bytes in the caller's memory; the three comparisons share one bounded,
 * ASCII-folding loop.
 */
#include "text.h"

#include <string.h>

static int FoldAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

static int EqualNoCaseN(const char* a, const char* b, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (FoldAscii((unsigned char)a[i]) != FoldAscii((unsigned char)b[i])) return 0;
        // The bytes matched, so both texts end here; reading on would pass their NULs.
        if (a[i] == '\0') return 1;
    }
    return 1;
}

int EqualNoCase(const char* a, const char* b) {
    // The count takes in b's NUL, so "abc" against "ab" fails at the third byte.
    size_t length = strlen(b);
    return EqualNoCaseN(a, b, length + 1);
}

int StartsWithNoCase(const char* text, const char* prefix) {
    return EqualNoCaseN(text, prefix, strlen(prefix));
}

int EndsWithNoCase(const char* text, size_t length, const char* suffix) {
    size_t suffixLength = strlen(suffix);
    if (length < suffixLength) return 0;
    return EqualNoCaseN(text + length - suffixLength, suffix, suffixLength);
}

int JoinText(char* target, size_t capacity, const char* const* parts, size_t count) {
    if (capacity == 0) return 0;
    size_t used = 0;
    for (size_t i = 0; i < count; ++i) {
        size_t length = strlen(parts[i]);
        // used stays below capacity, so the subtraction cannot wrap. Equality is refused to keep
        // room for the NUL: capacity 4 takes "abc", not "abcd".
        if (length >= capacity - used) {
            target[0] = '\0';
            return 0;
        }
        memcpy(target + used, parts[i], length);
        used += length;
    }
    target[used] = '\0';
    return 1;
}

void WipeMemory(void* memory, size_t size) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(memory);
    while (size-- > 0) *bytes++ = 0;
}
