// Where the stand-ins keep their state on the machine, and the two habits all
// of them share: every call or run is recorded as one line of a log, and a
// test scripts results in a file of "<Name> <value>" lines.
//
// The folder is the same Windows path on every machine: in the sandbox it is
// <machine>/drive_c/ProgramData/Vantrel/Testbed/. docs/testbed.md lists the
// files.
#ifndef STORESHIFT_TESTBED_STATE_FOLDER_H
#define STORESHIFT_TESTBED_STATE_FOLDER_H

#include <string>

#define TESTBED_STATE_FOLDER "C:\\ProgramData\\Vantrel\\Testbed"

// The product's folder, where create installs the stand-ins and the DSN files.
#define TESTBED_PRODUCT_FOLDER "C:\\Program Files\\Vantrel\\TARN"

// TESTBED_STATE_FOLDER "\" name.
std::string TestbedStatePath(const char* name);

// Replaces the state file with the text, creating the state folder first.
int TestbedWriteState(const char* name, const std::string& text);

// The state file's text; the empty text when it is missing.
std::string TestbedReadState(const char* name);

// Appends line and "\n" to the state file, creating the folder and the file.
int TestbedRecordLine(const char* name, const std::string& line);

// How many lines of the state file start with prefix: the occurrence count of
// a call is the number of its earlier records, so deleting the log restarts
// every count.
int TestbedCountRecords(const char* name, const std::string& prefix);

// Looks up a scripted value in the state file script. Its lines are
// "<key> <value>" for every occurrence or "<key>#<n> <value>" for the n-th
// (counted from 1); keys match without regard to case, an occurrence line
// wins over a plain one, and the first matching line of each kind counts.
// Blank lines and lines starting with ';' are skipped. false when nothing is
// scripted for this occurrence.
bool TestbedScriptedValue(const char* script, const std::string& key, int occurrence,
                          std::string* value);

#endif
