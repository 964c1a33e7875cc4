// Reading the run log a scenario left: its last section, the console's
// verdict in it, and the lines tests/scenarios/run_logs.txt expects.
#ifndef STORESHIFT_TESTS_RUN_LOG_CHECK_H
#define STORESHIFT_TESTS_RUN_LOG_CHECK_H

#include <map>
#include <string>
#include <vector>

// The log beside Storeshift.exe on a testbed machine, relative to it.
extern const char kRunLogBesideTheProgram[];

// run_logs.txt: row name -> the pieces of text its section's lines hold, in
// order. Empty, with *problem set, when the file cannot be read or parsed.
std::map<std::string, std::vector<std::string>> ReadRunLogTable(std::string* problem);

// The lines of the last section of a log, line ends removed.
std::vector<std::string> LastLogSection(const std::string& log);

// README.md's example of the run log: the scenario of the shared table it
// is the log of (named in its introduction, "the scenario `name`") and its
// lines. False, with *problem set, when README.md holds no such example.
bool ReadReadmeRunLogExample(std::string* scenario, std::vector<std::string>* lines, std::string* problem);

// "" when the log's last section is the example line by line, each line's
// time of day, the header's date and time and the program's path as typed
// aside, an example line "..." standing for one or more lines; else the
// first difference.
std::string CompareWithExample(const std::string& log, const std::vector<std::string>& example);

// "" when the log's last section ends in the verdict the console and the
// exit code call for and, when expected is given, holds its pieces in
// order; else what is wrong.
std::string CheckRunLog(const std::string& log, const std::string& console, int exitCode,
                        const std::vector<std::string>* expected);

#endif
