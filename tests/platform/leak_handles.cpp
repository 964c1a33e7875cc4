// A process that leaves handles open, for the leak log test: it opens what
// its arguments name ("key", "manager", "file", "journal": a new file and
// an existing one opened for update) and exits without closing
// them, or closes them first when the last argument is "close".
#include <string.h>

#include "platform.h"

int main(int argc, char** argv) {
    bool close = argc > 1 && strcmp(argv[argc - 1], "close") == 0;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "key") == 0) {
            OsKey key = OsOpenMachineKey("SOFTWARE\\Vantrel\\TARN");
            if (!key) return 2;
            if (close) OsCloseKey(key);
        } else if (strcmp(argv[i], "manager") == 0) {
            OsService manager = OsOpenServiceManager();
            if (!manager) return 3;
            if (close) OsCloseService(manager);
        } else if (strcmp(argv[i], "file") == 0) {
            OsFile file = OsOpenFileExclusive("C:\\tarn.mdb");
            if (!file) return 4;
            if (close) OsCloseFile(file);
        } else if (strcmp(argv[i], "journal") == 0) {
            OsFile created = OsCreateNewFile("C:\\new.journal");
            OsFile updated = OsOpenFileForUpdate("C:\\old.journal");
            if (!created || !updated) return 5;
            if (close) OsCloseFile(created);
            if (close) OsCloseFile(updated);
        }
    }
    return 0;
}
