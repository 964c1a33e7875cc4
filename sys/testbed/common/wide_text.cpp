/*
 * Turns UTF-8 into wide characters and back, one code point at a time. Widening lets the decoder
 * move the offset, by at least one byte a call so that the loop ends, and then checks that the
 * result fits. The way back joins surrogate pairs where wchar_t has two bytes and encodes the code
 * point in one to four bytes. Both directions put the same replacement character in place of what
 * they cannot convert.
 */
#include "common/wide_text.h"

namespace {

const unsigned long kReplacement = 0xFFFD;

// Decodes one UTF-8 character at text[*offset], moving *offset past it; a
// malformed sequence yields U+FFFD and moves one byte.
unsigned long DecodeUtf8(const std::string& text, size_t* offset) {
    unsigned char lead = static_cast<unsigned char>(text[*offset]);
    size_t length = 0;
    unsigned long code = 0;
    // The lowest code point that needs this length. A smaller result is an overlong form, such as
    // C0 80 for 0, and is refused below.
    unsigned long smallest = 0;
    if (lead < 0x80) {
        ++*offset;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, smallest = 0x10000;
    } else {
        ++*offset;
        return kReplacement;
    }
    if (text.size() - *offset < length) {
        ++*offset;
        return kReplacement;
    }
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[*offset + i]);
        // Moving one byte instead of the whole length lets the next call start on a byte that may
        // be good: E2 41 42 gives U+FFFD, then "A" and "B".
        if ((next & 0xC0) != 0x80) {
            ++*offset;
            return kReplacement;
        }
        code = (code << 6) | (next & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        ++*offset;
        return kReplacement;
    }
    *offset += length;
    return code;
}

}  // namespace

size_t TestbedWidenUtf8(const std::string& utf8, wchar_t* buffer, size_t capacity) {
    const bool utf16 = sizeof(wchar_t) == 2;
    size_t written = 0;
    size_t offset = 0;
    while (offset < utf8.size()) {
        unsigned long code = DecodeUtf8(utf8, &offset);
        size_t units = (utf16 && code > 0xFFFF) ? 2 : 1;
        // written never exceeds capacity - 1, so the subtraction cannot wrap. With capacity 4 and
        // two units written one place is left, and a pair ends the loop.
        if (units > capacity - 1 - written) break;
        if (units == 2) {
            // U+1F600 leaves 0xF600 here; its upper bits 0x3D give D83D and its lower ten bits
            // 0x200 give DE00.
            code -= 0x10000;
            buffer[written++] = static_cast<wchar_t>(0xD800 + (code >> 10));
            buffer[written++] = static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            buffer[written++] = static_cast<wchar_t>(code);
        }
    }
    buffer[written] = L'\0';
    return written;
}

bool TestbedAsciiOfWide(const wchar_t* text, size_t longest, std::string* ascii) {
    ascii->clear();
    // Runs up to and including longest, so that the NUL after exactly longest characters is still
    // found. On false, ascii holds the characters gathered so far.
    for (size_t i = 0; i <= longest; ++i) {
        if (text[i] == L'\0') return true;
        if (i == longest || static_cast<unsigned long>(text[i]) > 0x7F) return false;
        *ascii += static_cast<char>(text[i]);
    }
    return false;
}

std::string TestbedUtf8OfWide(const wchar_t* text) {
    std::string utf8;
    for (size_t i = 0; text[i] != L'\0'; ++i) {
        unsigned long code = static_cast<unsigned long>(text[i]);
        // Looking at text[i + 1] stays within the string: text[i] is not the NUL, so the next
        // element is at worst the NUL, which fails the range test.
        if (sizeof(wchar_t) == 2 && code >= 0xD800 && code <= 0xDBFF && text[i + 1] >= 0xDC00 &&
            static_cast<unsigned long>(text[i + 1]) <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned long>(text[i + 1]) - 0xDC00);
            ++i;
        } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            code = kReplacement;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (code >> 18));
            utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}
