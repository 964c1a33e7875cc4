#include "message_box.h"

#include "console.h"
#include "platform.h"
#include "run_log.h"
#include "string_ring.h"

enum { FORMATTED_TEXT_SIZE = 260 };

// The low four bits of a style name the buttons; the icon bits above them must go before the
// comparison.
enum { BUTTONS_MASK = 0xF };

// The answer of a box that is not shown because the console is closing.
static int AnswerWithoutBox(uint32_t style) {
    uint32_t buttons = style & BUTTONS_MASK;
    if (buttons == OS_MB_OKCANCEL) return OS_IDCANCEL;
    if (buttons == OS_MB_YESNO) return OS_IDNO;
    return OS_IDOK;
}

// Shows the box and logs it with its answer; once the console is closing,
// shows none, and logs it as not shown with the answer taken in its place.
static int ShowUnlessClosing(const wchar_t* text, const wchar_t* caption, uint32_t style) {
    if (OsConsoleClosing()) {
        int answer = AnswerWithoutBox(style);
        LogBoxNotShown(caption, text, style, answer);
        return answer;
    }
    int answer = OsMessageBox(text, caption, style);
    LogBox(caption, text, style, answer);
    return answer;
}

int ShowMessageBox(int captionId, int textId, uint32_t style) {
    const wchar_t* caption = GetString(captionId);
    const wchar_t* text = GetString(textId);
    return ShowUnlessClosing(text, caption, style);
}

int AskUser(int captionId, int textId, uint32_t style) {
    int answer = ShowMessageBox(captionId, textId, style);
    return answer == OS_IDOK || answer == OS_IDYES;
}

int FailWithBox(int captionId, int textId, uint32_t style) {
    // Logged before the box, so the failure is on record even if the process ends while the box
    // waits.
    LogStepFailed(GetString(captionId));
    ShowMessageBox(captionId, textId, style);
    return -1;
}

int FailWithError(int captionId, int textId) {
    return FailWithBox(captionId, textId, OS_MB_ICONERROR | OS_MB_OK);
}

int FailWithFormattedBox(int captionId, int textId, uint32_t style, const char* argument) {
    const wchar_t* caption = GetString(captionId);
    wchar_t text[FORMATTED_TEXT_SIZE];
    FormatMessageText(text, FORMATTED_TEXT_SIZE, GetString(textId), argument);
    LogStepFailed(caption);
    ShowUnlessClosing(text, caption, style);
    return -1;
}

int AbortRun(void) {
    LogRunAborted();
    ShowMessageBox(MSG_ABORTED_CAPTION, MSG_ABORTED_TEXT, OS_MB_ICONINFORMATION | OS_MB_OK);
    return -1;
}
