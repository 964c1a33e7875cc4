#include "message_box.h"

#include "console.h"
#include "platform.h"
#include "run_log.h"
#include "string_ring.h"

enum { FORMATTED_TEXT_SIZE = 260 };

int ShowMessageBox(int captionId, int textId, uint32_t style) {
    const wchar_t* caption = GetString(captionId);
    const wchar_t* text = GetString(textId);
    int answer = OsMessageBox(text, caption, style);
    LogBox(caption, text, style, answer);
    return answer;
}

int AskUser(int captionId, int textId, uint32_t style) {
    int answer = ShowMessageBox(captionId, textId, style);
    return answer == OS_IDOK || answer == OS_IDYES;
}

int FailWithBox(int captionId, int textId, uint32_t style) {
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
    LogBox(caption, text, style, OsMessageBox(text, caption, style));
    return -1;
}

int AbortRun(void) {
    LogRunAborted();
    ShowMessageBox(MSG_ABORTED_CAPTION, MSG_ABORTED_TEXT, OS_MB_ICONINFORMATION | OS_MB_OK);
    return -1;
}
