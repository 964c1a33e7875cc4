// The scenario table both end-to-end suites share (tests/scenarios/
// scenarios.txt, its format described at its top): what a run must show on
// every platform, read into rows. How a row's machine is made and how its
// console tokens become bytes is each suite's own.
#ifndef STORESHIFT_TESTS_SCENARIO_TABLE_H
#define STORESHIFT_TESTS_SCENARIO_TABLE_H

#include <string>
#include <vector>

struct TableBox {
    std::string name;    // catalogue name: CONFIRM for MSG_CONFIRM_CAPTION and MSG_CONFIRM_TEXT
    std::string answer;  // OK, CANCEL, YES, NO; empty: closed with its only button
};

struct TableRow {
    int line;
    std::string name;
    std::vector<std::string> arguments;
    std::vector<TableBox> boxes;
    int exitCode;                        // as the program returns it: -1, 0
    std::vector<std::string> console;    // tokens: OPEN, STOP, START#3, UNWIND, ...
    std::vector<std::string> commands;   // STORECTL command lines, passwords masked
    std::string calls;                   // support library entry points, space separated
    std::string machine;                 // the machine summary afterwards
};

// Reads the table; false with *problem set (the line named) when the file is
// missing or a line does not read.
bool ReadScenarioTable(const std::string& path, std::vector<TableRow>* rows, std::string* problem);

// The path of the shared table in the source tree.
std::string ScenarioTablePath();

#endif
