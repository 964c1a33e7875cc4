// A case's text (a fault file, queued answers, a file's bytes) as it goes
// into a test's name, which is one line: the lines joined by "; ", the last
// line end dropped, a carriage return written "<CR>".
#ifndef STORESHIFT_TESTS_ONE_LINE_H
#define STORESHIFT_TESTS_ONE_LINE_H

#include <string>

inline std::string OneLine(const std::string& text) {
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            line += "<CR>";
        } else if (text[i] == '\n') {
            if (i + 1 < text.size()) line += "; ";
        } else {
            line += text[i];
        }
    }
    return line;
}

#endif
