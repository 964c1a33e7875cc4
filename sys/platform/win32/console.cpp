// Console output and the console locale: WriteConsoleW / WriteConsoleA on a
// console, WriteFile when standard output is redirected, and
// setlocale(LC_ALL, ".OCP").
//
// The portable printer has already formatted the text; this file only puts
// it out, unbuffered, so that the utility's lines, its progress dots and the
// output of the child it runs on the same console keep their order.
//
// Line ends come out as "\r\n", as the C runtime's text-mode streams would
// write them: the catalogue's texts hold bare "\n".
//
// Redirected wide text goes out in the OEM code page, the code page of the
// console it would otherwise have gone to. It is converted in bounded pieces
// through a fixed buffer; a piece never ends between the two halves of a
// surrogate pair.
//
// Wine: a program run from a Linux terminal gets a console of Wine's own; its
// output redirected to a file arrives through WriteFile exactly as on Windows.
#include "platform.h"

#include <windows.h>

#include <locale.h>

namespace {

enum {
    WidePiece = 256,      // wide characters converted at a time
    NarrowPiece = 1024,   // bytes: enough for WidePiece characters in any code page
    LinePiece = 512       // bytes or characters written per call
};

HANDLE Output(void)
{
    return GetStdHandle(STD_OUTPUT_HANDLE);
}

int IsConsole(HANDLE output)
{
    DWORD mode = 0;
    return GetConsoleMode(output, &mode) != 0;
}

void WriteBytes(HANDLE output, int console, const char* bytes, DWORD count)
{
    DWORD written = 0;
    if (console)
        WriteConsoleA(output, bytes, count, &written, NULL);
    else
        WriteFile(output, bytes, count, &written, NULL);
}

// Writes narrow text with "\n" widened to "\r\n".
void WriteNarrowLines(HANDLE output, int console, const char* text, size_t length)
{
    char piece[LinePiece];
    size_t used = 0;
    for (size_t i = 0; i < length; ++i) {
        if (used + 2 > sizeof piece) {
            WriteBytes(output, console, piece, static_cast<DWORD>(used));
            used = 0;
        }
        if (text[i] == '\n')
            piece[used++] = '\r';
        piece[used++] = text[i];
    }
    if (used > 0)
        WriteBytes(output, console, piece, static_cast<DWORD>(used));
}

void WriteWideToConsole(HANDLE output, const wchar_t* text, size_t length)
{
    wchar_t piece[LinePiece];
    size_t used = 0;
    DWORD written = 0;
    for (size_t i = 0; i < length; ++i) {
        if (used + 2 > LinePiece) {
            WriteConsoleW(output, piece, static_cast<DWORD>(used), &written, NULL);
            used = 0;
        }
        if (text[i] == L'\n')
            piece[used++] = L'\r';
        piece[used++] = text[i];
    }
    if (used > 0)
        WriteConsoleW(output, piece, static_cast<DWORD>(used), &written, NULL);
}

void WriteWideToFile(HANDLE output, const wchar_t* text, size_t length)
{
    char narrow[NarrowPiece];
    size_t done = 0;
    while (done < length) {
        size_t count = length - done;
        if (count > WidePiece)
            count = WidePiece;
        if (count > 1 && IS_HIGH_SURROGATE(text[done + count - 1]))
            --count;
        int bytes = WideCharToMultiByte(CP_OEMCP, 0, text + done, static_cast<int>(count),
                                        narrow, NarrowPiece, NULL, NULL);
        if (bytes > 0)
            WriteNarrowLines(output, 0, narrow, static_cast<size_t>(bytes));
        done += count;
    }
}

}  // namespace

void OsWriteConsoleWide(const wchar_t* text, size_t length)
{
    HANDLE output = Output();
    if (output == NULL || output == INVALID_HANDLE_VALUE)
        return;
    if (IsConsole(output))
        WriteWideToConsole(output, text, length);
    else
        WriteWideToFile(output, text, length);
}

void OsWriteConsoleNarrow(const char* text, size_t length)
{
    HANDLE output = Output();
    if (output == NULL || output == INVALID_HANDLE_VALUE)
        return;
    WriteNarrowLines(output, IsConsole(output), text, length);
}

void OsSetConsoleLocale(void)
{
    setlocale(LC_ALL, ".OCP");
}
