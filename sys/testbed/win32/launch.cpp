// storeshift-launch.exe: runs a command line and records the full 32-bit
// exit code of the program, which `wine` itself cuts to its low 8 bits.
//
//   storeshift-launch.exe <exit code file> <program> [arguments...]
//
// Everything after the exit code file is passed on exactly as it stands in
// our own command line (GetCommandLineA), so quoting reaches the program
// unchanged. The program gets our standard handles, so its console output
// lands where ours would. The exit code file receives the code in decimal,
// or "not started" / "no exit code".
#include <windows.h>

#include <stdio.h>
#include <string.h>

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

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        fputs("usage: storeshift-launch <exit code file> <program> [arguments...]\n", stderr);
        return 2;
    }
    const char* rest = SkipArgument(SkipArgument(GetCommandLineA()));
    char commandLine[32768];
    size_t length = strlen(rest);
    if (length >= sizeof commandLine)
        return 2;
    memcpy(commandLine, rest, length + 1);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(NULL, commandLine, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        Record(argv[1], "not started");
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
    Record(argv[1], text);
    return 0;
}
