// The lines of the run's steps: checks and look-ups, changes and their
// Windows errors, the support library's answers, the journal, the boxes,
// the interrupt, the service, STORECTL and the unwind.
#include "run_log_internal.h"

#include <string.h>

#include "journal.h"
#include "text.h"

using namespace runlog;

namespace {

// The most of a value read that a line holds.
enum { VALUE_TEXT_SIZE = 520 };

// Ends a change's line with its outcome: done, or the Windows error of the
// failed call. Returns succeeded.
int EndWithOutcome(int succeeded, uint32_t error) {
    if (succeeded) {
        Add(": done");
    } else {
        Add(": ");
        AddError(error);
    }
    End();
    return succeeded;
}

int LogOutcome(const char* kind, const char* what, const char* detail, int succeeded) {
    uint32_t error = OsLastError();
    Begin(succeeded ? kind : "Failed");
    Add(what);
    if (detail != nullptr && detail[0] != '\0') {
        Add(" ");
        Add(detail);
    }
    return EndWithOutcome(succeeded, error);
}

void AddAnswer(int answer) {
    switch (answer) {
    case OS_IDOK: Add("OK"); break;
    case OS_IDCANCEL: Add("Cancel"); break;
    case OS_IDYES: Add("Yes"); break;
    case OS_IDNO: Add("No"); break;
    default: Add("answer "); AddSigned(answer); break;
    }
}

void BeginBox(const wchar_t* caption, const wchar_t* text, uint32_t style) {
    Begin("Box");
    AddWide(caption);
    Add(" | ");
    AddWide(text);
    Add(" | ");
    switch (style & 0xF0u) {
    case OS_MB_ICONERROR: Add("error, "); break;
    case OS_MB_ICONQUESTION: Add("question, "); break;
    case OS_MB_ICONWARNING: Add("warning, "); break;
    case OS_MB_ICONINFORMATION: Add("information, "); break;
    default: break;
    }
    switch (style & 0x0Fu) {
    case OS_MB_OK: Add("OK"); break;
    case OS_MB_OKCANCEL: Add("OK/Cancel"); break;
    case OS_MB_YESNO: Add("Yes/No"); break;
    default: Add("other buttons"); break;
    }
    Add(" -> ");
}

// A question that the close answers is where the run acts on the close.
void NoticeCloseAtQuestion(uint32_t style) {
    if ((style & 0x0Fu) != OS_MB_OK && OsConsoleClosing() && !unwinding) LogInterruptNoticed();
}

}  // namespace

// ---- checks and changes ------------------------------------------------------

void LogCheck(const char* what, const char* answer) {
    Begin("Check");
    Add(what);
    Add(": ");
    Add(answer);
    End();
}

void LogCheckNumber(const char* what, long answer) {
    Begin("Check");
    Add(what);
    Add(": ");
    AddSigned(answer);
    End();
}

int LogAnswer(const char* what, int answer) {
    Begin("Check");
    Add(what);
    Add(answer ? ": yes (" : ": no (");
    AddSigned(answer);
    Add(")");
    End();
    return answer;
}

void LogCheckValue(const char* what, const char* value, size_t length) {
    Begin("Check");
    Add(what);
    Add(": ");
    char text[VALUE_TEXT_SIZE];
    if (length >= sizeof text) length = sizeof text - 1;
    memcpy(text, value, length);
    text[length] = '\0';
    Add(text);
    End();
}

int LogFileChange(const char* what, const char* from, const char* to, int succeeded) {
    uint32_t error = OsLastError();
    Begin(succeeded ? "Change" : "Failed");
    Add(what);
    Add(" ");
    Add(from);
    Add(" -> ");
    Add(to);
    return EndWithOutcome(succeeded, error);
}

void LogCleanup(const char* path, int deleted) {
    uint32_t error = OsLastError();
    Begin("Cleanup");
    Add("Delete ");
    Add(path);
    if (deleted) {
        Add(": deleted");
    } else {
        Add(": nothing deleted, ");
        AddError(error);
    }
    End();
}

void LogCredentials(const char* user, int havePassword) {
    Begin("Check");
    Add("Stored user name: ");
    Add(user[0] != '\0' ? user : "(none)");
    Add(havePassword ? "; stored password: present (never written here)" : "; stored password: (none)");
    End();
}

int LogRefused(const char* what, const char* why) {
    Begin("Failed");
    Add(what);
    Add(": ");
    Add(why);
    End();
    return 0;
}

int LogLibraryStatus(const char* call, const char* detail, int status) {
    Begin(status == 0 ? "Change" : "Failed");
    Add(call);
    Add(" ");
    Add(detail);
    if (status == 0) {
        Add(": done");
    } else {
        Add(": status ");
        AddSigned(status);
    }
    End();
    return status;
}

int LogChange(const char* what, const char* detail, int succeeded) {
    return LogOutcome("Change", what, detail, succeeded);
}

int LogLookUp(const char* what, const char* detail, int succeeded) {
    return LogOutcome("Check", what, detail, succeeded);
}

// ---- the journal, the boxes, the interrupt ---------------------------------

void LogJournal(const char* how, const char* name) {
    Begin("Journal");
    Add(name);
    Add(" ");
    Add(how);
    Add(", ");
    AddSigned(numRollBacks);
    Add(numRollBacks == 1 ? " entry" : " entries");
    End();
}

void LogBox(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer) {
    NoticeCloseAtQuestion(style);
    BeginBox(caption, text, style);
    if (answer == 0)
        Add("the box did not appear");
    else
        AddAnswer(answer);
    // The close ends a box on screen as refused: that answer is nobody's.
    if (OsConsoleClosing()) Add(", as the console closed");
    End();
}

void LogBoxNotShown(const wchar_t* caption, const wchar_t* text, uint32_t style, int answer) {
    NoticeCloseAtQuestion(style);
    BeginBox(caption, text, style);
    Add("not shown, the console is closing; taken as ");
    AddAnswer(answer);
    End();
}

void LogInterruptNoticed(void) {
    if (interruptNoticed) return;
    interruptNoticed = 1;
    Begin("Interrupt");
    AddInterrupts();
    Add(" noticed; the run goes no further");
    End();
}

void LogStepFailed(const wchar_t* caption) {
    Begin("Step failed");
    AddWide(caption);
    AddEndedByInterrupt("ended");
    End();
}

void LogRunAborted(void) {
    aborted = 1;
    Begin("Aborted");
    Add("the run stops before changing anything");
    AddEndedByInterrupt("ended");
    End();
}

// ---- the service and STORECTL ----------------------------------------------

int LogServiceRequest(const char* request, int succeeded) {
    if (succeeded) return succeeded;
    uint32_t error = OsLastError();
    Begin("Failed");
    Add(request);
    Add(": ");
    AddError(error);
    End();
    return succeeded;
}

void LogServiceOutcome(const char* request, int succeeded, const struct OsServiceStatus* status) {
    lastServiceState = status->currentState;
    lastServiceExitCode = status->win32ExitCode;
    Begin(succeeded ? "Service" : "Failed");
    Add(request);
    Add(" TARNService: ended ");
    Add(StateName(status->currentState));
    if (status->currentState == OS_SERVICE_STOPPED) {
        Add(", exit code ");
        AddNumber(status->win32ExitCode, 1);
    }
    if (!succeeded) AddEndedByInterrupt("called off");
    End();
}

void LogToolRun(const char* commandLine, int ran, uint32_t exitCode) {
    uint32_t error = OsLastError();
    Begin(ran && exitCode == 0 ? "STORECTL" : "Failed");
    static char masked[LOG_LINE_SIZE];
    MaskPasswords(commandLine, masked, sizeof masked);
    Add(masked);
    if (ran) {
        Add(": exit code ");
        AddNumber(exitCode, 1);
        // What Windows gives a program that a console event ended, before
        // our own handler may have seen the event.
        if (exitCode == OS_STATUS_CONTROL_C_EXIT)
            Add(" (STATUS_CONTROL_C_EXIT: ended by Ctrl+C, Ctrl+Break or the console closing)");
    } else {
        Add(": did not run, ");
        AddError(error);
    }
    WipeMemory(masked, sizeof masked);
    End();
}

// ---- the unwind ------------------------------------------------------------

void LogUnwindBegins(void) {
    Begin("Unwind");
    AddSigned(numRollBacks);
    Add(numRollBacks == 1 ? " action to undo" : " actions to undo");
    End();
    unwinding = 1;
}

void LogUndo(const char* name, int succeeded) {
    Begin(succeeded ? "Undo" : "Undo failed");
    Add(name);
    Add(succeeded ? ": done" : ": FAILED");
    End();
}

void LogUnwindEnds(const char* consoleVerdict) {
    unwinding = 0;
    verdict = consoleVerdict;
    if (numRollBacks > 0) {
        Begin("Unwind");
        Add("left undone:");
        for (int i = numRollBacks - 1; i >= 0 && i < ROLLBACK_CAPACITY; --i) {
            Add(" ");
            Add(RollbackName[i]);
        }
        End();
    }
}

void LogEarlierRunUndone(void) {
    Begin("Unwind");
    Add("the earlier run is undone; this run's own command follows");
    End();
    verdict = nullptr;
}
