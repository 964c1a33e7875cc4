// Message boxes: MessageBoxW with no owner window.
//
// In a process whose window station is not visible (a service, a scheduled
// task, a remote shell session, a program started without a desktop)
// MessageBoxW does not fail: it waits for ever for an answer that nobody can
// give. So the box is shown only when GetUserObjectInformationW says the
// process's window station is visible (WSF_VISIBLE); otherwise it counts as
// a box that failed to appear, which declines every question and lets the
// run end before it changes anything. When the station cannot be asked, the
// box is shown, as it always was.
//
// Wine shows a box only when it has an X display; without one MessageBoxW
// returns -1 at once where Windows returns 0. The seam's 0 stands for both.
#include "platform.h"

#include <windows.h>

static int WindowStationIsVisible(void)
{
    HWINSTA station = GetProcessWindowStation();
    if (station == NULL)
        return 1;
    USEROBJECTFLAGS flags;
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return 1;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

int OsMessageBox(const wchar_t* text, const wchar_t* caption, uint32_t style)
{
    if (!WindowStationIsVisible())
        return 0;
    int answer = MessageBoxW(NULL, text, caption, style);
    return answer > 0 ? answer : 0;
}
