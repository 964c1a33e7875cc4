// What the files of the fault layer share (fault_layer.h says what the layer
// is). Compiled without fault_layer.h: these files make the real calls.
#ifndef STORESHIFT_WIN32_FAULT_STATE_H
#define STORESHIFT_WIN32_FAULT_STATE_H

#include <windows.h>

// The folder named by STORESHIFT_FAULTS_FOLDER, a Windows path, with
// `name` appended, in path (MAX_PATH bytes). 0 when the variable is not set
// or the path does not fit.
int FaultFolderFile(const char* name, char* path);

// Counts one seam call of the process: traces it in seam-calls.log (the
// routine, and detail after a blank when given), raises the interrupt that
// "interrupt N" schedules for it, and arms the routine's fault when "* N"
// names it. Every seam routine calls it first.
void FaultEnterSeamCall(const char* routine, const char* detail);

// Counts one run of a tool (OsRunAndWait), after FaultEnterSeamCall: arms
// the end that "end-in-tool N" names for the Nth.
void FaultEnterToolRun(void);

// Called once the tool's thread has been resumed: ends the process at once
// when the run was armed to end there (the child runs on).
void FaultToolResumed(void);

// Disarms whatever the seam call armed and did not use (the routine
// returned before it made its call).
void FaultLeaveSeamCall(void);

// 1 once, when the current seam call is routine's and armed to fail: the
// caller then fails the Windows call it stands for, with lastError.
int FaultTakes(const char* routine, DWORD lastError);

// Keeps the handler the backend installs, and calls it now when an
// interrupt was raised before it was installed.
void FaultKeepControlHandler(PHANDLER_ROUTINE handler);

// The answer to a box from messagebox.answers in the faults folder, logged
// to messagebox.log (0, logged as such, when failed: the box did not
// appear); -1 when there is no answers file (the real box shows).
int FaultAnsweredBox(const wchar_t* text, const wchar_t* caption, UINT style, int failed);

#endif
