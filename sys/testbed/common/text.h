// Small text helpers shared by the stand-ins. Windows names (paths, instance
// and database names, commands) compare without regard to ASCII case.
#ifndef STORESHIFT_TESTBED_TEXT_H
#define STORESHIFT_TESTBED_TEXT_H

#include <string>
#include <vector>

bool TestbedSameNoCase(const std::string& a, const std::string& b);
bool TestbedEndsWithNoCase(const std::string& text, const std::string& ending);
bool TestbedStartsWithNoCase(const std::string& text, const std::string& start);
bool TestbedContainsNoCase(const std::string& text, const std::string& part);

// The lines of a text, with "\n" or "\r\n" ends; no empty last line for a
// text that ends in a line end.
std::vector<std::string> TestbedSplitLines(const std::string& text);

// Cuts text at each separator; an empty text gives one empty field.
std::vector<std::string> TestbedSplitFields(const std::string& text, char separator);

// Without leading and trailing spaces and tabs.
std::string TestbedTrim(const std::string& text);

// A decimal integer, optionally signed, with nothing after it. false otherwise.
bool TestbedParseInt(const std::string& text, long* value);

// Lines ended with "\r\n", as the product's Windows files are.
std::string TestbedJoinLines(const std::vector<std::string>& lines);

// A record field made safe for a one-line record: control characters become
// "\n", "\r", "\t" or "\xNN".
std::string TestbedEscapeControls(const std::string& text);

#endif
