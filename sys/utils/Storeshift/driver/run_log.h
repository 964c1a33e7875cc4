// The run log, Storeshift.log: what a run checked, changed, asked and
// undid, with the Windows error of each failure, for an administrator to
// read or hand to support. Always on, and never in the way: a log that
// cannot be opened, written or trimmed changes nothing in the run (no box,
// no console byte, no exit code). Each line is appended as it happens, so a
// run cut short leaves what it did up to there.
//
// Where: beside the program (Storeshift.log in the folder of
// GetModuleFileNameA), else in the user's temporary folder. Each run appends
// one section; when the file has grown past LOG_TRIM_THRESHOLD the oldest
// sections go at the start of the next run, through a new file that then
// replaces the old one, so a failed trim keeps the old file.
//
// Never a secret: the value of every option whose name ends in "PWD" (the
// utility's /ACCESSPWD:, STORECTL's /SRCPWD: and /PWD:) is written as
// "*****"; no password is ever handed to these routines. An argument that
// matches no option is whatever the user typed, a password that held a
// blank included, so it and every argument after it are written only by
// their positions.
//
// Nothing that a line holds can start a line of its own: control
// characters in a value are written as \xNN, so a section starts only where
// a line starts with RUN_LOG_SECTION_MARK.
#ifndef STORESHIFT_RUN_LOG_H
#define STORESHIFT_RUN_LOG_H

#include <stdint.h>
#include <wchar.h>

#include "platform.h"

#define RUN_LOG_NAME "Storeshift.log"
// The first line of each section.
#define RUN_LOG_SECTION_MARK "=== Storeshift run "
// What the password values become.
#define RUN_LOG_MASK "*****"

enum {
    LOG_TRIM_THRESHOLD = 1024 * 1024,  // a larger file is trimmed ...
    LOG_TRIM_KEEP = 768 * 1024,        // ... to the newest sections that fit here
    LOG_LINE_SIZE = 2048
};

// Opens the log, trims it when it has grown too large, and writes the
// section's header: local date and time, the utility's version, the Windows
// version, the program's path and the command line (passwords masked).
void LogBeginRun(int argc, char** argv);

// A check and its answer: "Check: what: answer".
void LogCheck(const char* what, const char* answer);
void LogCheckNumber(const char* what, long answer);

// A change and its outcome; on failure the Windows error that OsLastError
// holds now, so call it right after the seam call. Returns succeeded, to
// wrap a call in place.
int LogChange(const char* what, const char* detail, int succeeded);

// The same for a read or a look-up that changes nothing (a library loaded,
// a value read, a file opened to see that nobody holds it): a "Check:"
// line, or the failure.
int LogLookUp(const char* what, const char* detail, int succeeded);

// A yes-or-no answer (the support library's, a check's): "Check: what:
// yes|no (answer)". Returns answer, to wrap the call in place.
int LogAnswer(const char* what, int answer);

// A value read, of length bytes (it may lack its NUL).
void LogCheckValue(const char* what, const char* value, size_t length);

// A change of a file between two names (a move, a replace, a link, a
// copy): "Change: <what> from -> to: done", or the failure with the Windows
// error (OsLastError). Returns succeeded.
int LogFileChange(const char* what, const char* from, const char* to, int succeeded);

// A deletion that only clears the way, whose failure is no failure.
void LogCleanup(const char* path, int deleted);

// What the product's stored credentials held: the user name, and whether
// a password came (never the password).
void LogCredentials(const char* user, int havePassword);

// A support library call that answers with a status, 0 for success: the
// library sets no Windows error, so none is written. Returns status.
int LogLibraryStatus(const char* call, const char* detail, int status);

// A step refused before it asked anything of Windows: "Failed: what: why".
// Returns 0, to end the step with it.
int LogRefused(const char* what, const char* why);

// A journal entry: how ("pushed", "inserted below the top", "refused"),
// the action by name, the count after.
void LogJournal(const char* how, const char* name);

// A message box, its style and the answer it got; an answer that came
// while the console was closing is said to have come so (the close ends a
// box on screen as refused).
void LogBox(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer);

// A box not shown because the console is closing, and the answer the run
// takes in its place.
void LogBoxNotShown(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer);

// The run acts on a recorded interrupt (Ctrl+C, Ctrl+Break, the console
// closing) here: named once, at the first place that acts on it; the
// failed step, abort or service wait that it ends says so too.
void LogInterruptNoticed(void);

// The failure that ends the workflow, named by its box's caption.
void LogStepFailed(const wchar_t* caption);

// The run ends in the abort box.
void LogRunAborted(void);

// A request to the service manager that failed, with OsLastError; returns
// succeeded, to wrap the call in place.
int LogServiceRequest(const char* request, int succeeded);

// Where the service ended after a stop or a start: state and exit code.
void LogServiceOutcome(const char* request, int succeeded, const struct OsServiceStatus* status);

// A STORECTL run: its command line with the password values masked, and
// its exit code or the Windows error that kept it from running.
void LogToolRun(const char* commandLine, int ran, uint32_t exitCode);

// The unwind begins, runs an action, ends with the console's verdict.
void LogUnwindBegins(void);
void LogUndo(const char* name, int succeeded);
void LogUnwindEnds(const char* verdict);

// The undos of an earlier run cut short are all done: their verdict is
// that run's, and this run's own command follows.
void LogEarlierRunUndone(void);

// The end of the section, in this order. LogEndBegins names an interrupt
// recorded after the run's last look for one, and answers 0 when no log is
// open (the run then reads nothing for the summary). The summary's lines
// state what the run read at its end (run_summary.h): the active DSN file,
// whether it is there and is an Access DSN; DatabaseDriver, or nullptr when
// it cannot be read; whether a file lies at a set-aside name. LogEndRun
// writes the service's state as last seen, the verdict and the exit code,
// and closes the log; it begins the end itself when nothing did.
int LogEndBegins(void);
void LogSummaryActiveDsn(const char* path, int exists, int isAccessDsn);
void LogSummaryDatabaseDriver(const char* value);
void LogSummaryFileAt(const char* path, int exists);
void LogEndRun(int exitCode);

// The verdict line after a bad command line.
void LogUsageShown(void);

// For tests: the path the log was opened at ("" when none), and a fresh
// start as a new process would make it.
const char* LogPath(void);
void LogReset(void);

// Copies a command line into target (capacity bytes, always terminated)
// with the value of every option whose name ends in "PWD" replaced by
// RUN_LOG_MASK; words are separated by blanks, as STORECTL's credentials
// hold none.
void MaskPasswords(const char* commandLine, char* target, size_t capacity);

#endif
