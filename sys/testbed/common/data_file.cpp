/*
 * Builds the text of the simulated databases' files and takes it apart again, working only on
 * strings passed in and returned. The line "[Records]" divides a database file: the builder writes
 * it between header and records, and the reader and the replacer both look for it, trimmed and
 * without regard to case.
 */
#include "common/data_file.h"

#include "common/text.h"

namespace {

const char kHeaderSection[] = "[TARN data store]";
const char kRecordsSection[] = "[Records]";

}  // namespace

std::string TestbedDataFileText(const std::vector<std::string>& header,
                                const std::vector<std::string>& records) {
    std::vector<std::string> lines;
    lines.push_back(kHeaderSection);
    lines.insert(lines.end(), header.begin(), header.end());
    lines.push_back(kRecordsSection);
    lines.insert(lines.end(), records.begin(), records.end());
    return TestbedJoinLines(lines);
}

std::string TestbedLogFileText(const std::string& instance, const std::string& database) {
    return TestbedJoinLines({"[TARN data store log]", "Instance=" + instance, "Database=" + database});
}

std::vector<std::string> TestbedDataFileRecords(const std::string& text) {
    std::vector<std::string> records;
    bool inRecords = false;
    for (const std::string& raw : TestbedSplitLines(text)) {
        std::string line = TestbedTrim(raw);
        if (!inRecords) {
            // The marker line itself is not a record. Once it is found the flag stays set, so
            // every later non-empty line counts as one.
            inRecords = TestbedSameNoCase(line, kRecordsSection);
            continue;
        }
        if (!line.empty()) records.push_back(line);
    }
    return records;
}

std::string TestbedReplaceRecords(const std::string& text, const std::vector<std::string>& records) {
    std::vector<std::string> lines;
    for (const std::string& line : TestbedSplitLines(text)) {
        // The old marker goes too and is written afresh below, so a text without one gains it.
        if (TestbedSameNoCase(TestbedTrim(line), kRecordsSection)) break;
        lines.push_back(line);
    }
    lines.push_back(kRecordsSection);
    lines.insert(lines.end(), records.begin(), records.end());
    return TestbedJoinLines(lines);
}
