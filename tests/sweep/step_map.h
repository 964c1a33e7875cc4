// Which step of a run each seam call belongs to, and what the user must be
// told when that call fails or an interrupt is recorded just before it.
//
// A run's steps are listed in the order they run, each named by the
// routines that open it (a word "Routine:detail" names a call traced with
// its detail, "OsWriteFile:Storeshift.journal"): the step begins at the first place after the
// previous step's beginning where those routines are called one after the
// other, and holds every call up to the next step's beginning. Steps that
// make no seam call of their own (the instance check, the local host cache
// switch) are not listed; their calls belong to the support library. When a
// step gains or loses seam calls, only its opener here may need to change.
#ifndef STORESHIFT_TESTS_SWEEP_STEP_MAP_H
#define STORESHIFT_TESTS_SWEEP_STEP_MAP_H

#include <string>
#include <vector>

// What an interrupt recorded just before a call of the step leads to.
enum InterruptEffect {
    kAborts,             // before the first change: the abort box
    kFailsTheStep,       // the step reads it itself (a STORECTL run): its own box
    kFailsWhilePending,  // a service wait: its own box when a poll still finds the
                         // service pending at or after the call, else as kNextStep
    kFailsUntilLineEnd,  // the final start: its own box up to the end of its
                         // console line, else as kNextStep
    kNextStep,           // read at the next step boundary: the box of the next step
    kPassesOn,           // as kNextStep, and no interrupt before it shows its box
                         // (nothing reads one at its boundary: the credentials)
    kCompletes,          // the run is complete: its completion box, exit 0
};

// Whether the journal holds something when the step fails.
enum UnwindWhenFailed { kNoUnwind, kUnwinds, kMayUnwind };

struct Step {
    const char* name;
    const char* opener;   // routines, separated by blanks
    const char* box;      // catalogue name of the box its failure shows ("MIGRATE_FAILED");
                          // "" where a failed call of it changes nothing the user sees
    InterruptEffect interrupt;
    UnwindWhenFailed unwind;
    bool serviceWait;     // its console line's dots are the polls of a service wait
    bool optional = false;  // only some runs have it: absent where its opener does not
                            // come before the next step's
};

enum RunShape { kForwardShape, kForwardOverExistingShape, kRevertShape };

const std::vector<Step>& StepsOf(RunShape shape);

// The index into steps of the step each call of trace belongs to (0-based,
// one entry per call); empty, with *problem set, when the trace does not
// follow the steps.
std::vector<int> MapCallsToSteps(const std::vector<std::string>& trace, const std::vector<Step>& steps,
                                 std::string* problem);

// The routine of a trace line (its first word).
std::string RoutineOfCall(const std::string& traceLine);

#endif
