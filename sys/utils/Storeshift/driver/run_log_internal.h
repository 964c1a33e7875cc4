// What the files of the run log share among themselves, and nothing else
// includes: the log's process-wide state, the building of a bounded line
// (run_log_line.cpp) and the opening and bounding of the file
// (run_log_file.cpp). The rest of the utility calls run_log.h only. The
// names live in their own namespace so that short ones (Add, Begin, End)
// meet nothing else of the utility's.
#ifndef STORESHIFT_RUN_LOG_INTERNAL_H
#define STORESHIFT_RUN_LOG_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <wchar.h>

#include "platform.h"
#include "run_log.h"

namespace runlog {

// ---- the state, all of it (run_log_line.cpp; LogReset starts it afresh) ----

extern OsFile logFile;
extern char logPath[OS_MAX_PATH];
// The verdict the console showed, when it showed one.
extern const char* verdict;
extern int aborted;
extern int unwinding;
// The run has acted on an interrupt (LogInterruptNoticed).
extern int interruptNoticed;
// The end of the section has begun (LogEndBegins); until the log closes.
extern int endBegun;
// The service's state as the run last saw it; 0 before it looked.
extern uint32_t lastServiceState;
extern uint32_t lastServiceExitCode;

// ---- a line, bounded by LOG_LINE_SIZE (run_log_line.cpp) -------------------

// A line of the run: its time of day, the unwind's indent, "kind: ".
void Begin(const char* kind);
// A line of the section's frame: no time of day.
void BeginPlain(void);
// The section's first line, which opens on a line of its own even after a
// last line that a run cut short left without its end.
void BeginSection(void);

// Room is kept for the line end; a line that does not fit is cut. A
// control character (a line end in a value read, say) is written as \xNN,
// so that no value can start a line of its own.
void Add(const char* text);
void AddNumber(unsigned long number, int digits);
void AddSigned(long number);
// A wide text: ASCII as it is, line ends as "\n", anything else as \uXXXX.
void AddWide(const wchar_t* text);
// "Windows error N (NAME)", the name where the code is a known one.
void AddError(uint32_t code);
// The interrupts recorded, by name: "Ctrl+C and the console closing".
void AddInterrupts(void);
// What a line about a step or a wait that the interrupt ended adds to it:
// " (<how> by the interrupt: Ctrl+C)"; nothing in the unwind.
void AddEndedByInterrupt(const char* how);
// "hh:mm:ss.mmm", after "yyyy-mm-dd " when withDate.
void AddTime(const OsTime& now, int withDate);
// Appends the line, with its line end, at once. A failed write is not
// retried and changes nothing else.
void End(void);
// A frame line: label and text.
void Plain(const char* label, const char* text);

// A service state by name: "stopped", "start pending", ...
const char* StateName(uint32_t state);

// ---- the file (run_log_file.cpp) -------------------------------------------

// Opens the log beside the program (programPath receives the program's
// path, "" when unknown), else in the temporary folder; sets logPath and
// logFile. 0 when neither place takes it.
int OpenLog(char* programPath);

// Drops the oldest sections of a log larger than LOG_TRIM_THRESHOLD and
// opens it again for appending (logFile stays null when that fails).
void TrimIfLarge(void);

}  // namespace runlog

#endif
