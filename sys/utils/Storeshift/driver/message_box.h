// Message boxes with catalogue texts. A box has no owner window; its caption
// is loaded before its text. Only IDOK and IDYES let a run go on: any other
// answer, a box that failed to appear (0) included, declines.
//
// Once the console is closing nobody is left to answer, and Windows ends the
// process a few seconds later: no further box is shown. Each counts as
// answered OK where OK is its only button and as refused (Cancel, No)
// otherwise, so that a failed step goes straight on to the unwind.
#ifndef STORESHIFT_MESSAGE_BOX_H
#define STORESHIFT_MESSAGE_BOX_H

#include <stdint.h>

#include "messages.h"

// Shows the box and returns the answer as MessageBoxW gives it.
int ShowMessageBox(int captionId, int textId, uint32_t style);

// Shows a question; 1 when the user agreed (IDOK or IDYES).
int AskUser(int captionId, int textId, uint32_t style);

// Shows a box that ends the workflow and returns the workflow's failure, -1.
int FailWithBox(int captionId, int textId, uint32_t style);

// An error box (MB_ICONERROR, MB_OK) that ends the workflow; returns -1.
int FailWithError(int captionId, int textId);

// As FailWithBox, the text being a format whose "%S" takes argument. The
// text is cut to the 259 characters of a catalogue text if it must be.
int FailWithFormattedBox(int captionId, int textId, uint32_t style, const char* argument);

// The abort box ("Action aborted.") after a declined question; returns -1.
int AbortRun(void);

#endif
