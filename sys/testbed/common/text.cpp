/*
 * Compares, splits, trims, parses and escapes byte strings. The four comparisons settle the sizes
 * first and then share one loop that folds A to Z and nothing else. The other functions leave
 * their input alone, and no state is kept between calls, so callers may use them in any order.
 */
#include "common/text.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences compare byte for byte and the locale
// plays no part.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The callers make sure that offset + part.size() stays within text; the loop does not check it.
// An empty part matches.
bool SameRangeNoCase(const std::string& text, size_t offset, const std::string& part) {
    for (size_t i = 0; i < part.size(); ++i)
        if (LowerAscii(text[offset + i]) != LowerAscii(part[i])) return false;
    return true;
}

}  // namespace

bool TestbedSameNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SameRangeNoCase(a, 0, b);
}

bool TestbedEndsWithNoCase(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && SameRangeNoCase(text, text.size() - ending.size(), ending);
}

bool TestbedStartsWithNoCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() && SameRangeNoCase(text, 0, start);
}

bool TestbedContainsNoCase(const std::string& text, const std::string& part) {
    if (part.size() > text.size()) return false;
    // The <= lets a part match at the very end, and an empty part match at offset 0 even in an
    // empty text.
    for (size_t offset = 0; offset + part.size() <= text.size(); ++offset)
        if (SameRangeNoCase(text, offset, part)) return true;
    return false;
}

std::vector<std::string> TestbedSplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t cut = end;
        // cut > start stops an empty line from looking at the byte before it, which belongs to the
        // line above or lies before the text.
        if (cut > start && text[cut - 1] == '\r') --cut;
        lines.push_back(text.substr(start, cut - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> TestbedSplitFields(const std::string& text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    // A separator at the end leaves start equal to text.size(), which substr accepts, so "a;" cut
    // at ';' gives "a" and an empty field.
    for (;;) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::string TestbedTrim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool TestbedParseInt(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long parsed = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno == ERANGE) return false;
    *value = parsed;
    return true;
}

std::string TestbedJoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string TestbedEscapeControls(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\t') {
            escaped += "\\t";
        } else if (u < 0x20 || u == 0x7f) {
            char code[8];
            snprintf(code, sizeof code, "\\x%02X", u);
            escaped += code;
        } else {
            escaped += c;
        }
    }
    return escaped;
}
