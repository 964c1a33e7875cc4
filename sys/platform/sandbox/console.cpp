// Console output and the console locale: WriteConsoleW / WriteFile on
// standard output, and setlocale(LC_ALL, ".OCP").
//
// Wide and narrow text go out through one routine, write(2) on descriptor
// 1, unbuffered, so that their order is kept and the output of a child that
// shares the console falls in between at the right place.
//
// As on Windows, where the bytes go decides their form. Redirected to a
// file or a pipe (and captured, for tests), wide text goes out in the OEM
// code page, 437, as WriteFile gets it from the Win32 backend: a character
// the code page lacks is its best fit, as WideCharToMultiByte without
// WC_NO_BEST_FIT_CHARS gives it (MachineOemBestFit: l for l with stroke),
// else '?'. On a terminal, which stands for the console
// window that WriteConsoleW draws into, the characters are shown as
// themselves, converted in the current locale (a character it cannot
// represent goes out as its own byte when below 0x100, else as '?').
// Either way a line end goes out as CR LF, as the Win32 backend writes it;
// narrow text keeps its bytes otherwise. glibc knows no ".OCP", so the
// sandbox takes the user's locale (setlocale(LC_ALL, "")) in its place.
// Unlike Windows, the best fit covers letters with marks only: a symbol
// the code page lacks (copyright sign, curly quotes, dashes) is '?'.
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
#include "machine.h"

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

namespace {

int Redirected(void) {
    return capturing || !isatty(1);
}

char OemByte(wchar_t c) { return MachineOemBestFit(static_cast<unsigned long>(c)); }

}  // namespace

void OsWriteConsoleWide(const wchar_t* text, size_t length) {
    if (FaultStrikes("OsWriteConsoleWide") || !text) return;
    int redirected = Redirected();
    char piece[kPieceBytes];
    size_t used = 0;
    mbstate_t state;
    memset(&state, 0, sizeof state);
    for (size_t i = 0; i < length; ++i) {
        if (used + MB_LEN_MAX + 1 > sizeof piece) {
            ConsoleWrite(piece, used);
            used = 0;
        }
        if (text[i] == L'\n') {
            piece[used++] = '\r';
            piece[used++] = '\n';
            continue;
        }
        if (redirected) {
            // Beyond the Basic Multilingual Plane Windows holds a surrogate
            // pair, and each half becomes '?'.
            if (static_cast<uint32_t>(text[i]) > 0xFFFF) piece[used++] = '?';
            piece[used++] = OemByte(text[i]);
            continue;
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
    char piece[kPieceBytes];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof piece) {
            ConsoleWrite(piece, used);
            used = 0;
        }
        if (text[i] == '\n') piece[used++] = '\r';
        piece[used++] = text[i];
    }
    if (used > 0) ConsoleWrite(piece, used);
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
