// The command line.
#ifndef STORESHIFT_OPTIONS_H
#define STORESHIFT_OPTIONS_H

// Applies the options to the settings, first argument to last; the same
// option twice keeps its last value. Returns 1 when the command line is
// acceptable, 0 when the usage text must be shown: an argument that matches
// no option, or an empty instance or database name. A database name that
// could not form the database's file names (it holds a path separator or
// another character that Windows refuses in a file name, or is "." or "..")
// is refused too, so that the data and log files cannot land outside the DSN
// folder.
int ParseCommandLineArgs(int argc, char** argv);

// Whether name can be a file name of its own (the database's files are
// named after it): not "." or "..", no control character, none of \/:*?"<>|.
int IsFileNamePart(const char* name);

// The index of the first argument that matches no option, which ends the
// parse; argc when every argument matches. Sets nothing.
int FirstRefusedArgument(int argc, char** argv);

// Prints the usage text for the program path programName. The defaults it
// shows are the built-in ones, whatever the command line had set.
void PrintUsage(const char* programName);

// Wipes the value of every /ACCESSPWD: argument, parsed or not.
void ForgetPasswordArguments(int argc, char** argv);

#endif
