// The section's header: the date and time, the utility's version, the
// Windows version, the program's and the log's paths, and the command line,
// with the value of every password option masked and every argument from
// the first one that matches no option on written only by its position.
#include "run_log_internal.h"

#include <string.h>

#include "options.h"

#ifndef STORESHIFT_VERSION_TEXT
#define STORESHIFT_VERSION_TEXT "unknown"
#endif

using namespace runlog;

namespace {

int IsPasswordOption(const char* word, size_t length) {
    const char* colon = static_cast<const char*>(memchr(word, ':', length));
    if (colon == nullptr || colon - word < 3) return 0;
    const char* name = colon - 3;
    return (name[0] == 'P' || name[0] == 'p') && (name[1] == 'W' || name[1] == 'w') &&
           (name[2] == 'D' || name[2] == 'd');
}

void AddMaskedArgument(const char* argument) {
    size_t length = strlen(argument);
    int quote = length == 0 || strpbrk(argument, " \t") != nullptr;
    if (quote) Add("\"");
    if (IsPasswordOption(argument, length)) {
        char name[LOG_LINE_SIZE];
        size_t nameLength = static_cast<size_t>(strchr(argument, ':') - argument) + 1;
        if (nameLength >= sizeof name) nameLength = sizeof name - 1;
        memcpy(name, argument, nameLength);
        name[nameLength] = '\0';
        Add(name);
        Add(RUN_LOG_MASK);
    } else {
        Add(argument);
    }
    if (quote) Add("\"");
}

// The line "Command line:" with the arguments up to the first one that matches no
// option; that one and those after it by their positions only, since a
// password that held a blank may be among them.
void WriteCommandLine(int argc, char** argv) {
    BeginPlain();
    Add("Command line:");
    int refused = argv != nullptr ? FirstRefusedArgument(argc, argv) : 0;
    for (int i = 0; i < refused; ++i) {
        Add(" ");
        AddMaskedArgument(argv[i] != nullptr ? argv[i] : "");
    }
    if (refused < argc && refused > 0) {
        Add(refused + 1 < argc ? " [arguments " : " [argument ");
        AddSigned(refused);
        if (refused + 1 < argc) {
            Add(" to ");
            AddSigned(argc - 1);
            Add(" not written: argument ");
            AddSigned(refused);
            Add(" matches no option]");
        } else {
            Add(" not written: it matches no option]");
        }
    }
    End();
}

}  // namespace

void MaskPasswords(const char* commandLine, char* target, size_t capacity) {
    if (capacity == 0) return;
    size_t used = 0;
    const char* p = commandLine;
    while (*p != '\0' && used + 1 < capacity) {
        if (*p == ' ') {
            target[used++] = *p++;
            continue;
        }
        const char* wordEnd = p;
        while (*wordEnd != '\0' && *wordEnd != ' ') ++wordEnd;
        size_t wordLength = static_cast<size_t>(wordEnd - p);
        size_t keep = wordLength;
        int mask = IsPasswordOption(p, wordLength);
        if (mask) keep = static_cast<size_t>(static_cast<const char*>(memchr(p, ':', wordLength)) - p) + 1;
        for (size_t i = 0; i < keep && used + 1 < capacity; ++i) target[used++] = p[i];
        for (const char* m = RUN_LOG_MASK; mask && *m != '\0' && used + 1 < capacity; ++m) target[used++] = *m;
        p = wordEnd;
    }
    target[used] = '\0';
}

void LogBeginRun(int argc, char** argv) {
    char programPath[OS_MAX_PATH] = "";
    if (!OpenLog(programPath)) return;
    TrimIfLarge();
    if (logFile == nullptr) return;

    OsTime now;
    OsLocalTime(&now);
    BeginSection();
    Add(RUN_LOG_SECTION_MARK);
    AddTime(now, 1);
    Add(" ===");
    End();
    Plain("Storeshift version: ", STORESHIFT_VERSION_TEXT);
    OsVersion version;
    BeginPlain();
    Add("Windows version: ");
    if (OsWindowsVersion(&version)) {
        AddNumber(version.major, 1);
        Add(".");
        AddNumber(version.minor, 1);
        Add(".");
        AddNumber(version.build, 1);
        if (version.servicePack[0] != '\0') Add(" ");
        version.servicePack[sizeof version.servicePack - 1] = '\0';
        Add(version.servicePack);
    } else {
        Add("unknown, ");
        AddError(OsLastError());
    }
    End();
    Plain("Program: ", programPath[0] != '\0' ? programPath : "unknown");
    Plain("Log: ", logPath);
    WriteCommandLine(argc, argv);
}
