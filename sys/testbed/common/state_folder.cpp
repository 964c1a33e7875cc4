/*
 * Reads and writes the text files of the state folder and looks up scripted results in them.
 * Nothing is held in memory between calls: counts and lookups read their file afresh. A caller
 * must therefore count a call's earlier records before recording the call itself, or its
 * occurrence number comes out one too high.
 */
#include "common/state_folder.h"

#include "common/testbed_os.h"
#include "common/text.h"

std::string TestbedStatePath(const char* name) {
    return std::string(TESTBED_STATE_FOLDER "\\") + name;
}

int TestbedWriteState(const char* name, const std::string& text) {
    if (!TestbedCreateFolder(TESTBED_STATE_FOLDER)) return 0;
    return TestbedWriteFile(TestbedStatePath(name).c_str(), text, 0);
}

std::string TestbedReadState(const char* name) {
    std::string text;
    if (!TestbedReadFile(TestbedStatePath(name).c_str(), &text)) return std::string();
    return text;
}

int TestbedRecordLine(const char* name, const std::string& line) {
    if (!TestbedCreateFolder(TESTBED_STATE_FOLDER)) return 0;
    return TestbedAppendFile(TestbedStatePath(name).c_str(), line + "\n");
}

int TestbedCountRecords(const char* name, const std::string& prefix) {
    int count = 0;
    // The prefix should end in the name's delimiter, such as "(" or a tab, or longer names sharing
    // that start are counted too.
    for (const std::string& line : TestbedSplitLines(TestbedReadState(name)))
        if (line.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

bool TestbedScriptedValue(const char* script, const std::string& key, int occurrence,
                          std::string* value) {
    std::string everyTime;
    bool haveEveryTime = false;
    const std::string thisTime = key + "#" + std::to_string(occurrence);
    for (const std::string& raw : TestbedSplitLines(TestbedReadState(script))) {
        std::string line = TestbedTrim(raw);
        if (line.empty() || line[0] == ';') continue;
        size_t space = line.find_first_of(" \t");
        std::string name = line.substr(0, space);
        // A key standing alone on its line still counts as scripted, with an empty value.
        std::string scripted = space == std::string::npos ? std::string() : TestbedTrim(line.substr(space));
        if (TestbedSameNoCase(name, thisTime)) {
            *value = scripted;
            return true;
        }
        // A plain line is only remembered, since a later line may still name this occurrence: for
        // the second CONFIG, "CONFIG#2 1" wins even below "CONFIG 0".
        if (!haveEveryTime && TestbedSameNoCase(name, key)) {
            everyTime = scripted;
            haveEveryTime = true;
        }
    }
    if (haveEveryTime) *value = everyTime;
    return haveEveryTime;
}
