// Console output and the console locale: WriteConsoleW / WriteFile on
// standard output, and setlocale(LC_ALL, ".OCP").
//
// Wide and narrow text go out through one routine, write(2) on descriptor
// 1, unbuffered, so that their order is kept and the output of a child that
// shares the console falls in between at the right place. Wide text is
// converted in the current locale; a character it cannot represent goes out
// as its own byte when below 0x100 (as the OEM code page's best fit keeps
// Latin-1 letters) and as '?' otherwise. Line ends stay "\n": this is a
// Linux console. glibc knows no ".OCP", so the sandbox takes the user's
// locale (setlocale(LC_ALL, "")) in its place.
//
// SandboxCaptureConsole diverts the bytes into a fixed buffer for tests;
// what does not fit is dropped.
#include "platform.h"
#include "sandbox.h"

#include <errno.h>
#include <limits.h>
#include <locale.h>
#include <string.h>
#include <unistd.h>
#include <wchar.h>

#include "backend.h"

namespace {

enum {
    kCaptureBytes = 64 * 1024,
    kPieceBytes = 1024
};

int capturing = 0;
char captured[kCaptureBytes];
size_t capturedLength = 0;

void WriteOut(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t written = write(1, bytes, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

void ConsoleWrite(const char* bytes, size_t length) {
    if (!capturing) {
        WriteOut(bytes, length);
        return;
    }
    size_t room = sizeof captured - 1 - capturedLength;
    if (length > room) length = room;
    memcpy(captured + capturedLength, bytes, length);
    capturedLength += length;
    captured[capturedLength] = '\0';
}

void OsWriteConsoleWide(const wchar_t* text, size_t length) {
    if (FaultStrikes("OsWriteConsoleWide") || !text) return;
    char piece[kPieceBytes];
    size_t used = 0;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t i = 0; i < length; ++i) {
        if (used + MB_LEN_MAX > sizeof piece) {
            ConsoleWrite(piece, used);
            used = 0;
        }
        size_t bytes = wcrtomb(piece + used, text[i], &state);
        if (bytes == static_cast<size_t>(-1)) {
            memset(&state, 0, sizeof state);
            unsigned long code = static_cast<unsigned long>(text[i]);
            piece[used++] = code < 0x100 ? static_cast<char>(code) : '?';
        } else {
            used += bytes;
        }
    }
    if (used > 0) ConsoleWrite(piece, used);
}

void OsWriteConsoleNarrow(const char* text, size_t length) {
    if (FaultStrikes("OsWriteConsoleNarrow") || !text) return;
    ConsoleWrite(text, length);
}

void OsSetConsoleLocale(void) {
    if (FaultStrikes("OsSetConsoleLocale")) return;
    setlocale(LC_ALL, "");
}

void SandboxCaptureConsole(int on) {
    capturing = on;
    if (on) {
        capturedLength = 0;
        captured[0] = '\0';
    }
}

const char* SandboxCapturedConsole(void) {
    return captured;
}

void ConsoleReset(void) {
    capturing = 0;
    capturedLength = 0;
    captured[0] = '\0';
}
