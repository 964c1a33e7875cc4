// Message boxes: MessageBoxW with no owner window.
//
// Wine shows a box only when it has an X display; without one MessageBoxW
// returns -1 at once where Windows returns 0. The seam's 0 stands for both.
#include "platform.h"

#include <windows.h>

int OsMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style)
{
    int answer = MessageBoxW(NULL, text, caption, style);
    return answer > 0 ? answer : 0;
}
