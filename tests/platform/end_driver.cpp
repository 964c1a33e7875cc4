// A run for the fault forms that end a process, in the machine named by
// STORESHIFT_MACHINE. "journal": the seam calls of a small journal, one
// after the other (the test names them by number):
//   1 OsCreateNewFile C:\Data\run.journal   2 OsWriteFile "one;"
//   3 OsFlushFile                           4 OsWriteFile "two;"
//   5 OsCloseFile                           6 OsOpenFileForUpdate
//   7 OsWriteFile "ONE;" (over "one;")      8 OsFlushFile
//   9 OsReadFile (to the end)               10 OsWriteFile "three;"
//   11 OsTruncateFile 4                     12 OsRunAndWait ARGVDUMP
//   13 OsCloseFile
// "tool [command line]": one OsRunAndWait of the command line (ARGVDUMP
// when none is given) whose started callback records the child's process id
// and creation time in started.out. Either then writes done.out and exits
// 0; a call that fails, or a child that exits with another code, exits 2 at
// once.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform.h"

namespace {

std::string machine;

void Record(const char* name, const std::string& text) {
    FILE* file = fopen((machine + "/" + name).c_str(), "wb");
    if (!file) exit(3);
    fputs(text.c_str(), file);
    fclose(file);
}

int RecordStarted(uint32_t processId, uint64_t creationTime) {
    Record("started.out", std::to_string(processId) + " " + std::to_string(creationTime) + "\n");
    return 1;
}

int Run(const char* commandLine, OsProcessStarted started) {
    std::string line = commandLine;
    uint32_t exitCode = 1;
    return OsRunAndWait(&line[0], 0, started, &exitCode) && exitCode == 0;
}

int Journal(void) {
    OsFile journal = OsCreateNewFile("C:\\Data\\run.journal");
    if (!journal || !OsWriteFile(journal, "one;", 4) || !OsFlushFile(journal) || !OsWriteFile(journal, "two;", 4) ||
        !OsCloseFile(journal))
        return 0;
    journal = OsOpenFileForUpdate("C:\\Data\\run.journal");
    char rest[16];
    uint32_t read = 0;
    return journal && OsWriteFile(journal, "ONE;", 4) && OsFlushFile(journal) &&
           OsReadFile(journal, rest, sizeof rest, &read) && OsWriteFile(journal, "three;", 6) &&
           OsTruncateFile(journal, 4) && Run("ARGVDUMP", nullptr) && OsCloseFile(journal);
}

}  // namespace

int main(int argc, char** argv) {
    const char* root = getenv("STORESHIFT_MACHINE");
    if (!root || argc < 2 || argc > 3) return 100;
    machine = root;
    int done = 0;
    if (strcmp(argv[1], "journal") == 0) done = Journal();
    if (strcmp(argv[1], "tool") == 0) done = Run(argc == 3 ? argv[2] : "ARGVDUMP", RecordStarted);
    if (!done) return 2;
    Record("done.out", "done");
    return 0;
}
