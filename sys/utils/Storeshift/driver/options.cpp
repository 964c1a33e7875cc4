#include "options.h"

#include <string.h>

#include "console.h"
#include "settings.h"
#include "string_ring.h"
#include "text.h"

// Tested in this order; the first that matches applies. An option with a
// value matches on its prefix, a flag only as the whole argument.
struct Option {
    const char* text;
    const char** value;
    int* flag;
};

static const Option Options[] = {
    {"/INSTANCENAME:", &InstanceName, nullptr},
    {"/DBNAME:", &DatabaseName, nullptr},
    {"/REVERT", nullptr, &Revert},
    {"/ACCESSUSER:", &AccessUser, nullptr},
    {"/ACCESSPWD:", &AccessPwd, nullptr},
    {"/LHCONMSDE", nullptr, &LHConMSDE},
};

static const Option* MatchingOption(const char* argument) {
    for (const Option& option : Options) {
        if (option.value != nullptr ? StartsWithNoCase(argument, option.text) : EqualNoCase(argument, option.text))
            return &option;
    }
    return nullptr;
}

static int ApplyOption(const char* argument) {
    const Option* option = MatchingOption(argument);
    if (option == nullptr) return 0;
    if (option->value != nullptr)
        *option->value = argument + strlen(option->text);
    else
        *option->flag = 1;
    return 1;
}

int FirstRefusedArgument(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || MatchingOption(argv[i]) == nullptr) return i;
    }
    return argc;
}

int IsFileNamePart(const char* name) {
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return 0;
    for (const unsigned char* p = (const unsigned char*)name; *p != '\0'; ++p) {
        if (*p < 0x20 || strchr("\\/:*?\"<>|", *p) != nullptr) return 0;
    }
    return 1;
}

int ParseCommandLineArgs(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || !ApplyOption(argv[i])) return 0;
    }
    return InstanceName[0] != '\0' && DatabaseName[0] != '\0' && IsFileNamePart(DatabaseName);
}

void PrintUsage(const char* programName) {
    PrintMessage(GetString(MSG_USAGE_SYNOPSIS), programName, "/INSTANCENAME:", "/DBNAME:",
                 "/ACCESSUSER:", "/ACCESSPWD:", "/REVERT");
    PrintMessage(GetString(MSG_USAGE_INSTANCE), DEFAULT_INSTANCE_NAME);
    PrintMessage(GetString(MSG_USAGE_DATABASE), DEFAULT_DATABASE_NAME);
    PrintMessage(GetString(MSG_USAGE_USER));
    PrintMessage(GetString(MSG_USAGE_PASSWORD));
    PrintMessage(GetString(MSG_USAGE_REVERT), "/REVERT");
}

// Every /ACCESSPWD: value goes, not only the one that counted: one given
// twice, or after an argument that refused the command line, lies in the
// argument vector as well.
void ForgetPasswordArguments(int argc, char** argv) {
    static const char PasswordOption[] = "/ACCESSPWD:";
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == nullptr || !StartsWithNoCase(argv[i], PasswordOption)) continue;
        char* value = argv[i] + strlen(PasswordOption);
        WipeMemory(value, strlen(value));
    }
}
