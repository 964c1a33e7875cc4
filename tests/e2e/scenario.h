// A scenario: the machine before, the command line, the answers given to the
// boxes, and everything observable afterwards.
#ifndef STORESHIFT_TESTS_SCENARIO_H
#define STORESHIFT_TESTS_SCENARIO_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "testbed_machine.h"

// A box as the catalogue defines it: caption id, text id, icon, buttons.
struct ExpectedBox {
    int caption;
    int text;
    const char* icon;
    const char* buttons;
};

struct Scenario {
    std::string name;
    TestbedMachineOptions machine;
    // Edits to the machine after it was made (folder given).
    std::function<void(const std::string&)> prepare;
    std::vector<std::string> arguments;
    std::vector<std::string> answers;  // for the question boxes, in order
    int exitCode;
    std::string console;
    std::vector<ExpectedBox> boxes;
    std::vector<std::string> children;      // processes.log, passwords masked
    std::string supportCalls;               // entry point names, in order
    std::string stateAfter;                 // MachineSummary afterwards
    std::string problem = "";               // why the row cannot run (a failure)
};

inline void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// One line on what the machine holds: the three DSN names and the database
// each names, what the product is configured for, the service, the databases
// on the instance and where the local host cache is.
std::string MachineSummary(const std::string& machine);

// The text of a catalogue entry, as UTF-8 (every text is ASCII).
std::string CatalogueText(int id);

// The id of the catalogue entry of that name ("MSG_STOP_FAILED_CAPTION"), or
// -1.
int CatalogueId(const std::string& name);

// Writes a file of the machine (path relative to it), creating its folders.
void WriteFileIn(const std::string& machine, const std::string& relative, const std::string& bytes);

// The stand-ins' state folder, relative to the machine.
extern const char kTestbedFolder[];

// The product folder, relative to the machine.
extern const char kProductFolder[];

#endif
