// Part of the Windows STORECTL.exe: before main runs, it records the command
// line exactly as the process received it (GetCommandLineA), so that a test
// sees the quoting the utility built and not only the arguments the C
// runtime made of it. One line a run in storectl-command-lines.log of the
// state folder. The value of every option whose name ends in "PWD:" is
// masked as "********" (an empty value stays empty): a password never
// reaches the log. The same line as GetCommandLineW gives it, in UTF-8, goes
// to storectl-wide-command-lines.log: what the characters were once Windows
// read the narrow command line in the ANSI code page, so that a test sees a
// non-ASCII user name arrive as the utility meant it. It also records the
// current directory it started in (GetCurrentDirectoryW, in UTF-8, so that
// a name outside the ANSI code page shows as it is), one line a run in
// storectl-current-directories.log: the utility must start
// STORECTL in its own current directory, whichever way it keeps the current
// directory out of the program search.
#include <windows.h>

#include <string>

#include "common/state_folder.h"

namespace {

bool EndsWithPasswordOption(const std::string& token)
{
    if (token.size() < 4)
        return false;
    std::string tail = token.substr(token.size() - 4);
    for (char& c : tail)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return tail == "PWD:";
}

std::string Masked(const char* line)
{
    std::string out;
    std::string token;  // the current word up to here
    for (const char* p = line; *p != '\0'; ++p) {
        out += *p;
        if (*p == ' ' || *p == '\t') {
            token.clear();
            continue;
        }
        token += *p;
        if (*p == ':' && EndsWithPasswordOption(token)) {
            const char* value = p + 1;
            while (*value != '\0' && *value != ' ' && *value != '\t')
                ++value;
            if (value != p + 1)
                out += "********";
            p = value - 1;
            token.clear();
        }
    }
    return out;
}

std::string Utf8(const wchar_t* text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
    if (length <= 0)
        return std::string("(unconvertible)");
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &bytes[0], length, NULL, NULL);
    bytes.resize(static_cast<size_t>(length - 1));
    return bytes;
}

struct CommandLineRecorder {
    CommandLineRecorder()
    {
        TestbedRecordLine("storectl-command-lines.log", Masked(GetCommandLineA()));
        TestbedRecordLine("storectl-wide-command-lines.log", Masked(Utf8(GetCommandLineW()).c_str()));
        wchar_t folder[MAX_PATH];
        DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
        TestbedRecordLine("storectl-current-directories.log",
                          length > 0 && length < MAX_PATH ? Utf8(folder) : std::string("(unknown)"));
    }
};

CommandLineRecorder recorder;

}  // namespace
