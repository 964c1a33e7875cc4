// storeshift-testbed: makes and shows simulated machines (see
// docs/testbed.md). A thin command line over testbed_machine.h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "common/text.h"
#include "machine/testbed_machine.h"

namespace {

const char kUsage[] =
    "usage: storeshift-testbed create <folder> [options]\n"
    "       storeshift-testbed show <folder>\n"
    "options of create:\n"
    "  --force                      build over a folder that is not empty\n"
    "  --credentials USER PASSWORD  store the product's data store credentials,\n"
    "                               protected (PASSWORD \"-\": read from standard input)\n"
    "  --realtime                   the service's polls take real time\n"
    "  --stop-polls N               status queries a stop of TARNService still reports\n"
    "                               pending before it settles (0: settles at once)\n"
    "  --start-polls N              the same for a start\n"
    "  --service-stopped            TARNService is stopped before the run\n"
    "  --stop-reports-late N        TARNService takes a stop and still reports running\n"
    "                               to N more status queries\n"
    "  --stops-by-itself N          TARNService ends on its own, found stopped from the\n"
    "                               Nth status query of the run on\n"
    "  --stop-refused               TARNService does not accept a stop\n"
    "  --start-refused              TARNService cannot be started (disabled)\n"
    "  --ends-in-stop               TARNService ends its process in its stop control\n"
    "  --hang stop|start            that request of TARNService stays pending for ever\n"
    "  --instance-name NAME         the MSDE instance (default VANTREL_LUMASET)\n"
    "  --instance STATE             usable (default), cannot-start or absent\n"
    "  --other-instances N          N more MSDE instances installed\n"
    "  --existing-database NAME     a database already on the instance (repeatable)\n"
    "  --read-only PATH             give that file of the machine (a Windows path) the\n"
    "                               read-only attribute (repeatable)\n"
    "  --dsn-utf16 PATH             rewrite that DSN file as UTF-16LE with its byte-order\n"
    "                               mark, the same keys (repeatable)\n"
    "  --folder-at PATH             a folder at that Windows path, where nothing lies yet\n"
    "                               (repeatable)\n"
    "  --held-open PATH             another process holds that file open, sharing read\n"
    "                               access only (repeatable)\n"
    "  --held-open-share-delete PATH  another process holds it open, sharing read, write\n"
    "                               and delete access (repeatable)\n"
    "  --read-only-folder PATH      a folder the user may only read (repeatable)\n"
    "  --migrated DATABASE          as after a completed migration into DATABASE\n"
    "  --stand-ins FOLDER           where the built stand-ins are (default: the build's)\n";

// Exit code 2 marks a wrong command line, apart from the 1 that main returns when creating or
// showing a machine fails.
int Usage() {
    fputs(kUsage, stderr);
    return 2;
}

// Accepts 0 to 1000000, which fits an int, and leaves *value alone otherwise. A negative count is
// refused, so the -1 that stands for the sandbox's default is reached only by omitting the option.
bool Count(const char* text, int* value) {
    long parsed = 0;
    if (!TestbedParseInt(text, &parsed) || parsed < 0 || parsed > 1000000) return false;
    *value = static_cast<int>(parsed);
    return true;
}

// Takes one line, or what there is up to the end of the input; an empty password is accepted.
bool ReadPassword(std::string* password) {
    password->clear();
    int c;
    while ((c = getchar()) != EOF && c != '\n') *password += static_cast<char>(c);
    // A line ended the Windows way leaves its carriage return behind: "secret\r\n" becomes
    // "secret".
    if (!password->empty() && password->back() == '\r') password->pop_back();
    return true;
}

// Parses the options after "create <folder>"; false on anything unknown.
bool ParseCreate(int argc, char** argv, TestbedMachineOptions* options) {
    for (int i = 3; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--force") {
            options->force = true;
        } else if (option == "--realtime") {
            options->realtime = true;
        } else if (option == "--credentials" && i + 2 < argc) {
            options->haveCredentials = true;
            options->user = argv[++i];
            options->password = argv[++i];
            if (options->password == "-") ReadPassword(&options->password);
        } else if (option == "--stop-polls" && hasValue) {
            if (!Count(argv[++i], &options->stopPolls)) return false;
        } else if (option == "--start-polls" && hasValue) {
            if (!Count(argv[++i], &options->startPolls)) return false;
        } else if (option == "--service-stopped") {
            options->serviceStopped = true;
        } else if (option == "--stop-reports-late" && hasValue) {
            if (!Count(argv[++i], &options->stopReportsLate)) return false;
        } else if (option == "--stops-by-itself" && hasValue) {
            if (!Count(argv[++i], &options->stopsByItself) || options->stopsByItself == 0) return false;
        } else if (option == "--stop-refused") {
            options->stopRefused = true;
        } else if (option == "--start-refused") {
            options->startRefused = true;
        } else if (option == "--ends-in-stop") {
            options->endsInStop = true;
        } else if (option == "--hang" && hasValue) {
            options->hang = argv[++i];
            if (options->hang != "stop" && options->hang != "start") return false;
        } else if (option == "--other-instances" && hasValue) {
            if (!Count(argv[++i], &options->otherInstances)) return false;
        } else if (option == "--instance-name" && hasValue) {
            options->instance = argv[++i];
        } else if (option == "--instance" && hasValue) {
            std::string state = argv[++i];
            if (state == "usable")
                options->instanceSetup = TESTBED_SETUP_USABLE;
            else if (state == "cannot-start")
                options->instanceSetup = TESTBED_SETUP_CANNOT_START;
            else if (state == "absent")
                options->instanceSetup = TESTBED_SETUP_ABSENT;
            else
                return false;
        } else if (option == "--existing-database" && hasValue) {
            options->existingDatabases.push_back(argv[++i]);
        } else if (option == "--migrated" && hasValue) {
            options->migratedTo = argv[++i];
        } else if (option == "--read-only" && hasValue) {
            options->readOnlyFiles.push_back(argv[++i]);
        } else if (option == "--dsn-utf16" && hasValue) {
            options->utf16DsnFiles.push_back(argv[++i]);
        } else if (option == "--folder-at" && hasValue) {
            options->foldersAt.push_back(argv[++i]);
        } else if (option == "--held-open" && hasValue) {
            options->heldOpen.push_back(argv[++i]);
        } else if (option == "--held-open-share-delete" && hasValue) {
            options->heldOpenSharingDelete.push_back(argv[++i]);
        } else if (option == "--read-only-folder" && hasValue) {
            options->readOnlyFolders.push_back(argv[++i]);
        } else if (option == "--stand-ins" && hasValue) {
            options->standInFolder = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Both commands need a folder, so anything shorter is refused before argv[1] and argv[2] are
    // used.
    if (argc < 3) return Usage();
    std::string command = argv[1];
    std::string error;
    // show takes nothing but the folder; with more arguments it ends up at the test for "create"
    // below, and so at the usage text.
    if (command == "show" && argc == 3) {
        std::string table;
        if (!TestbedShowMachine(argv[2], &table, &error)) {
            fprintf(stderr, "storeshift-testbed: %s\n", error.c_str());
            return 1;
        }
        // The table goes to standard output and errors to standard error, so the output can be
        // piped on by itself.
        fputs(table.c_str(), stdout);
        return 0;
    }
    if (command != "create") return Usage();
    TestbedMachineOptions options;
    if (!ParseCreate(argc, argv, &options)) return Usage();
    int created = TestbedCreateMachine(argv[2], options, &error);
    // Done before the result is looked at, so that both the failing and the successful way out
    // pass through it. The string keeps its length and holds only NULs.
    std::fill(options.password.begin(), options.password.end(), '\0');
    if (!created) {
        fprintf(stderr, "storeshift-testbed: %s\n", error.c_str());
        return 1;
    }
    printf("Created a machine in %s\n", argv[2]);
    return 0;
}
