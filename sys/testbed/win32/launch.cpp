// storeshift-launch.exe: runs a command line and records the full 32-bit
// exit code of the program, which `wine` itself cuts to its low 8 bits.
//
//   storeshift-launch.exe [--hidden-station] <exit code file> <program> [arguments...]
//
// Like the command prompt that an administrator starts the utility from, it
// outlives Ctrl+C and Ctrl+Break and waits for the program to end: through a
// handler of its own, since SetConsoleCtrlHandler(NULL, TRUE) would be
// inherited and make the program ignore Ctrl+C too.
//
// --hidden-station starts the program on the desktop of a window station of
// its own, made without WSF_VISIBLE, as a service or a task without a desktop
// would run it; the station's flags as GetUserObjectInformationW reports
// them go to "<exit code file>.station" ("flags=<hex>", or what failed).
//
// Everything after the exit code file is passed on exactly as it stands in
// our own command line (GetCommandLineA), so quoting reaches the program
// unchanged. The program gets our standard handles, so its console output
// lands where ours would. The exit code file receives the code in decimal,
// or "not started" / "no exit code".
#include <windows.h>

#include <stdio.h>
#include <string.h>

#include <string>

namespace {

// Skips one argument of a command line by the C runtime's rules for quotes
// and returns what follows, leading blanks removed.
const char* SkipArgument(const char* line)
{
    while (*line == ' ' || *line == '\t')
        ++line;
    int quoted = 0;
    while (*line != '\0') {
        if (*line == '\\') {
            int slashes = 0;
            while (*line == '\\') {
                ++slashes;
                ++line;
            }
            if (*line == '"' && slashes % 2 == 1)
                ++line;
            continue;
        }
        if (*line == '"') {
            quoted = !quoted;
        } else if ((*line == ' ' || *line == '\t') && !quoted) {
            break;
        }
        ++line;
    }
    while (*line == ' ' || *line == '\t')
        ++line;
    return line;
}

void Record(const char* file, const char* text)
{
    FILE* out = fopen(file, "wb");
    if (out == NULL)
        return;
    fputs(text, out);
    fclose(out);
}

BOOL WINAPI OutliveControlEvent(DWORD)
{
    return TRUE;
}

// On Windows the interactive desktop exists before anything runs. Wine makes
// it on demand, for the first program of a session that asks for it, and
// lets that program wait only so long for it: on a loaded machine the
// utility's first box could find no desktop and fail at once. So the
// launcher asks for the desktop first and waits for it (at most half a
// minute), as a user's logon would.
void WaitForDesktop(void)
{
    for (int attempt = 0; attempt < 300 && GetDesktopWindow() == NULL; ++attempt)
        Sleep(100);
}

// Makes the window station "StoreshiftHidden" with a desktop "Default" and
// records its flags; 0 when either cannot be made.
int MakeHiddenStation(const char* exitCodeFile)
{
    std::string record = std::string(exitCodeFile) + ".station";
    HWINSTA station = CreateWindowStationW(L"StoreshiftHidden", 0, WINSTA_ALL_ACCESS, NULL);
    if (station == NULL) {
        Record(record.c_str(), "CreateWindowStationW failed");
        return 0;
    }
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    char text[64];
    if (GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        snprintf(text, sizeof text, "flags=%lx", static_cast<unsigned long>(flags.dwFlags));
    else
        snprintf(text, sizeof text, "GetUserObjectInformationW failed");
    Record(record.c_str(), text);
    HWINSTA ours = GetProcessWindowStation();
    if (!SetProcessWindowStation(station))
        return 0;
    HDESK desktop = CreateDesktopW(L"Default", NULL, NULL, 0, GENERIC_ALL, NULL);
    SetProcessWindowStation(ours);
    return desktop != NULL;
}

}  // namespace

int main(int argc, char** argv)
{
    SetConsoleCtrlHandler(OutliveControlEvent, TRUE);
    int hidden = argc > 1 && strcmp(argv[1], "--hidden-station") == 0;
    if (argc < 3 + hidden) {
        fputs("usage: storeshift-launch [--hidden-station] <exit code file> <program> [arguments...]\n", stderr);
        return 2;
    }
    const char* exitCodeFile = argv[1 + hidden];
    const char* rest = SkipArgument(SkipArgument(GetCommandLineA()));
    if (hidden)
        rest = SkipArgument(rest);
    char commandLine[32768];
    size_t length = strlen(rest);
    if (length >= sizeof commandLine)
        return 2;
    memcpy(commandLine, rest, length + 1);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    WaitForDesktop();
    char hiddenDesktop[] = "StoreshiftHidden\\Default";
    if (hidden) {
        if (!MakeHiddenStation(exitCodeFile)) {
            Record(exitCodeFile, "no hidden station");
            return 1;
        }
        startup.lpDesktop = hiddenDesktop;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        Record(exitCodeFile, "not started");
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    char text[32];
    if (GetExitCodeProcess(process.hProcess, &code))
        snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(code));
    else
        snprintf(text, sizeof text, "no exit code");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Record(exitCodeFile, text);
    return 0;
}
